// While the page plays audio in the real window, the program is one media player on the bus:
// its own. WebKitGTK 2.50 puts any playing media element on the session bus as an MPRIS player
// of its own (org.mpris.MediaPlayer2.<app id>.Sandboxed.instance-N, titled with the document
// title) from the web process; the web processes get a bus of their own for it, and what they
// did need — the accessibility bus — must still reach the page's content.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { createServer } from "node:http";
import { promisify } from "node:util";
import { launchTavro, startSession, withTavro } from "../support/harness.mjs";
import { sineWav } from "../flows/support/tone.mjs";

const execFileAsync = promisify(execFile);

// Media plays over http only; GStreamer reads it in ranges.
async function serveTone() {
  const wav = sineWav({ frequency: 440, seconds: 120 });
  const server = createServer((req, res) => {
    const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? "");
    if (!range) {
      res.writeHead(200, { "Content-Type": "audio/wav", "Content-Length": wav.length, "Accept-Ranges": "bytes" });
      return res.end(wav);
    }
    const start = Number(range[1]);
    const end = range[2] ? Math.min(Number(range[2]), wav.length - 1) : wav.length - 1;
    res.writeHead(206, {
      "Content-Type": "audio/wav",
      "Content-Length": end - start + 1,
      "Content-Range": `bytes ${start}-${end}/${wav.length}`,
      "Accept-Ranges": "bytes",
    });
    res.end(wav.subarray(start, end + 1));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { url: `http://127.0.0.1:${server.address().port}/tone.wav`, stop: () => new Promise((r) => server.close(r)) };
}

async function players(session) {
  const { stdout } = await execFileAsync("playerctl", ["--list-all"], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: session.dbus.address },
    timeout: 10000,
  }).catch((error) => ({ stdout: error.stdout ?? "" }));
  return stdout.split("\n").filter(Boolean);
}

test("playing audio in the window leaves exactly one MPRIS player on the bus, the program's", async () => {
  const tone = await serveTone();
  await withTavro({ audio: true }, async (session, run) => {
    await run.invoke("update_now_playing", { title: "Hangvilla", artist: "Öröm Együttes", isPlaying: true });
    await run.evalBody(`const audio = new Audio(${JSON.stringify(tone.url)}); window.__tone = audio; await audio.play(); return true;`);
    await run.waitInPage("window.__tone.currentTime > 1", 60_000);
    // WebKit's player appears within a moment of playback; give it ample time to.
    await new Promise((r) => setTimeout(r, 3000));
    assert.deepEqual(await players(session), ["zarvik_music"]);
    const { stdout } = await execFileAsync("playerctl", ["metadata", "--format", "{{title}}|{{artist}}"], {
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: session.dbus.address },
      timeout: 10000,
    });
    assert.equal(stdout.trim(), "Hangvilla|Öröm Együttes");
    // Quietly: the web process found a bus to join, and said nothing about it.
    assert.doesNotMatch(run.stderr, /D-Bus|MPRIS/);
  }).finally(() => tone.stop());
});

// A call on a bus by address, through gdbus (a real D-Bus client); the reply's text.
async function gdbusCall(env, bus, dest, path, method, ...args) {
  const { stdout } = await execFileAsync("gdbus", ["call", ...bus, "--dest", dest, "--object-path", path, "--method", method, ...args], {
    env: { ...process.env, ...env },
    timeout: 10000,
  });
  return stdout.trim();
}

// Accessibility roles (AtspiRole).
const ROLE = { documentWeb: 95, pushButton: 43, entry: 79 };

// An accessible object's ({name, path}) children, by index: a socket's embedded plug (the web
// view's document, from the web process) is only listed that way.
async function childrenOf(a11y, node) {
  const call = (method, ...args) => gdbusCall({}, a11y, node.name, node.path, method, ...args).catch(() => "");
  const count = Number(/\(<(\d+)>,\)/.exec(await call("org.freedesktop.DBus.Properties.Get", "org.a11y.atspi.Accessible", "ChildCount"))?.[1] ?? 0);
  const children = [];
  for (let i = 0; i < count; i++) {
    const child = /\('([^']+)', objectpath '([^']+)'\)/.exec(await call("org.a11y.atspi.Accessible.GetChildAtIndex", String(i)));
    if (child) children.push({ name: child[1], path: child[2] });
  }
  return children;
}

// The first object under `root`, breadth first, of one of the roles.
async function findByRole(a11y, root, roles) {
  const queue = [root];
  for (let seen = 0; queue.length > 0 && seen < 400; seen++) {
    const node = queue.shift();
    const reply = await gdbusCall({}, a11y, node.name, node.path, "org.a11y.atspi.Accessible.GetRole").catch(() => "");
    if (roles.includes(Number(/\(uint32 (\d+),\)/.exec(reply)?.[1]))) return node;
    queue.push(...(await childrenOf(a11y, node)));
  }
  return null;
}

test("the page's content stays on the accessibility bus, served by the web process", async () => {
  // The session's bus keeps its activated services in the session's own home.
  const session = await startSession();
  const sessionEnv = { DBUS_SESSION_BUS_ADDRESS: session.dbus.address };
  // As a screen reader does: the session's bus starts the accessibility bus (at-spi-bus-launcher)
  // and is told that assistive technology is on.
  await gdbusCall(sessionEnv, ["--session"], "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
    "org.a11y.Status", "IsEnabled", "<true>");
  const run = await launchTavro(session, { env: { NO_AT_BRIDGE: "0" } });
  try {
    await run.waitForEvent("page-ready");
    const reply = await gdbusCall(sessionEnv, ["--session"], "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress");
    const a11y = ["--address", /^\('(.*)',\)$/.exec(reply)[1]];
    const pidOf = async (name) =>
      Number(/\(uint32 (\d+),\)/.exec(await gdbusCall({}, a11y, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.GetConnectionUnixProcessID", name).catch(() => ""))?.[1]);
    // The accessibility bus may be the machine's, shared with other programs: the program's own
    // application is the one its process serves.
    const desktop = { name: "org.a11y.atspi.Registry", path: "/org/a11y/atspi/accessible/root" };
    let document = null;
    const deadline = Date.now() + 60_000;
    while (!document && Date.now() < deadline) {
      let app = null;
      for (const candidate of await childrenOf(a11y, desktop)) if ((await pidOf(candidate.name)) === run.child.pid) app = candidate;
      document = app && (await findByRole(a11y, app, [ROLE.documentWeb]));
      if (!document) await new Promise((r) => setTimeout(r, 500));
    }
    assert.ok(document, "no web document in the program's accessibility tree");
    const owner = await pidOf(document.name);
    assert.notEqual(owner, run.child.pid, "the document is the web process's, not the window's");
    const { stdout } = await execFileAsync("ps", ["-o", "ppid=,comm=", "-p", String(owner)]);
    assert.match(stdout.trim(), new RegExp(`^${run.child.pid} WebKitWebProces`));
    // The page's own elements are reachable below it.
    const control = await findByRole(a11y, document, [ROLE.pushButton, ROLE.entry]);
    assert.ok(control, "no control of the page below its document");
  } finally {
    await run.stop();
    await session.stop();
  }
});

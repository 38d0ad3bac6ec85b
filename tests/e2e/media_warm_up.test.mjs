// The web view's media engine is started before the page needs it: while the sign-in form shows,
// the web process has GStreamer's playback plugins loaded, and still no media element, no sound
// server client and no media session of its own. It starts after the page's first frame, which
// it would otherwise hold back.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { launchTavro, startSession, waitFor, withTavro } from "./support/harness.mjs";
import { descendsFrom } from "./support/pulse.mjs";

// What any audio playback loads on the web process's main thread when it starts the engine there.
const PLUGINS = ["libgstcoreelements.so", "libgstplayback.so", "libgsttypefindfunctions.so", "libgstpulseaudio.so"];

// A process may end between the listing and the read: it is no child of anyone's then.
function statOf(entry) {
  try {
    return readFileSync(`/proc/${entry}/stat`, "utf8");
  } catch (error) {
    if (error.code === "ENOENT" || error.code === "ESRCH") return "";
    throw error;
  }
}

function childrenNamed(pid, name) {
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry))
    .filter((entry) => {
      const stat = statOf(entry);
      return stat.includes(`(${name})`) && Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === pid;
    })
    .map(Number);
}

function mappedPlugins(pid) {
  const maps = readFileSync(`/proc/${pid}/maps`, "utf8");
  return PLUGINS.filter((plugin) => maps.includes(`/gstreamer-1.0/${plugin}`));
}

// Accepted connections of the web processes' bus: WebKit makes one per media element.
function busJoins(runtimeDir) {
  const [dir] = readdirSync(runtimeDir).filter((name) => name.startsWith("tavro-web-bus-"));
  assert.ok(dir, "the program has its web processes' bus");
  const socket = join(runtimeDir, dir, "bus");
  return readFileSync("/proc/net/unix", "utf8")
    .split("\n")
    .map((line) => line.trim().split(/\s+/))
    .filter((f) => f[7] === socket && f[5] === "03").length;
}

test("on the sign-in screen the web process has the playback plugins loaded and makes no media element or stream", async () => {
  await withTavro({ audio: true }, async (session, run) => {
    await run.waitInPage(`!!document.querySelector(".login-screen #username")`, 60_000);
    const [web] = childrenNamed(run.child.pid, "WebKitWebProces");
    assert.ok(web, "the program has a web process");
    const loaded = await waitFor(() => mappedPlugins(web).length === PLUGINS.length && PLUGINS, "the playback plugins in the web process", 60_000)
      .catch(() => mappedPlugins(web));
    assert.deepEqual(loaded, PLUGINS);

    assert.equal(await run.evalInPage(`document.querySelectorAll("audio, video").length`), 0, "no media element in the page");
    assert.ok(await run.evalInPage(`!!document.querySelector(".login-screen #username")`), "still on the sign-in screen");
    const clients = JSON.parse(await session.pulse.pactl("--format=json", "list", "clients"));
    const ours = [];
    for (const client of clients) {
      const pid = Number(client.properties?.["application.process.id"]);
      if (pid && (await descendsFrom(pid, run.child.pid))) ours.push(client.properties["application.name"]);
    }
    assert.deepEqual(ours, [], "no sound server client of the program's");
    assert.deepEqual(await session.pulse.sinkInputs(), [], "no stream on the sound server");
    assert.equal(busJoins(session.home.XDG_RUNTIME_DIR), 0, "no media session on the web processes' bus");
  });
});

// The web process of `run`, as soon as it has one.
async function webProcessOf(run) {
  for (;;) {
    const [web] = childrenNamed(run.child.pid, "WebKitWebProces");
    if (web) return web;
    await new Promise((r) => setTimeout(r, 1));
  }
}

test("the playback plugins load only after the page has drawn its first frame", async () => {
  const session = await startSession();
  try {
    // A first run leaves GStreamer's registry in the home: the second's start, without a scan of
    // every plugin, loads the plugins within milliseconds of its beginning.
    const first = await launchTavro(session);
    try {
      await first.waitForEvent("page-ready");
      const web = await webProcessOf(first);
      await waitFor(() => mappedPlugins(web).length === PLUGINS.length, "the playback plugins in the first run", 60_000);
    } finally {
      await first.stop();
    }

    const run = await launchTavro(session);
    try {
      const web = await webProcessOf(run);
      let loadedAt = 0;
      for (const deadline = Date.now() + 60_000; !loadedAt && Date.now() < deadline; await new Promise((r) => setTimeout(r, 1))) {
        if (mappedPlugins(web).includes(PLUGINS[0])) loadedAt = Date.now();
      }
      assert.ok(loadedAt, "the playback plugins in the web process");
      // The first contentful paint's time by the page's clock, which counts from the epoch.
      await run.waitInPage(`performance.getEntriesByType("paint").some((e) => e.name === "first-contentful-paint")`);
      const paintedAt = await run.evalInPage(
        `performance.timeOrigin + performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint").startTime`,
      );
      assert.ok(await run.evalInPage(`!!document.querySelector(".login-screen #username")`), "the sign-in screen");
      assert.ok(loadedAt > paintedAt, `the plugins loaded ${Math.round(paintedAt - loadedAt)} ms before the first frame`);
    } finally {
      await run.stop();
    }
  } finally {
    await session.stop();
  }
});

// The real program under Xvfb, as a desktop user meets its window: the native file chooser
// and the colour picker are modal and transient for the main window, and a second copy
// started while one runs raises the running window and leaves without touching its files.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { spawn } from "node:child_process";
import { startSession, launchTavro, dropFiles, findWindow, waitFor, x11 } from "./support/harness.mjs";

let session;
let run;
let mainId;

before(async () => {
  session = await startSession();
  run = await launchTavro(session);
  await run.waitForEvent("page-ready");
  mainId = Number(await findWindow(session, "Tavro"));
});

after(async () => {
  await run?.stop();
  await session?.stop();
});

const until = (check, what) => waitFor(check, what, 20000);

/** Mapped top-level windows other than the main one (the program's dialogs, and any other client's). */
async function otherWindows() {
  const tree = await x11(session, "xwininfo", ["-root", "-children"]);
  const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+) /gm)].map((m) => Number(m[1])).filter((id) => id !== mainId);
  const shown = [];
  for (const id of ids) {
    const info = await x11(session, "xwininfo", ["-id", String(id)]).catch(() => "");
    const width = Number(/Width: (\d+)/.exec(info)?.[1] ?? 0);
    if (info.includes("Map State: IsViewable") && width > 50) shown.push(id);
  }
  return shown;
}

async function windowFacts(id) {
  const out = await x11(session, "xprop", ["-id", String(id), "WM_TRANSIENT_FOR", "_NET_WM_STATE", "WM_NAME"]);
  const transient = /WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)/.exec(out);
  return { transientFor: transient ? Number(transient[1]) : null, modal: out.includes("_NET_WM_STATE_MODAL"), text: out };
}

/** Counts key presses that reach the page from now on. */
function countPageKeys() {
  return run.evalBody(`window.__keys = 0; window.addEventListener("keydown", () => window.__keys++, true); return true;`);
}

/** A key typed on the real keyboard while the main window has the input focus. */
async function typeOnMainWindow(key) {
  await x11(session, "xdotool", ["windowfocus", "--sync", String(mainId)]).catch(() => "");
  await x11(session, "xdotool", ["key", key]);
  // One round trip through the page so a delivered key would have been counted.
  await run.evalInPage("1");
  await new Promise((r) => setTimeout(r, 300));
}

async function dismiss(id) {
  await x11(session, "xdotool", ["windowfocus", "--sync", String(id)]).catch(() => "");
  await x11(session, "xdotool", ["key", "Escape"]);
  await until(async () => !(await otherWindows()).includes(id), "the dialog to close");
}

/** A failed step must not leave its dialog for the next one. */
async function dismissAll() {
  for (const id of await otherWindows()) await dismiss(id).catch(() => undefined);
}

test("the native file chooser is modal for the main window: keys typed there do not reach the page", async (t) => {
  t.after(dismissAll);
  await countPageKeys();
  // The page asks for the chooser as its add-track dialog does; the answer comes when it closes.
  await run.evalBody(`
    window.__chooser = __TAVRO__.post("plugin:dialog|open",
      JSON.stringify({ options: { multiple: true, filters: [{ name: "Music", extensions: ["mp3", "wav"] }] } }),
    ).then((r) => r.text());
    return true;`);
  const [chooser] = await until(async () => {
    const ids = await otherWindows();
    return ids.length > 0 && ids;
  }, "the file chooser");
  const facts = await windowFacts(chooser);
  assert.equal(facts.transientFor, mainId, facts.text);
  assert.equal(facts.modal, true, facts.text);

  await typeOnMainWindow("space");
  assert.equal(await run.evalInPage("window.__keys"), 0, "a key typed on the main window reached the page");
  assert.equal((await otherWindows()).length, 1, "one chooser only");

  await dismiss(chooser);
  assert.equal(await run.evalBody("return await window.__chooser;"), "null");
  // With the chooser gone the page hears the keyboard again.
  await typeOnMainWindow("space");
  assert.ok((await run.evalInPage("window.__keys")) > 0);
});

// The chooser answers once its location entry (Ctrl+L makes it, and the keys right after it go
// to it while it is new) holds the typed path and Return is pressed;
// it ignores Return while it still loads the typed folder, so Return comes again until it answers.
async function pickIn(chooser, file) {
  for (let attempt = 0; attempt < 3; attempt++) {
    await x11(session, "xdotool", ["windowfocus", "--sync", String(chooser)]).catch(() => "");
    await x11(session, "xdotool", ["key", "--clearmodifiers", "ctrl+l"]);
    await x11(session, "xdotool", ["key", "--clearmodifiers", "ctrl+a"]);
    await x11(session, "xdotool", ["type", "--clearmodifiers", "--delay", "10", file]);
    for (let i = 0; i < 40; i++) {
      if (i % 5 === 0 && (await otherWindows()).includes(chooser)) await x11(session, "xdotool", ["key", "--clearmodifiers", "Return"]);
      await new Promise((r) => setTimeout(r, 100));
      const answer = await run.evalBody("return window.__picked ?? null");
      if (answer) return answer;
    }
  }
  assert.fail("the file chooser gave no answer");
}

// The quiet-terminal test below reads what typing into the chooser and closing it printed.
test("a file picked in the native file chooser reaches the page and the chooser goes away", async (t) => {
  t.after(dismissAll);
  const file = join(session.home.root, "valasztott.mp3");
  await writeFile(file, "ID3");
  await run.evalBody(`
    window.__picked = null;
    __TAVRO__.post("plugin:dialog|open",
      JSON.stringify({ options: { multiple: true, filters: [{ name: "Music", extensions: ["mp3", "wav"] }] } }),
    ).then(async (r) => { window.__picked = await r.text(); });
    return true;`);
  const [chooser] = await until(async () => {
    const ids = await otherWindows();
    return ids.length > 0 && ids;
  }, "the file chooser");
  assert.equal(await pickIn(chooser, file), JSON.stringify([file]));
  await until(async () => !(await otherWindows()).includes(chooser), "the chooser to close");
  // One more pass of the main loop, so anything the closing printed is on standard error.
  assert.equal(await run.evalInPage("document.title"), "Tavro");
});

test("the colour picker of a colour input is modal and transient for the main window", async (t) => {
  t.after(dismissAll);
  await run.evalBody(`
    const input = document.createElement("input");
    input.type = "color";
    input.id = "probe-colour";
    input.style.cssText = "position:fixed;left:40px;top:80px;width:60px;height:40px;z-index:2147483647";
    document.body.appendChild(input);
    return true;`);
  await x11(session, "xdotool", ["mousemove", "--window", String(mainId), "70", "100", "click", "1"]);
  const [picker] = await until(async () => {
    const ids = await otherWindows();
    return ids.length > 0 && ids;
  }, "the colour picker");
  const facts = await windowFacts(picker);
  assert.equal(facts.transientFor, mainId, facts.text);
  assert.equal(facts.modal, true, facts.text);
  await countPageKeys();
  await typeOnMainWindow("space");
  assert.equal(await run.evalInPage("window.__keys"), 0, "a key typed on the main window reached the page");
  await dismiss(picker);
  await run.evalBody(`document.getElementById("probe-colour").remove(); return true;`);
});

// Local-file URLs get a fresh port and secret at every start; a second copy must leave the
// running one's in place and answering.
test("a second copy raises the running window and exits, leaving the running copy's local files served", async () => {
  const localFile = await run.evalInPage("__TAVRO__.localFile");
  const probe = join(session.home.XDG_DATA_HOME, "..", "second-copy-probe.txt");
  await writeFile(probe, "still served");
  const served = () => run.evalBody(`const r = await fetch(__TAVRO__.localFile + encodeURIComponent(${JSON.stringify(probe)})); return r.status + " " + (await r.text());`);
  await dropFiles(session, mainId, [probe]);
  await waitFor(async () => (await served()) === "200 still served", "the dropped probe to be served");
  assert.equal(await served(), "200 still served");

  // Another window takes the focus and lies over ours.
  const other = spawn("xmessage", ["-geometry", "1200x700+0+0", "elöl"], { env: { ...process.env, DISPLAY: session.display }, stdio: "ignore" });
  try {
    const otherId = Number(await findWindow(session, "xmessage"));
    await x11(session, "xdotool", ["windowraise", String(otherId)]);
    await x11(session, "xdotool", ["windowfocus", "--sync", String(otherId)]);
    assert.notEqual(Number((await x11(session, "xdotool", ["getwindowfocus"])).trim()), mainId);
    assert.ok(await isAbove(otherId, mainId), "the other window lies over ours before the second copy starts");

    const second = await launchTavro(session, { control: false });
    const { code, signal } = await second.waitExit(30000);
    assert.equal(signal, null, second.stderr);
    assert.equal(code, 0, second.stderr);
    assert.equal(second.stderr, "");

    await until(async () => {
      const focus = Number((await x11(session, "xdotool", ["getwindowfocus"])).trim());
      return focus === mainId || (await isInside(focus, mainId));
    }, "the running window to take the focus");
    assert.ok(await isAbove(mainId, otherId), "the running window is raised above the other one");
  } finally {
    other.kill();
  }
  // GTK keeps a 1x1 helper window off screen once it has taken a drop; it is no window of ours.
  const named = (await x11(session, "xdotool", ["search", "--onlyvisible", "--name", "^Tavro$"])).trim().split("\n");
  const shown = [];
  for (const id of named) {
    if (!/Width: 1\n\s*Height: 1\n/.test(await x11(session, "xwininfo", ["-id", id]))) shown.push(id);
  }
  assert.equal(shown.length, 1, `windows named Tavro: ${named}`);
  assert.equal(await run.evalInPage("__TAVRO__.localFile"), localFile);
  assert.equal(await served(), "200 still served");
  // The first copy goes on answering.
  assert.equal(await run.evalInPage("document.title"), "Tavro");
});

/** Whether top-level window `a` lies above `b` (xwininfo lists the root's children topmost first). */
async function isAbove(a, b) {
  const lines = (await x11(session, "xwininfo", ["-root", "-children"])).split("\n");
  const place = (id) => lines.findIndex((line) => line.trim().startsWith("0x" + id.toString(16) + " "));
  return place(a) !== -1 && place(b) !== -1 && place(a) < place(b);
}

async function isInside(id, ancestor) {
  const out = await x11(session, "xwininfo", ["-id", String(id), "-tree"]).catch(() => "");
  const parent = /Parent window id: (0x[0-9a-f]+)/.exec(out);
  if (!parent) return false;
  const p = Number(parent[1]);
  return p === ancestor || (p !== 0 && (await isInside(p, ancestor)));
}

test("the terminal stays quiet through all of it: no GTK criticals or warnings", async () => {
  const lines = run.stderr.split("\n").filter((line) => line.trim() !== "");
  // The private session of the test offers no accessibility bus to the web view's helper.
  const unexpected = lines.filter((line) => !/^\*\* \(WebKitWebProcess:\d+\): WARNING \*\*: [\d:.]+: Can't connect to a11y bus: /.test(line));
  assert.deepEqual(unexpected, []);
});

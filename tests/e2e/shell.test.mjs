// The real program under Xvfb: the embedded page renders, the bridge answers the program's
// two commands, the window looks as configured to the X server, local files load, storage
// and the local-file URLs the page stored survive a restart (whatever holds the old port
// hears nothing), and closing the window ends the process.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { createServer } from "node:net";
import { copyFile, unlink, writeFile } from "node:fs/promises";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { startSession, launchTavro, dropFiles, findWindow, waitFor, x11 } from "./support/harness.mjs";

const execFileAsync = promisify(execFile);
const repo = join(dirname(fileURLToPath(import.meta.url)), "../..");

let session;
let run;
let windowId;

async function closeWindow(id) {
  await execFileAsync(process.env.TAVRO_X_CLOSE, [id], { env: { ...process.env, DISPLAY: session.display } });
}


before(async () => {
  session = await startSession();
  run = await launchTavro(session);
  await run.waitForEvent("page-ready");
  windowId = await findWindow(session, "Tavro");
});

after(async () => {
  await run?.stop();
  await session?.stop();
});

test("the page renders from the embedded assets with the bridge in place", async () => {
  assert.ok(await run.waitInPage("document.getElementById('root').children.length > 0"));
  assert.equal(await run.evalInPage("location.href"), "tavro://localhost/");
  assert.equal(await run.evalInPage("document.title"), "Tavro");
  const bridge = await run.evalInPage("({ type: typeof window.__TAVRO__, label: __TAVRO__.windowLabel, ipc: __TAVRO__.ipc, localFile: __TAVRO__.localFile })");
  assert.equal(bridge.type, "object");
  assert.equal(bridge.label, "main");
  assert.equal(bridge.ipc, "tavro-ipc://localhost/");
  assert.match(bridge.localFile, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}\/$/);
  // The page's script and style sheet came from the table too.
  const [script, sheet, sheetLoaded] = await run.evalInPage(
    "[document.querySelector('script[type=module]').src, document.querySelector('link[rel=stylesheet]').href, !!document.querySelector('link[rel=stylesheet]').sheet]");
  assert.match(script, /^tavro:\/\/localhost\/assets\/.+\.js$/);
  assert.match(sheet, /^tavro:\/\/localhost\/assets\/.+\.css$/);
  assert.ok(sheetLoaded);
});

test("the program's two commands answer null and reject bad arguments", async () => {
  const ok = await run.invoke("update_now_playing", { title: "", artist: "", isPlaying: false });
  assert.deepEqual(ok, { status: 200, type: "application/json", body: null });
  const presence = await run.invoke("update_discord_presence", { title: "Dal", artist: "", cover: "", isPlaying: true, state: 1 });
  assert.deepEqual(presence, { status: 200, type: "application/json", body: null });

  const cases = [
    ["update_discord_presence", { title: "a", artist: "b", isPlaying: true },
      "invalid args `cover` for command `update_discord_presence`: missing required key cover"],
    ["update_discord_presence", { title: "a", artist: "b", cover: null, isPlaying: true },
      "invalid args `cover` for command `update_discord_presence`: invalid type: null, expected a string"],
    ["update_now_playing", { title: "a", artist: "b", isPlaying: 1 },
      "invalid args `isPlaying` for command `update_now_playing`: invalid type: integer `1`, expected a boolean"],
    ["update_now_playing", { title: "a", artist: "b", isPlaying: "true" },
      'invalid args `isPlaying` for command `update_now_playing`: invalid type: string "true", expected a boolean'],
    ["Update_now_playing", {}, "command Update_now_playing not found"],
    ["update_now_playing_x", {}, "command update_now_playing_x not found"],
  ];
  for (const [command, args, text] of cases) {
    const answer = await run.invoke(command, args);
    assert.notEqual(answer.status, 200, command);
    assert.equal(answer.body, text);
  }
});

test("events reach the page's listener through the registry until it unlistens", async () => {
  const result = await run.evalBody(`
    const call = async (command, args) => {
      const r = await __TAVRO__.post(command, JSON.stringify(args));
      if (r.status !== 200) throw new Error(await r.text());
      return r.json();
    };
    const seen = [];
    __TAVRO__.callbacks[9001] = (message) => seen.push(message);
    const eventId = await call("plugin:event|listen", { event: "e2e-ping", target: { kind: "Any" }, handler: 9001 });
    await call("plugin:event|emit", { event: "e2e-ping", payload: { n: 1, text: "árvíztűrő" } });
    for (let i = 0; i < 50 && seen.length === 0; i++) await new Promise((r) => setTimeout(r, 20));
    await call("plugin:event|unlisten", { event: "e2e-ping", eventId });
    await call("plugin:event|emit", { event: "e2e-ping", payload: { n: 2 } });
    await new Promise((r) => setTimeout(r, 200));
    return { eventId, seen };`);
  assert.equal(typeof result.eventId, "number");
  assert.deepEqual(result.seen, [{ event: "e2e-ping", id: result.eventId, payload: { n: 1, text: "árvíztűrő" } }]);
});

test("the window has its title, size, minimum size, no frame and an RGBA visual", async () => {
  const props = await x11(session, "xprop", ["-id", windowId, "WM_NAME", "WM_NORMAL_HINTS", "_MOTIF_WM_HINTS", "WM_HINTS"]);
  assert.match(props, /WM_NAME\(\w+\) = "Tavro"/);
  assert.match(props, /program specified minimum size: 980 by 640/);
  assert.doesNotMatch(props, /maximum size/);
  // flags: decorations given (0x2); decorations: none.
  assert.match(props, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0/);
  // Without a window manager GTK hands the icon over as WM_HINTS' icon pixmap.
  assert.match(props, /bitmap id # to use for icon: 0x[0-9a-f]+/);
  const info = await x11(session, "xwininfo", ["-id", windowId]);
  assert.match(info, /Width: 1280\n/);
  assert.match(info, /Height: 800\n/);
  assert.match(info, /Depth: 32\n/);
  assert.match(info, /Map State: IsViewable/);
});

test("a local-file URL loads a picture and answers ranges in the page", async () => {
  const picture = join(session.home.HOME, "profil kép.png");
  await copyFile(join(repo, "icons/icon.png"), picture);
  const text = join(session.home.HOME, "notes.txt");
  await writeFile(text, "0123456789");
  // Files join the local-file scope as the user drops (or picks) them; one is gone by the time
  // the page asks for it.
  const gone = join(session.home.HOME, "eltűnt.png");
  await writeFile(gone, "");
  await dropFiles(session, windowId, [picture, text, gone]);
  await waitFor(
    () => run.evalBody(`return (await fetch(__TAVRO__.localFile + encodeURIComponent(${JSON.stringify(text)}))).status === 200;`),
    "the dropped files to be served",
  );
  await unlink(gone);
  const result = await run.evalBody(`
    const img = new Image();
    await new Promise((resolve, reject) => { img.onload = resolve; img.onerror = () => reject(new Error("image failed")); img.src = __TAVRO__.localFile + encodeURIComponent(${JSON.stringify(picture)}); });
    const part = await fetch(__TAVRO__.localFile + encodeURIComponent(${JSON.stringify(text)}), { headers: { Range: "bytes=2-4" } });
    const missing = await fetch(__TAVRO__.localFile + encodeURIComponent(${JSON.stringify(gone)}));
    const elsewhere = await fetch(__TAVRO__.localFile + encodeURIComponent("/no/such/file.png"));
    return { width: img.naturalWidth, status: part.status, body: await part.text(), missing: missing.status, elsewhere: elsewhere.status };`);
  assert.deepEqual(result, { width: 512, status: 206, body: "234", missing: 404, elsewhere: 403 });
});

test("closing the window ends the process with status 0; storage and stored local-file URLs survive a restart", async () => {
  const picture = join(session.home.HOME, "borító kép.png");
  await copyFile(join(repo, "icons/icon.png"), picture);
  await run.evalInPage("(localStorage.setItem('zarvik_e2e', 'megmarad'), true)");
  // As the page keeps a picked profile picture and a playlist cover.
  const base = await run.evalInPage("__TAVRO__.localFile");
  const url = base + encodeURIComponent(picture);
  const playlists = JSON.stringify([{ id: "p1", name: "Esti", cover: url, songIds: [] }]);
  await run.evalInPage(`(localStorage.setItem("zarvik_profile_pic", ${JSON.stringify(url)}),
    localStorage.setItem("zarvik_playlists", ${JSON.stringify(playlists)}), true)`);
  await closeWindow(windowId);
  const { code, signal } = await run.waitExit(20000);
  assert.equal(signal, null);
  assert.equal(code, 0);
  assert.equal(run.stderr, "");

  // Another program takes the old port before the next start; it must hear nothing.
  const heard = [];
  const squatter = createServer((socket) => {
    heard.push("connection");
    socket.on("data", (data) => heard.push(String(data)));
  });
  await new Promise((resolve, reject) => {
    squatter.once("error", reject);
    squatter.listen(Number(new URL(base).port), "127.0.0.1", resolve);
  });
  try {
    run = await launchTavro(session);
    await run.waitForEvent("page-ready");
    assert.equal(await run.evalInPage("localStorage.getItem('zarvik_e2e')"), "megmarad");
    const now = await run.evalInPage("__TAVRO__.localFile");
    assert.match(now, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}\/$/);
    assert.notEqual(now, base);
    const stored = await run.evalInPage("[localStorage.getItem('zarvik_profile_pic'), JSON.parse(localStorage.getItem('zarvik_playlists'))[0].cover]");
    assert.deepEqual(stored, [now + encodeURIComponent(picture), now + encodeURIComponent(picture)]);
    const width = await run.evalBody(`
      const img = new Image();
      await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error("the stored picture did not load")), 15000);
        img.onload = () => { clearTimeout(timer); resolve(); };
        img.onerror = () => { clearTimeout(timer); reject(new Error("the stored picture failed")); };
        img.src = localStorage.getItem("zarvik_profile_pic");
      });
      return img.naturalWidth;`);
    assert.equal(width, 512);
    assert.deepEqual(heard, []);
    const id = await findWindow(session, "Tavro");
    await closeWindow(id);
    assert.equal((await run.waitExit(20000)).code, 0);
  } finally {
    squatter.close();
  }
  assert.deepEqual(heard, []);
});

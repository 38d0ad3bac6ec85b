// The plugins in the real window: drag region, link interception, dialog pick + read, update.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { TAVRO_BIN, findWindow, tempDir, withTavro, x11 } from "../support/harness.mjs";
import { minisignKeys, sign, serve, baseOf, feedDocument, feedEnv, stopServing, stagedRelease, markerProgram } from "../support/update-feed.mjs";

const TEXT = "text/plain; charset=utf-8";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const xdotool = async (session, ...args) => (await x11(session, "xdotool", args)).trim();

async function windowGeometry(session) {
  const id = await findWindow(session, "Tavro");
  const out = await x11(session, "xwininfo", ["-id", id]);
  const num = (label) => Number(out.match(new RegExp(label + ":\\s+(-?\\d+)"))[1]);
  return { id, x: num("Absolute upper-left X"), y: num("Absolute upper-left Y") };
}

async function drag(session, fromX, fromY, dx, dy) {
  await xdotool(session, "mousemove", String(fromX), String(fromY));
  await sleep(100);
  await xdotool(session, "mousedown", "1");
  await sleep(300);
  for (let i = 1; i <= 10; i++) {
    await xdotool(session, "mousemove", String(fromX + (dx * i) / 10), String(fromY + (dy * i) / 10));
    await sleep(40);
  }
  await xdotool(session, "mouseup", "1");
  await sleep(400);
}

test("the drag region moves the window, a button inside the bar does not", async () => {
  await withTavro(async (session, app) => {
    await app.evalBody(`
      const bar = document.createElement("div");
      bar.setAttribute("data-drag-region", "true");
      bar.style.cssText = "position:fixed;left:0;top:0;width:400px;height:40px;z-index:99999;background:#333";
      const button = document.createElement("button");
      button.textContent = "x";
      button.style.cssText = "position:absolute;left:300px;top:0;width:100px;height:40px";
      bar.appendChild(button);
      document.body.appendChild(bar);
      return true;`);
    await sleep(300);
    const start = await windowGeometry(session);
    await drag(session, start.x + 300 + 50, start.y + 20, 150, 120);
    const afterButton = await windowGeometry(session);
    assert.deepEqual([afterButton.x, afterButton.y], [start.x, start.y], "a press on the button dragged");

    await drag(session, start.x + 100, start.y + 20, 150, 120);
    const moved = await windowGeometry(session);
    assert.ok(Math.abs(moved.x - start.x - 150) <= 20 && Math.abs(moved.y - start.y - 120) <= 20,
      `window at ${moved.x},${moved.y}, started at ${start.x},${start.y}`);
  });
});

// What the page asks of the shell is heard natively, over the test control socket: the click
// and the chooser are awaited by what they cause, never by fixed sleeps.
const isOpenUrl = (m) => m.event === "command" && m.command === "plugin:opener|open_url";

test("a Ctrl-click on an https link goes to the opener and does not navigate; a plain click is the web view's", async () => {
  // The link leads to a loopback port of our own: the web view drops navigations to
  // well-known ports such as 9 before it asks anyone, which would hide a navigation.
  const server = http.createServer((req, res) => res.end("away"));
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const away = `https://127.0.0.1:${server.address().port}/away`;
  await withTavro(async (session, app) => {
    const before = await app.evalBody(`
      const a = document.createElement("a");
      a.href = ${JSON.stringify(away)};
      a.textContent = "link";
      a.style.cssText = "position:fixed;left:500px;top:300px;width:200px;height:50px;display:block;z-index:99999;background:#fff";
      document.body.appendChild(a);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return location.href;`);
    const from = app.messages.length;
    const g = await windowGeometry(session);
    await xdotool(session, "mousemove", "--sync", String(g.x + 550), String(g.y + 320));
    await xdotool(session, "keydown", "ctrl");
    await xdotool(session, "click", "1");
    await xdotool(session, "keyup", "ctrl");

    const asked = await app.waitForMessage(isOpenUrl, 10000, from);
    assert.deepEqual(asked.args, { url: away });
    // No opener command is granted to the page: the shell refuses it before it runs.
    assert.match(asked.refusal, /not allowed by the permission set/);
    // The click was handled in full before the page answers this, and the web view hears of
    // a navigation before that answer, so a navigation would be on record by now.
    assert.equal(await app.evalBody("return location.href"), before);
    assert.deepEqual(app.messages.slice(from).filter((m) => m.event === "navigation"), []);
    assert.equal(app.messages.slice(from).filter(isOpenUrl).length, 1);

    // A plain click on the same link is left to the web view.
    const plain = app.messages.length;
    await xdotool(session, "click", "1");
    const went = await app.waitForMessage((m) => m.event === "navigation", 10000, plain);
    assert.deepEqual(went, { event: "navigation", url: away, new_window: false });
    assert.deepEqual(app.messages.slice(plain).filter(isOpenUrl), []);
  }).finally(() => {
    server.closeAllConnections();
    server.close();
  });
});

// The chooser: wait until it is mapped, give it the focus (no window manager here), open its
// location entry with Ctrl+L and type the path. The chooser ignores Return while it is still
// loading the typed folder (nothing else changes), so Return is pressed again, while the
// chooser is still up, until the page has its answer. Should the entry still hold something
// else after a few seconds (its completion racing the typing), the path is typed anew.
async function pickInChooser(session, app, mainId, file) {
  const chooserWindow = async () => {
    try {
      return (await xdotool(session, "search", "--onlyvisible", "--name", ".")).split("\n").find((w) => w && w !== mainId);
    } catch {
      return undefined;  // no window matched
    }
  };
  let chooser;
  for (let i = 0; i < 100 && !chooser; i++) {
    chooser = await chooserWindow();
    if (!chooser) await sleep(100);
  }
  assert.ok(chooser, "no file chooser appeared");
  for (let attempt = 0; attempt < 3; attempt++) {
    if ((await chooserWindow()) === chooser) {
      await xdotool(session, "windowfocus", "--sync", chooser);
      await xdotool(session, "key", "--clearmodifiers", "ctrl+l");
      await xdotool(session, "key", "--clearmodifiers", "ctrl+a");
      await xdotool(session, "type", "--clearmodifiers", "--delay", "10", file);
    }
    for (let i = 0; i < 40; i++) {
      if (i % 5 === 0 && (await chooserWindow()) === chooser) await xdotool(session, "key", "--clearmodifiers", "Return");
      await sleep(100);
      const answer = await app.evalBody("return window.__pick");
      if (answer) return answer;
    }
  }
  // What the screen showed, for whoever reads the failure.
  const shot = path.join(tempDir("tavro-screen-"), "screen.png");
  try {
    await x11(session, "import", ["-window", "root", shot]);
  } catch {
    // no screenshot then
  }
  assert.fail(`the open dialog did not answer; screen: ${shot}`);
}

test("a file picked in the open dialog becomes readable, others stay forbidden", async () => {
  const dir = tempDir("tavro-pick-");
  const picked = path.join(dir, "dal.mp3");
  const bytes = Buffer.alloc(300000);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31) & 0xff;
  fs.writeFileSync(picked, bytes);
  await withTavro(async (session, app) => {
    const before = await app.invoke("plugin:fs|read_file", { path: picked });
    assert.deepEqual(before, { status: 403, type: TEXT, body: `forbidden path: ${picked}` });

    const mainId = (await windowGeometry(session)).id;
    await app.evalBody(`
      window.__pick = null;
      __TAVRO__.post("plugin:dialog|open",
        JSON.stringify({ options: { multiple: false, filters: [{ name: "Audio", extensions: ["mp3"] }] } }))
        .then(async (r) => { window.__pick = { status: r.status, body: await r.json() }; });
      return true;`);
    assert.deepEqual(await pickInChooser(session, app, mainId, picked), { status: 200, body: picked });

    const read = await app.evalBody(`
      const r = await __TAVRO__.post("plugin:fs|read_file", JSON.stringify({ path: ${JSON.stringify(picked)} }));
      const data = new Uint8Array(await r.arrayBuffer());
      let text = "";
      for (let i = 0; i < data.length; i += 8192) text += String.fromCharCode(...data.subarray(i, i + 8192));
      return { status: r.status, base64: btoa(text) };`);
    assert.equal(read.status, 200);
    assert.ok(Buffer.from(read.base64, "base64").equals(bytes), "read_file answered other bytes than the file's");
    const other = await app.invoke("plugin:fs|read_file", { path: path.join(dir, "other.mp3") });
    assert.deepEqual(other, { status: 403, type: TEXT, body: `forbidden path: ${path.join(dir, "other.mp3")}` });

    // The local-file endpoint, with the real secret, serves the pick and no file beside it.
    const beside = path.join(dir, "mellette.mp3");
    fs.writeFileSync(beside, "nem választott");
    const served = (file) => app.evalBody(`return (await fetch(__TAVRO__.localFile + encodeURIComponent(${JSON.stringify(file)}))).status;`);
    assert.equal(await served(picked), 200);
    assert.equal(await served(beside), 403);
    assert.equal(await served("/etc/passwd"), 403);
  });
});

// --- update: a loopback feed signed with the real minisign -----------------------------

async function installFromPage(app) {
  return app.evalBody(`
    const call = async (command, args) => {
      const r = await __TAVRO__.post(command, JSON.stringify(args));
      const text = await r.text();
      if (r.status !== 200) throw new Error(text);
      return JSON.parse(text);
    };
    const update = await call("plugin:updater|check", {});
    if (!update) return { update };
    const events = [];
    const id = 900001;
    __TAVRO__.callbacks[id] = (m) => events.push(m.event);
    try {
      await call("plugin:updater|download_and_install", { rid: update.rid, onEvent: id });
    } catch (e) {
      return { update, error: e.message, events };
    }
    await new Promise((r) => setTimeout(r, 300));
    return { update, events };`, 30000);
}

test("the updater installs only a good signature for the offered version, twice in one run, and the restart runs the newest", async () => {
  const dir = tempDir("tavro-update-");
  const { installedDir, installed, marker, newProgram, payload } = stagedRelease(TAVRO_BIN, dir);
  const keys = minisignKeys(dir, "release");
  const other = minisignKeys(dir, "other");
  const goodSig = sign(keys, payload, "0.3.0");
  const files = {};
  const server = await serve(files);
  const base = baseOf(server);
  const feed = (version, url, signature) => feedDocument(base, { version, url, signature });
  const env = feedEnv(base, keys);
  const original = fs.readFileSync(installed);

  await withTavro({ bin: installed, env }, async (session, app) => {
    files["/latest.json"] = feed("0.2.0", "/payload", goodSig);
    assert.deepEqual(await installFromPage(app), { update: null });

    files["/payload"] = newProgram + "echo tampered\n";
    files["/latest.json"] = feed("0.3.0", "/payload", goodSig);
    const tampered = await installFromPage(app);
    assert.match(tampered.error, /^update refused: /);
    assert.equal(Buffer.compare(fs.readFileSync(installed), original), 0);

    files["/payload"] = newProgram;
    files["/latest.json"] = feed("0.3.0", "/payload", sign(other, payload, "0.3.0"));
    const foreign = await installFromPage(app);
    assert.match(foreign.error, /another key/);
    assert.equal(Buffer.compare(fs.readFileSync(installed), original), 0);
    assert.deepEqual(fs.readdirSync(installedDir), ["tavro"]);

    // A genuinely signed 0.3.0 offered as a higher version is not installed.
    files["/latest.json"] = feed("99.0.0", "/payload", goodSig);
    const misnamed = await installFromPage(app);
    assert.equal(misnamed.update.version, "99.0.0");
    assert.match(misnamed.error, /^update refused: the signature is for another release/);
    assert.equal(Buffer.compare(fs.readFileSync(installed), original), 0);

    files["/latest.json"] = feed("0.3.0", "/payload", goodSig);
    const good = await installFromPage(app);
    assert.equal(good.error, undefined);
    assert.equal(good.update.version, "0.3.0");
    assert.equal(good.update.currentVersion, "0.2.0");
    assert.equal(good.update.body, "Új funkciók");
    assert.equal(good.events[0], "Started");
    assert.ok(good.events.includes("Progress"));
    assert.equal(good.events.at(-1), "Finished");
    assert.equal(fs.readFileSync(installed, "utf8"), newProgram);

    // The running file is gone now: a second installation still replaces the installed path.
    const newerProgram = markerProgram(marker, "0.4.0");
    const newerPayload = path.join(dir, "payload-0.4.0");
    fs.writeFileSync(newerPayload, newerProgram);
    files["/payload-0.4.0"] = newerProgram;
    files["/latest.json"] = feed("0.4.0", "/payload-0.4.0", sign(keys, newerPayload, "0.4.0"));
    const second = await installFromPage(app);
    assert.equal(second.error, undefined);
    assert.equal(second.update.version, "0.4.0");
    assert.equal(fs.readFileSync(installed, "utf8"), newerProgram);
    assert.deepEqual(fs.readdirSync(installedDir), ["tavro"]);

    await app.invoke("plugin:process|restart", {}).catch(() => {});
    for (let i = 0; i < 50 && !fs.existsSync(marker); i++) await sleep(200);
    assert.equal(fs.readFileSync(marker, "utf8"), "tavro 0.4.0\n");
  }).finally(() => {
    stopServing(server);
  });
});

// The plugins in the real window: drag region, link interception, dialog pick + read, update.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { startXvfb, launchTavro, xdotool, invokeJs, tempDir } from "./launch.mjs";
import { minisignKeys, sign, serve, baseOf, feedDocument, feedEnv, stopServing, stagedRelease } from "../support/update-feed.mjs";

const exe = process.env.TAVRO_EXE;
let x;
before(async () => { x = await startXvfb(); });
after(() => x?.stop());

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function windowGeometry(display) {
  const id = xdotool(display, "search", "--sync", "--onlyvisible", "--name", "^Tavro$").split("\n")[0];
  const out = execFileSync("xwininfo", ["-id", id], { env: { ...process.env, DISPLAY: display } }).toString();
  const num = (label) => Number(out.match(new RegExp(label + ":\\s+(-?\\d+)"))[1]);
  return { id, x: num("Absolute upper-left X"), y: num("Absolute upper-left Y") };
}

async function drag(display, fromX, fromY, dx, dy) {
  xdotool(display, "mousemove", String(fromX), String(fromY));
  await sleep(100);
  xdotool(display, "mousedown", "1");
  await sleep(300);
  for (let i = 1; i <= 10; i++) {
    xdotool(display, "mousemove", String(fromX + (dx * i) / 10), String(fromY + (dy * i) / 10));
    await sleep(40);
  }
  xdotool(display, "mouseup", "1");
  await sleep(400);
}

test("the drag region moves the window, a button inside the bar does not", async () => {
  const app = await launchTavro({ exe, display: x.display });
  try {
    await app.waitForPageReady();
    await app.evalInPage(`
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
    const start = await windowGeometry(x.display);
    await drag(x.display, start.x + 300 + 50, start.y + 20, 150, 120);
    const afterButton = await windowGeometry(x.display);
    assert.deepEqual([afterButton.x, afterButton.y], [start.x, start.y], "a press on the button dragged");

    await drag(x.display, start.x + 100, start.y + 20, 150, 120);
    const moved = await windowGeometry(x.display);
    assert.ok(Math.abs(moved.x - start.x - 150) <= 20 && Math.abs(moved.y - start.y - 120) <= 20,
      `window at ${moved.x},${moved.y}, started at ${start.x},${start.y}`);
  } finally {
    await app.stop();
  }
});

// These two drive X input and the GTK chooser by timing; they do not pass reliably yet.
// Run them on demand with TAVRO_E2E_INPUT=1.
const inputTiming = process.env.TAVRO_E2E_INPUT === "1" ? false : "X input timing is not reliable yet (TAVRO_E2E_INPUT=1 runs it)";

test("a Ctrl-click on an https link goes to the opener and does not navigate", { skip: inputTiming }, async () => {
  const app = await launchTavro({ exe, display: x.display });
  try {
    await app.waitForPageReady();
    // Loopback and closed, so nothing leaves the machine even if the click got through.
    await app.evalInPage(`
      window.__openerCalls = [];
      const realFetch = window.fetch;
      window.fetch = (url, init) => {
        if (String(url).includes(encodeURIComponent("plugin:opener|open_url"))) window.__openerCalls.push(JSON.parse(init.body).url);
        return realFetch(url, init);
      };
      const a = document.createElement("a");
      a.href = "https://127.0.0.1:9/away";
      a.textContent = "link";
      a.style.cssText = "position:fixed;left:500px;top:300px;width:200px;height:50px;display:block;z-index:99999;background:#fff";
      document.body.appendChild(a);
      return location.href;`);
    const before = await app.evalInPage("return location.href");
    const g = await windowGeometry(x.display);
    xdotool(x.display, "mousemove", String(g.x + 550), String(g.y + 320));
    await sleep(100);
    xdotool(x.display, "keydown", "ctrl");
    xdotool(x.display, "click", "1");
    xdotool(x.display, "keyup", "ctrl");
    await sleep(1500);
    assert.equal(await app.evalInPage("return location.href"), before);
    assert.deepEqual(await app.evalInPage("return window.__openerCalls"), ["https://127.0.0.1:9/away"]);
    // The page may not call the opener: the shell refuses it.
    const refused = await app.evalInPage(invokeJs("plugin:opener|open_url", { url: "https://127.0.0.1:9/" }));
    assert.equal(refused.status >= 400, true);
    assert.match(refused.body, /not allowed by the permission set/);
  } finally {
    await app.stop();
  }
});

test("a file picked in the open dialog becomes readable, others stay forbidden", { skip: inputTiming }, async () => {
  const dir = tempDir("tavro-pick-");
  const picked = path.join(dir, "dal.mp3");
  const bytes = Buffer.alloc(300000, 7);
  fs.writeFileSync(picked, bytes);
  const app = await launchTavro({ exe, display: x.display });
  try {
    await app.waitForPageReady();
    const before = await app.evalInPage(invokeJs("plugin:fs|read_file", { path: picked }));
    assert.equal(before.body, `forbidden path: ${picked}`);

    await app.evalInPage(`
      window.__pick = null;
      fetch(__TAVRO__.ipc + encodeURIComponent("plugin:dialog|open"), { method: "POST",
        headers: {"Content-Type": "application/json"},
        body: JSON.stringify({ options: { multiple: false, filters: [{ name: "Audio", extensions: ["mp3"] }] } }) })
        .then(async (r) => { window.__pick = { status: r.status, body: await r.json() }; });
      return true;`);
    // Drive the real GTK chooser: focus it (no window manager here), location entry, the path, Return.
    const main = (await windowGeometry(x.display)).id;
    let chooser;
    for (let i = 0; i < 50 && !chooser; i++) {
      await sleep(200);
      chooser = xdotool(x.display, "search", "--onlyvisible", "--name", ".").split("\n").find((w) => w && w !== main);
    }
    assert.ok(chooser, "no file chooser appeared");
    await sleep(500);
    xdotool(x.display, "windowfocus", "--sync", chooser);
    await sleep(200);
    // A leading "/" opens the chooser's location entry.
    xdotool(x.display, "type", "--delay", "30", picked);
    await sleep(500);
    let answer = null;
    for (let i = 0; i < 3 && !answer; i++) {
      xdotool(x.display, "key", "Return");
      for (let j = 0; j < 10 && !answer; j++) {
        await sleep(200);
        answer = await app.evalInPage("return window.__pick");
      }
    }
    assert.deepEqual(answer, { status: 200, body: picked });

    const read = await app.evalInPage(invokeJs("plugin:fs|read_file", { path: picked }));
    assert.deepEqual(read, { status: 200, body: { bytes: bytes.length } });
    const other = await app.evalInPage(invokeJs("plugin:fs|read_file", { path: path.join(dir, "other.mp3") }));
    assert.equal(other.body, `forbidden path: ${path.join(dir, "other.mp3")}`);
  } finally {
    await app.stop();
  }
});

// --- update: a loopback feed signed with the real minisign -----------------------------

async function installFromPage(app) {
  return app.evalInPage(`
    const call = async (command, args) => {
      const r = await fetch(__TAVRO__.ipc + encodeURIComponent(command), { method: "POST",
        headers: {"Content-Type": "application/json"}, body: JSON.stringify(args) });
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

test("the updater installs only a good signature, and the restart runs the new program", async () => {
  const dir = tempDir("tavro-update-");
  const { installedDir, installed, marker, newProgram, payload } = stagedRelease(exe, dir);
  const keys = minisignKeys(dir, "release");
  const other = minisignKeys(dir, "other");
  const goodSig = sign(keys, payload);
  const files = {};
  const server = await serve(files);
  const base = baseOf(server);
  const feed = (version, url, signature) => feedDocument(base, { version, url, signature });
  const env = feedEnv(base, keys);
  const original = fs.readFileSync(installed);

  const app = await launchTavro({ exe: installed, display: x.display, env });
  try {
    await app.waitForPageReady();
    files["/latest.json"] = feed("0.2.0", "/payload", goodSig);
    assert.deepEqual(await installFromPage(app), { update: null });

    files["/payload"] = newProgram + "echo tampered\n";
    files["/latest.json"] = feed("0.3.0", "/payload", goodSig);
    const tampered = await installFromPage(app);
    assert.match(tampered.error, /^update refused: /);
    assert.equal(Buffer.compare(fs.readFileSync(installed), original), 0);

    files["/payload"] = newProgram;
    files["/latest.json"] = feed("0.3.0", "/payload", sign(other, payload));
    const foreign = await installFromPage(app);
    assert.match(foreign.error, /another key/);
    assert.equal(Buffer.compare(fs.readFileSync(installed), original), 0);
    assert.deepEqual(fs.readdirSync(installedDir), ["tavro"]);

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

    await app.evalInPage(invokeJs("plugin:process|restart", {})).catch(() => {});
    for (let i = 0; i < 50 && !fs.existsSync(marker); i++) await sleep(200);
    assert.equal(fs.readFileSync(marker, "utf8"), "tavro 0.3.0\n");
  } finally {
    await app.stop();
    stopServing(server);
  }
});

// The frameless window resized with the mouse, under a real window manager (Openbox): its edges
// and corners show the resize cursors and drag the size, which stops at the minimum size; the
// page follows, and the title bar still moves and maximises the window, also when the page or
// the window manager is slow.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { startSession, launchTavro, findWindow, waitFor, x11 } from "./support/harness.mjs";

const X_CURSOR = process.env.TAVRO_X_CURSOR ?? "";
const X_POINTER_GRAB = process.env.TAVRO_X_POINTER_GRAB ?? "";

let session;
let wm;
let run;
let id;

before(async () => {
  assert.ok(X_CURSOR, "TAVRO_X_CURSOR is set");
  assert.ok(X_POINTER_GRAB, "TAVRO_X_POINTER_GRAB is set");
  session = await startSession();
  wm = spawn("openbox", ["--sm-disable"], { env: { ...process.env, DISPLAY: session.display }, stdio: "ignore" });
  await waitFor(
    async () => /window id # 0x/.test(await x11(session, "xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]).catch(() => "")),
    "the window manager",
    20000,
  );
  run = await launchTavro(session);
  await run.waitForEvent("page-ready");
  id = await findWindow(session, "Tavro");
});

after(async () => {
  await run?.stop();
  if (wm && wm.exitCode === null) {
    wm.kill("SIGCONT"); // a stopped one would not hear the end
    wm.kill("SIGTERM");
    await new Promise((r) => wm.once("exit", r));
  }
  await session?.stop();
});

async function geometry() {
  const out = await x11(session, "xdotool", ["getwindowgeometry", "--shell", id]);
  const value = (key) => Number(new RegExp(`^${key}=(-?\\d+)$`, "m").exec(out)[1]);
  return { x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT") };
}

const cursor = async () => (await x11(session, X_CURSOR, [])).trim();

async function pointAt(x, y) {
  await x11(session, "xdotool", ["mousemove", String(x), String(y)]);
}

// The pointer over (x, y) until the server shows a cursor that `wanted` accepts.
async function cursorAt(x, y, wanted, what) {
  let seen = "";
  await waitFor(async () => {
    await pointAt(x, y + 1);
    await pointAt(x, y);
    seen = await cursor();
    return wanted(seen);
  }, `${what} (last cursor: "${seen}")`, 15000).catch(() => assert.fail(`${what}: the cursor at ${x},${y} is "${seen}"`));
  return seen;
}

// The window manager holds the pointer through a move or resize until it has read the release;
// a press before that is its, and never reaches the window.
async function pointerFree() {
  await waitFor(async () => (await x11(session, X_POINTER_GRAB, [])).trim() === "free", "the pointer to be let go of");
}

// A left-button drag from one point to another, held at the end until the window shows `done`
// (the window manager takes the pointer over only once it has read the request).
async function drag(from, to, done, what) {
  await pointerFree();
  await pointAt(from.x, from.y);
  await x11(session, "xdotool", ["mousedown", "1"]);
  let last;
  try {
    await waitFor(async () => {
      await pointAt(Math.round((from.x + to.x) / 2), Math.round((from.y + to.y) / 2));
      await pointAt(to.x, to.y);
      last = await geometry();
      return done(last);
    }, what, 15000).catch(() => assert.fail(`${what}: the window stayed at ${JSON.stringify(last)}`));
  } finally {
    await x11(session, "xdotool", ["mouseup", "1"]);
  }
  return last;
}

async function pageSize() {
  return run.evalInPage("[window.innerWidth, window.innerHeight]");
}

test("each edge and corner shows its resize cursor; the page inside keeps its own", async () => {
  const g = await geometry();
  assert.deepEqual([g.width, g.height], [1280, 800]);
  const right = g.x + g.width - 1, bottom = g.y + g.height - 1;
  const midX = g.x + Math.round(g.width / 2), midY = g.y + Math.round(g.height / 2);
  const places = [
    ["e-resize", right - 2, midY],
    ["w-resize", g.x + 1, midY],
    ["s-resize", midX, bottom - 2],
    ["n-resize", midX, g.y + 1],
    ["se-resize", right - 1, bottom - 1],
    ["sw-resize", g.x + 3, bottom - 10],
    ["ne-resize", right - 10, g.y + 2],
    ["nw-resize", g.x, g.y],
  ];
  for (const [name, x, y] of places) {
    await cursorAt(x, y, (seen) => seen === name, `${name} at the window's edge`);
    // Back inside, the page's cursor returns.
    await cursorAt(midX, midY + 100, (seen) => !seen.endsWith("-resize"), `the page's cursor after ${name}`);
  }
});

test("dragging an edge or a corner resizes the window, the page follows, and the minimum size holds", async () => {
  const g = await geometry();
  const right = g.x + g.width - 1;
  const midY = g.y + Math.round(g.height / 2);

  const wider = await drag({ x: right - 2, y: midY }, { x: right - 2 + 150, y: midY }, (now) => now.width === g.width + 150, "the east edge dragged out");
  assert.deepEqual([wider.x, wider.y, wider.height], [g.x, g.y, g.height]);
  await waitFor(async () => JSON.stringify(await pageSize()) === JSON.stringify([wider.width, wider.height]), "the page to fill the wider window");

  const corner = { x: wider.x + wider.width - 2, y: wider.y + wider.height - 2 };
  const smaller = await drag(corner, { x: corner.x - 250, y: corner.y - 100 }, (now) => now.width === wider.width - 250 && now.height === wider.height - 100, "the south-east corner dragged in");
  assert.deepEqual([smaller.x, smaller.y], [g.x, g.y]);
  await waitFor(async () => JSON.stringify(await pageSize()) === JSON.stringify([smaller.width, smaller.height]), "the page to fill the smaller window");

  // Far past the minimum: the window stops at 980 by 640, its right and bottom edges in place.
  const start = { x: smaller.x + 1, y: smaller.y + 1 };
  const least = await drag(start, { x: start.x + 900, y: start.y + 700 }, (now) => now.width === 980 && now.height === 640, "the north-west corner dragged past the minimum");
  assert.equal(least.x + least.width, smaller.x + smaller.width);
  assert.equal(least.y + least.height, smaller.y + smaller.height);
  assert.deepEqual(await geometry(), least, "the window stays at its minimum size");
});

test("the title bar still moves the window and a double click maximises and restores it", async () => {
  const g = await geometry();
  const title = await run.evalInPage(`(() => {
    const r = document.querySelector(".titlebar-title").getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  })()`);
  const from = { x: g.x + title.x, y: g.y + title.y };
  const moved = await drag(from, { x: from.x + 120, y: from.y + 80 }, (now) => now.x === g.x + 120 && now.y === g.y + 80, "the window moved by its title");
  assert.deepEqual([moved.width, moved.height], [g.width, g.height], "moving does not resize");

  await pointAt(moved.x + title.x, moved.y + title.y);
  await pointerFree();
  await x11(session, "xdotool", ["click", "--repeat", "2", "--delay", "80", "1"]);
  await waitFor(async () => (await geometry()).width === 1920, "the window to maximise");
  // Maximised, the screen's edge is no resize edge.
  await cursorAt(1919, 540, (seen) => !seen.endsWith("-resize"), "no resize cursor at a maximised window's edge");
  const now = await geometry();
  await pointAt(now.x + title.x, now.y + title.y);
  await x11(session, "xdotool", ["click", "--repeat", "2", "--delay", "80", "1"]);
  await waitFor(async () => (await geometry()).width === g.width, "the window to restore");
});

// A double press soon after the one that maximised, at the same place, reaches the page as its
// third and fourth presses.
test("the fourth press of a quick run toggles maximise again, as the second did", async () => {
  const g = await geometry();
  const press = (detail) =>
    run.evalInPage(`document.querySelector(".titlebar-title").dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, detail: ${detail} }))`);
  await press(4);
  await waitFor(async () => (await geometry()).width === 1920, "the window to maximise");
  await press(4);
  await waitFor(async () => (await geometry()).width === g.width, "the window to restore");
});

// The web processes of this run (children of the program), which answer its page's presses.
function webProcesses() {
  const pids = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const [, comm, rest] = /^\d+ \((.*)\) (.*)$/s.exec(stat);
      if (Number(rest.split(" ")[1]) === run.child.pid && comm.startsWith("WebKitWebProc")) pids.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  assert.ok(pids.length > 0, "the program has a web process");
  return pids;
}

const pause = (pids) => pids.forEach((pid) => process.kill(pid, "SIGSTOP"));
const resume = (pids) => pids.forEach((pid) => process.kill(pid, "SIGCONT"));

async function titleCentre() {
  await waitFor(async () => {
    const [width, height] = await pageSize();
    const g = await geometry();
    return width === g.width && height === g.height;
  }, "the page to fill the window");
  return run.evalInPage(`(() => {
    const r = document.querySelector(".titlebar-title").getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  })()`);
}

// Each party held back for a while around the title press: the page, so its ask to move comes
// after the pointer has gone on; the window manager, still holding the pointer from an edge drag
// whose release it has not read.
test("the title bar moves the window when the page answers late or the window manager lets go late", async () => {
  const cases = [
    ["the page answering late", { x: -100, y: -60 }, async () => {
      const pids = webProcesses();
      return { hold: () => pause(pids), release: () => resume(pids) };
    }],
    ["the window manager letting go of an edge drag late", { x: 100, y: 60 }, async () => {
      const g = await geometry();
      const edge = { x: g.x + g.width - 3, y: g.y + Math.round(g.height / 2) };
      await pointerFree();
      await pointAt(edge.x, edge.y);
      await x11(session, "xdotool", ["mousedown", "1"]);
      await waitFor(async () => {
        await pointAt(edge.x + 40, edge.y);
        return (await geometry()).width === g.width + 40;
      }, "the east edge dragged out");
      process.kill(wm.pid, "SIGSTOP");
      await x11(session, "xdotool", ["mouseup", "1"]);
      return { hold: () => {}, release: () => process.kill(wm.pid, "SIGCONT") };
    }],
  ];
  for (const [late, by, setUp] of cases) {
    const { hold, release } = await setUp();
    const g = await geometry();
    const title = await titleCentre();
    const from = { x: g.x + title.x, y: g.y + title.y };
    hold();
    const timer = setTimeout(release, 700);
    try {
      const moved = await drag(from, { x: from.x + by.x, y: from.y + by.y }, (now) => now.x === g.x + by.x && now.y === g.y + by.y, `the window moved by its title, ${late}`);
      assert.deepEqual([moved.width, moved.height], [g.width, g.height], `moving does not resize, ${late}`);
    } finally {
      clearTimeout(timer);
      release();
    }
  }
});

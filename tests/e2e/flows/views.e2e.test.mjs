// The views in the real window, driven with the real pointer and wheel (xdotool) against the
// real backend: a view opened from the sidebar starts at its top with the top bar's controls
// drawn, and dragging a playlist row selects no text.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { findWindow, launchTavro, startSession, x11 } from "../support/harness.mjs";
import { seedTracks, signUp, startDefaultBackend } from "./support/backend.mjs";
import { click, typeInto } from "./support/page.mjs";
import { sineWav } from "./support/tone.mjs";

const execFileAsync = promisify(execFile);
const USER = "Nóra";
const PASSWORD = "gorgeto-42";
const TRACKS = Array.from({ length: 40 }, (_, i) => ({
  file: `sor-${i + 1}.wav`,
  title: `Sor ${i + 1}`,
  artist: `Előadó ${i + 1}`,
  frequency: 220,
}));

let backend;
let session;
let run;
let windowId;

before(async () => {
  backend = await startDefaultBackend();
  const client = await signUp(backend, USER, PASSWORD);
  const tone = sineWav({ frequency: 220, seconds: 1 });
  await seedTracks(client, USER, TRACKS.map((t) => ({ ...t, bytes: tone })));
  session = await startSession();
  run = await launchTavro(session);
  await run.waitForEvent("page-ready", 90_000);
  windowId = await findWindow(session, "Tavro");
  await run.waitInPage(`!!document.querySelector(".login-screen #username")`, 60_000);
  await typeInto(run, "#username", USER);
  await typeInto(run, "#password", PASSWORD);
  await click(run, ".login-submit");
  await run.waitInPage(`document.querySelectorAll(".home-track-title").length > 0`, 60_000);
}, { timeout: 180_000 });

after(async () => {
  await run?.stop();
  await session?.stop();
  await backend?.stop();
});

const xdotool = (...args) => x11(session, "xdotool", args);

/** The centre of the first element matching `selector`, in window coordinates. */
function centreOf(selector, text = null) {
  return run.evalBody(`
    const el = [...document.querySelectorAll(${JSON.stringify(selector)})].find((e) => ${JSON.stringify(text)} === null || e.textContent.includes(${JSON.stringify(text)}));
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
}

async function realClick(selector, text = null) {
  const at = await centreOf(selector, text);
  assert.ok(at, `${selector} is on screen`);
  await xdotool("mousemove", "--window", windowId, String(at.x), String(at.y), "click", "1");
}

/** Several frames of the page, so a change has been painted. */
const frames = () => run.evalBody(`await new Promise((r) => { let n = 0; const f = () => (++n > 5 ? r() : requestAnimationFrame(f)); requestAnimationFrame(f); }); return true;`);

/** What the X server shows of a rectangle of the window: raw RGB bytes. */
async function grab(rect) {
  const { stdout } = await execFileAsync(process.env.TAVRO_X_GRAB, [windowId, ...[rect.x, rect.y, rect.width, rect.height].map(String)], {
    env: { ...process.env, DISPLAY: session.display },
    encoding: "buffer",
    maxBuffer: 64 * 1024 * 1024,
    timeout: 10_000,
  });
  // "P6\n<w> <h>\n255\n" then the pixels.
  let offset = 0;
  for (let lines = 0; lines < 3; offset++) if (stdout[offset] === 0x0a) lines++;
  return stdout.subarray(offset);
}

/** The spread of a picture's channel values: about 0 for a blank rectangle. */
function spread(pixels) {
  let low = 255;
  let high = 0;
  for (const value of pixels) {
    if (value < low) low = value;
    if (value > high) high = value;
  }
  return high - low;
}

function meanDifference(a, b) {
  let sum = 0;
  for (let i = 0; i < a.length; i++) sum += Math.abs(a[i] - b[i]);
  return sum / a.length;
}

/**
 * The wheel, over the list, down to its end: one notch at a time, each seen by the page and a
 * frame drawn before the next. Notches 20 ms apart on a loaded machine count for a fraction of
 * their distance in the engine's smooth scrolling (WebKitGTK 2.50 and 2.54 alike), so a fixed
 * number of quick bursts may stop short of the end.
 */
async function scrollListToEnd() {
  const list = await centreOf(".song-row:nth-child(3)");
  await xdotool("mousemove", "--window", windowId, String(list.x), String(list.y));
  await run.evalInPage(`(() => {
    if (!window.__notches) {
      window.__notches = { seen: 0 };
      document.addEventListener("wheel", () => window.__notches.seen++, { capture: true, passive: true });
    }
    return true;
  })()`);
  const atEnd = `(() => { const c = document.querySelector(".content-inner"); return c.scrollTop > 0 && c.scrollTop + c.clientHeight >= c.scrollHeight - 2; })()`;
  // About 30 notches reach the end; the position runs behind the notches while it glides.
  for (let i = 0; i < 100 && !(await run.evalInPage(atEnd)); i++) {
    const seen = await run.evalInPage(`window.__notches.seen`);
    await xdotool("click", "5");
    await run.waitInPage(`window.__notches.seen > ${seen}`, 10_000);
    await run.evalBody(`await new Promise((r) => requestAnimationFrame(r)); return true;`);
  }
  await run.waitInPage(atEnd, 10_000).catch(() => {});
  const where = await run.evalInPage(`(() => { const c = document.querySelector(".content-inner"); return [c.scrollTop, c.clientHeight, c.scrollHeight]; })()`);
  assert.ok(await run.evalInPage(atEnd), `the wheel scrolled the list to its end: ${where}`);
  await frames();
}

test("a view opened from the sidebar after a scrolled track list starts at its top, its top bar drawn", async () => {
  await realClick(".sidebar-item", "Zenék");
  await run.waitInPage(`document.querySelectorAll(".song-row").length === ${TRACKS.length}`);
  // The update check (against a closed test port) answers with a notice over the top bar; it
  // is dismissed first, so the pictures compare the top bar alone.
  const answered = `(() => { const n = document.querySelector(".updater-notice"); return n !== null && !n.textContent.includes("Frissítések keresése"); })()`;
  await run.waitInPage(answered, 30_000);
  await run.evalInPage(`(document.querySelector(".updater-notice-close").click(), true)`);
  await run.waitInPage(`document.querySelector(".updater-notice") === null`);
  await frames();
  // The top bar's search field, and its profile and add buttons, as drawn at the top.
  const boxOf = (selector) => run.evalBody(`
    const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { x: Math.floor(r.left), y: Math.floor(r.top), width: Math.ceil(r.width), height: Math.ceil(r.height) };`);
  const parts = { search: await boxOf(".search-box-wrap"), actions: await boxOf(".top-bar-actions") };
  const drawn = { search: await grab(parts.search), actions: await grab(parts.actions) };
  // Their placeholder text and buttons on the dark bar; a window left black would compare equal.
  for (const part of ["search", "actions"]) assert.ok(spread(drawn[part]) > 60, `the top bar's ${part} drawn at the top (spread ${spread(drawn[part])})`);

  // Sidebar entry and the title its view shows.
  for (const [entry, view] of [["Kedvencek", "Kedvencek"], ["Felfedezés", "Kezdőlap"]]) {
    await realClick(".sidebar-item", "Zenék");
    await run.waitInPage(`document.querySelector(".top-bar-title h1")?.textContent === "Zenék"`);
    await scrollListToEnd();
    await realClick(".sidebar-item", entry);
    await run.waitInPage(`document.querySelector(".top-bar-title h1")?.textContent === ${JSON.stringify(view)}`);
    await frames();
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await run.evalInPage(`document.querySelector(".content-inner").scrollTop`), 0, `${view} starts at its top`);
    // The home view has no search field.
    for (const part of view === "Kezdőlap" ? ["actions"] : ["search", "actions"]) {
      const difference = meanDifference(drawn[part], await grab(parts[part]));
      assert.ok(difference < 6, `${view}: the top bar's ${part} look as drawn before (mean difference ${difference.toFixed(1)} of 255)`);
    }
  }

  // And back to the track list: also from its top.
  await realClick(".sidebar-item", "Zenék");
  await run.waitInPage(`document.querySelector(".top-bar-title h1")?.textContent === "Zenék"`);
  assert.equal(await run.evalInPage(`document.querySelector(".content-inner").scrollTop`), 0);
});

test("dragging a playlist row by its handle with the real pointer selects no text, and leaves none selected", async () => {
  // A playlist of five tracks, made through the page's own controls.
  await click(run, ".sidebar-add-playlist");
  await run.waitInPage(`!!document.querySelector(".playlist-card")`);
  await click(run, ".playlist-card");
  await run.waitInPage(`!!document.querySelector(".playlist-header")`);
  await click(run, ".top-bar-actions .btn-primary");
  await run.waitInPage(`document.querySelectorAll(".modal .song-row").length === ${TRACKS.length}`);
  await run.evalBody(`[...document.querySelectorAll(".modal .song-row")].slice(0, 5).forEach((row) => row.click()); return true;`);
  await click(run, ".modal-actions .btn", "Kész");
  await run.waitInPage(`document.querySelectorAll(".content-inner .song-row").length === 5`);
  const ids = await run.evalInPage(`JSON.parse(localStorage.getItem("zarvik_playlists"))[0].songIds`);
  assert.equal(ids.length, 5);
  await frames();

  const from = await centreOf(".content-inner .song-row .drag-handle");
  const to = await centreOf(".content-inner .song-row:nth-child(4) .song-title");
  await xdotool("mousemove", "--window", windowId, String(from.x), String(from.y));
  await run.evalInPage("1");
  await xdotool("mousedown", "1");
  for (let step = 1; step <= 12; step++) {
    const y = Math.round(from.y + ((to.y - from.y) * step) / 12);
    const x = Math.round(from.x + ((to.x - from.x) * step) / 12);
    await xdotool("mousemove", "--window", windowId, String(x), String(y));
  }
  await frames();
  const during = await run.evalInPage(`document.getSelection().toString()`);
  await xdotool("mouseup", "1");
  await frames();
  const afterDrop = await run.evalInPage(`document.getSelection().toString()`);
  assert.equal(during, "", "no text is selected while dragging");
  assert.equal(afterDrop, "", "no highlight stays after the drop");
  const order = await run.evalInPage(`JSON.parse(localStorage.getItem("zarvik_playlists"))[0].songIds`);
  assert.notDeepEqual(order, ids, "the drag moved the row");
});

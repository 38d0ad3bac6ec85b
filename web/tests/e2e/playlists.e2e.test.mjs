// Playlists in the real built page, in Chromium, against the real backend:
// creating, renaming, a cover from the native dialog (answered by the bridge
// double), adding tracks, reordering with real mouse drags, playing and
// deleting; all of it read back from local storage after reloads.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startEnvironment } from "./support/harness.mjs";
import { insertSongs, silentWav, uploadAudio, userClient } from "./support/seed.mjs";
import { signInThroughPage } from "./support/sign-in.mjs";
import { LOCAL_FILE_BASE } from "../bridge/index.mjs";

const BUCKET = "Zarvik-music";
const PASSWORD = "secret-pw";
const USER = "Lili";
const TITLES = ["Egy", "Kettő", "Három", "Négy"];
const COVER_PATH = "/home/lili/Képek/borító #1.png";

const signIn = (page) => signInThroughPage(page, USER, PASSWORD);

const storedPlaylists = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("zarvik_playlists")));
const texts = (page, selector) => page.$$eval(selector, (els) => els.map((el) => el.textContent));
const rowTitles = (page) => texts(page, ".content-inner .song-list .song-title");

async function waitForText(page, selector, text) {
  await page.waitForFunction(([s, t]) => document.querySelector(s)?.textContent === t, [selector, text]);
}

async function waitForRows(page, titles) {
  await page.waitForFunction(
    (want) => JSON.stringify([...document.querySelectorAll(".content-inner .song-list .song-title")].map((e) => e.textContent)) === want,
    JSON.stringify(titles),
  );
}

/** Presses a row's handle and drags it to a point relative to another row's box, in steps. */
async function dragRow(page, title, toTitle, where) {
  const handle = page.locator(".content-inner .song-row", { hasText: title }).locator(".drag-handle");
  const from = await handle.boundingBox();
  const target = await page.locator(".content-inner .song-row", { hasText: toTitle }).boundingBox();
  const y = where === "below" ? target.y + target.height * 0.75 : target.y + target.height * 0.25;
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  assert.equal(await page.locator(".song-row.dragging .song-title").textContent(), title);
  await page.mouse.move(from.x + from.width / 2, y, { steps: 12 });
  // Let the last frame step run before the release.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.equal(await selectedText(page), "", "the drag selects no text on its way over the rows");
  await page.mouse.up();
  assert.equal(await page.locator(".song-row.dragging").count(), 0);
  assert.equal(await selectedText(page), "", "no highlight stays after the drop");
}

const selectedText = (page) => page.evaluate(() => document.getSelection()?.toString() ?? "");

async function openPlaylistFromSidebar(page, name) {
  await page.click(`.sidebar-playlist-item:has-text("${name}")`);
  await page.waitForSelector(".playlist-header");
}

describe("playlists in the browser", { timeout: 300_000 }, () => {
  let env;
  let page;
  let errors;
  let songs;
  const byTitle = (t) => songs.find((s) => s.title === t);

  before(async () => {
    env = await startEnvironment();
    const lili = await userClient(env.backend, USER, PASSWORD);
    const audio = await uploadAudio(lili, BUCKET, "audio/playlists-e2e.wav", silentWav(30));
    const rows = TITLES.map((title, i) => ({ title, artist: `Előadó ${i + 1}`, file_url: audio }));
    songs = (await insertSongs(lili, USER, rows)).map((r) => (Array.isArray(r) ? r[0] : r));
    ({ page, errors } = await env.newProfile());
    await signIn(page);
    await page.waitForSelector(".player-bar .song-title:has-text('Egy')");
  });
  after(async () => {
    await env?.stop();
  });

  it("creates playlists from the sidebar and from the top bar; each is the grid's last card", async () => {
    await page.click(".sidebar-add-playlist");
    await waitForText(page, ".top-bar-title h1", "Playlists");
    assert.deepEqual(await texts(page, ".playlist-card .playlist-name"), ["Playlist"]);
    await page.click(".top-bar-actions button:has-text('+ Add Playlist')");
    await page.waitForFunction(() => document.querySelectorAll(".playlist-card").length === 2);
    assert.deepEqual(await texts(page, ".playlist-card .playlist-count"), ["0 zene", "0 zene"]);
    assert.deepEqual(await texts(page, ".sidebar-playlist-item"), ["Playlist", "Playlist"]);
    const stored = await storedPlaylists(page);
    assert.equal(stored.length, 2);
    assert.notEqual(stored[0].id, stored[1].id);
    for (const p of stored) assert.deepEqual(Object.keys(p), ["id", "name", "cover", "songIds"]);
  });

  it("renames the open playlist: Enter stores the trimmed name, Escape keeps it", async () => {
    await page.click(".playlist-card >> nth=0");
    await page.waitForSelector(".playlist-header");
    assert.equal(await page.textContent(".top-bar-title h1"), "");
    await page.click(".playlist-header-name-box");
    const input = page.locator(".playlist-header-name-input");
    assert.equal(await input.evaluate((el) => el === document.activeElement), true);
    await input.fill("  Esti séta  ");
    await input.press("Enter");
    await waitForText(page, ".playlist-header-name-text", "Esti séta");
    await page.click(".playlist-header-name-box");
    await page.locator(".playlist-header-name-input").fill("Elvetve");
    await page.locator(".playlist-header-name-input").press("Escape");
    await waitForText(page, ".playlist-header-name-text", "Esti séta");
    assert.equal(await page.textContent(".sidebar-playlist-item.active"), "Esti séta");
    assert.deepEqual((await storedPlaylists(page)).map((p) => p.name), ["Esti séta", "Playlist"]);
  });

  it("takes a cover from the native dialog and shows it through the local-file URL", async () => {
    env.bridge.clear();
    env.bridge.answer("plugin:dialog|open", COVER_PATH);
    await page.click(".playlist-header-cover");
    const url = LOCAL_FILE_BASE + encodeURIComponent(COVER_PATH);
    await page.waitForFunction((u) => document.querySelector(".playlist-header-cover img")?.getAttribute("src") === u, url);
    assert.deepEqual(env.bridge.callsOf("plugin:dialog|open"), [
      { options: { multiple: false, filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "gif"] }] } },
    ]);
    assert.equal((await storedPlaylists(page))[0].cover, url);
    // A cancelled dialog changes nothing.
    env.bridge.answer("plugin:dialog|open", null);
    await page.click(".playlist-header-cover");
    while (env.bridge.callsOf("plugin:dialog|open").length < 2) await new Promise((r) => setTimeout(r, 20));
    // One more round trip through the page, after the answer has been handled.
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.equal(await page.getAttribute(".playlist-header-cover img", "src"), url);
    assert.equal((await storedPlaylists(page))[0].cover, url);
  });

  it("adds tracks through the dialog, which stays open and marks them at once", async () => {
    await page.click(".top-bar-actions button:has-text('+ Zene hozzáadása a listához')");
    await page.waitForSelector(".modal .modal-title:has-text('Zene hozzáadása a listához')");
    const dialogRow = (t) => page.locator(".modal .song-row", { hasText: t });
    for (const t of ["Négy", "Egy", "Három"]) await dialogRow(t).click();
    await dialogRow("Egy").click();
    const marks = await page.$$eval(".modal .song-row", (rows) => rows.map((r) => r.lastElementChild.textContent));
    assert.deepEqual(marks, ["✓", "+", "✓", "✓"]);
    await page.click(".modal-actions .btn:has-text('Kész')");
    assert.equal(await page.locator(".modal").count(), 0);
    await waitForRows(page, ["Négy", "Egy", "Három"]);
    assert.deepEqual((await storedPlaylists(page))[0].songIds, ["Négy", "Egy", "Három"].map((t) => byTitle(t).id));
  });

  it("reorders by real mouse drags and stores every step's order", async () => {
    await dragRow(page, "Négy", "Három", "below");
    await waitForRows(page, ["Egy", "Három", "Négy"]);
    await dragRow(page, "Három", "Egy", "above");
    await waitForRows(page, ["Három", "Egy", "Négy"]);
    assert.deepEqual((await storedPlaylists(page))[0].songIds, ["Három", "Egy", "Négy"].map((t) => byTitle(t).id));
    // A press and release on the handle without moving changes nothing.
    const before = await page.evaluate(() => localStorage.getItem("zarvik_playlists"));
    const handle = await page.locator(".content-inner .song-row", { hasText: "Egy" }).locator(".drag-handle").boundingBox();
    await page.mouse.move(handle.x + 2, handle.y + 2);
    await page.mouse.down();
    await page.mouse.up();
    await waitForRows(page, ["Három", "Egy", "Négy"]);
    assert.equal(await page.evaluate(() => localStorage.getItem("zarvik_playlists")), before);
  });

  it("plays the playlist from its card in the playlist's order, and from a row", async () => {
    await page.click(".top-bar-actions button:has-text('← Vissza')");
    await page.waitForSelector(".playlist-grid");
    await page.click(".playlist-card >> nth=0 >> .playlist-play-overlay");
    await waitForText(page, ".player-bar .song-title", "Három");
    await waitForText(page, ".next-card .next-title", "Egy");
    assert.equal(await page.textContent(".top-bar-title h1"), "Playlists");
    await page.click(".player-bar button[title='Következő']");
    await waitForText(page, ".player-bar .song-title", "Egy");
    await waitForText(page, ".next-card .next-title", "Négy");
    await page.click(".player-bar button[title='Következő']");
    await waitForText(page, ".player-bar .song-title", "Négy");
    await waitForText(page, ".next-card .next-title", "Három");
    await page.waitForFunction(() => !document.querySelector("audio")?.paused);

    // An empty playlist's card starts nothing.
    await page.click(".playlist-card >> nth=1 >> .playlist-play-overlay");
    await waitForText(page, ".player-bar .song-title", "Négy");

    await openPlaylistFromSidebar(page, "Esti séta");
    await page.click(".content-inner .song-row:has-text('Egy')");
    await waitForText(page, ".player-bar .song-title", "Egy");
    await waitForText(page, ".next-card .next-title", "Négy");
    assert.equal(await page.textContent(".content-inner .song-row.active .song-title"), "Egy");
  });

  it("keeps names, cover, tracks and order after a reload", async () => {
    await page.reload();
    await page.waitForSelector(".app");
    assert.deepEqual(await texts(page, ".sidebar-playlist-item"), ["Esti séta", "Playlist"]);
    await openPlaylistFromSidebar(page, "Esti séta");
    await waitForRows(page, ["Három", "Egy", "Négy"]);
    assert.equal(await page.getAttribute(".playlist-header-cover img", "src"), LOCAL_FILE_BASE + encodeURIComponent(COVER_PATH));
    await page.click(".top-bar-actions button:has-text('← Vissza')");
    assert.deepEqual(await texts(page, ".playlist-card .playlist-count"), ["3 zene", "0 zene"]);
  });

  it("deletes a playlist from its card at once, also after a reload", async () => {
    await page.click(".playlist-card >> nth=0 >> [title='Playlist törlése']");
    await page.waitForFunction(() => document.querySelectorAll(".playlist-card").length === 1);
    assert.equal(await page.textContent(".top-bar-title h1"), "Playlists");
    assert.deepEqual(await texts(page, ".sidebar-playlist-item"), ["Playlist"]);
    await page.click(".playlist-card >> nth=0 >> [title='Playlist törlése']");
    await waitForText(page, ".playlist-grid > p", "Még nincs playlisted. Hozz létre egyet a + gombbal.");
    await page.reload();
    await page.waitForSelector(".app");
    assert.equal(await page.locator(".sidebar-playlist-item").count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem("zarvik_playlists")), "[]");
    assert.deepEqual(errors, []);
  });
});

// Playback in the real built page, in Chromium, against the real backend:
// tracks stream from the backend's public storage; the bridge double
// stands in for the native side (now-playing calls, media buttons).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startEnvironment } from "./support/harness.mjs";
import { insertSongs, toneWav, uploadAudio, userClient } from "./support/seed.mjs";
import { signInThroughPage } from "./support/sign-in.mjs";
import { PNG_1X1 } from "./fixtures/tagged-audio.mjs";

const BUCKET = "Zarvik-music";
const PASSWORD = "secret-pw";
const USER = "Pia";

/** A quiet tone, so each fixture has its own length. */
const quietTone = (seconds, frequency) => toneWav({ seconds, frequency, amplitude: 2000 });

const PNG = PNG_1X1;

// Titles in upload order; lengths in seconds tell the elements apart.
const TRACKS = [
  { title: "Egy", artist: "Anna", seconds: 9 },
  { title: "Kettő", artist: "", seconds: 8 },
  { title: "Három", artist: "Béla", seconds: 7 },
  { title: "Négy", artist: "Csilla", seconds: 10 },
];

const signIn = (page) => signInThroughPage(page, USER, PASSWORD);

async function openView(page, name) {
  await page.click(`.sidebar-menu .sidebar-item:has-text("${name}")`);
}

const barTitle = (page) => page.textContent(".player-bar .song-title");

async function waitForBarTitle(page, title) {
  await page.waitForFunction((t) => document.querySelector(".player-bar .song-title")?.textContent === t, title);
}

async function waitForNext(page, title) {
  await page.waitForFunction((t) => document.querySelector(".next-card .next-title")?.textContent === t, title);
}

/** Waits until the one audio element plays the given track and its time runs. */
async function waitPlaying(page, fileUrl) {
  await waitPlayingRaw(page, fileUrl).catch(async (error) => {
    throw new Error(`${error.message}; want ${fileUrl}; audio: ${JSON.stringify(await audioState(page))}`);
  });
}

async function waitPlayingRaw(page, fileUrl) {
  await page.waitForFunction(
    (src) => {
      const els = document.querySelectorAll("audio");
      const a = els[0];
      return els.length === 1 && a.src === src && !a.paused && a.currentTime > 0.1;
    },
    fileUrl,
  );
}

function audioState(page) {
  return page.evaluate(() => {
    const els = document.querySelectorAll("audio");
    const a = els[0];
    return a
      ? { count: els.length, src: a.src, paused: a.paused, time: a.currentTime, volume: a.volume, ended: a.ended }
      : { count: 0 };
  });
}

async function waitForCall(bridge, command, match, timeout = 10_000) {
  const end = Date.now() + timeout;
  for (;;) {
    const found = bridge.callsOf(command).find(match);
    if (found) return found;
    if (Date.now() > end) throw new Error(`no ${command} call matched; seen: ${JSON.stringify(bridge.callsOf(command))}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const playIcon = (page) => page.$eval(".player-bar .play-btn svg", (svg) => svg.querySelectorAll("rect").length === 0);

describe("player in the browser", { timeout: 300_000 }, () => {
  let env;
  let page;
  let errors;
  let songs;

  before(async () => {
    env = await startEnvironment();
    const pia = await userClient(env.backend, USER, PASSWORD);
    const cover = await uploadAudio(pia, BUCKET, "covers/player-e2e.png", PNG, "image/png");
    const rows = [];
    for (const [i, t] of TRACKS.entries()) {
      const url = await uploadAudio(pia, BUCKET, `audio/player-e2e-${i}.wav`, quietTone(t.seconds, 220 + 110 * i));
      rows.push({ title: t.title, artist: t.artist, file_url: url, cover_url: i === 0 ? cover : "" });
    }
    // The client's single-row answer; some backends hand back a one-row array.
    songs = (await insertSongs(pia, USER, rows)).map((r) => (Array.isArray(r) ? r[0] : r));
    ({ page, errors } = await env.newProfile());
    await signIn(page);
  });
  after(async () => {
    await env?.stop();
  });

  it("after sign-in the oldest track is current and paused, reported once as not playing", async () => {
    await waitForBarTitle(page, "Egy");
    assert.equal(await page.textContent(".player-bar .song-artist"), "Anna");
    assert.equal(await page.getAttribute(".player-bar .cover img", "src"), songs[0].cover_url);
    await waitForCall(env.bridge, "update_now_playing", (a) => a.title === "Egy");
    await waitForCall(env.bridge, "update_discord_presence", (a) => a.title === "Egy");
    assert.deepEqual(env.bridge.callsOf("update_now_playing"), [{ title: "Egy", artist: "Anna", isPlaying: false }]);
    assert.deepEqual(env.bridge.callsOf("update_discord_presence"), [
      { title: "Egy", artist: "Anna", cover: songs[0].cover_url, isPlaying: false },
    ]);
    const state = await audioState(page);
    assert.equal(state.count, 1);
    assert.equal(state.src, songs[0].file_url);
    assert.equal(state.paused, true);
    assert.ok(await playIcon(page));
    await waitForNext(page, "Kettő");
    // the element loaded the track's length from storage
    await page.waitForFunction(() => document.querySelectorAll(".player-bar .seek-time")[1]?.textContent === "0:09");
  });

  it("starts a track from the all-tracks view, and the bar, the element and the native side follow", async () => {
    env.bridge.clear();
    await openView(page, "Zenék");
    await page.click(".song-row:has-text('Kettő') .row-play-btn");
    await waitForBarTitle(page, "Kettő");
    await waitPlaying(page, songs[1].file_url);
    assert.equal(await playIcon(page), false);
    await waitForCall(env.bridge, "update_discord_presence", (a) => a.title === "Kettő");
    assert.deepEqual(env.bridge.callsOf("update_now_playing"), [{ title: "Kettő", artist: "", isPlaying: true }]);
    assert.deepEqual(env.bridge.callsOf("update_discord_presence"), [{ title: "Kettő", artist: "", cover: "", isPlaying: true }]);
    assert.equal(await page.textContent(".player-bar .cover"), "🎵");
    // the left time follows the element
    await page.waitForFunction(() => document.querySelector(".player-bar .seek-time")?.textContent === "0:01");

    // Starting the current, playing track again neither restarts it nor reports it.
    const before = await audioState(page);
    await page.click(".song-row:has-text('Kettő')");
    await new Promise((r) => setTimeout(r, 300));
    const again = await audioState(page);
    assert.equal(again.paused, false);
    assert.ok(again.time >= before.time, `no restart: ${before.time} -> ${again.time}`);
    assert.equal(env.bridge.callsOf("update_now_playing").length, 1);
  });

  it("pauses and resumes with the play button, where it stopped", async () => {
    env.bridge.clear();
    await page.click(".player-bar .play-btn");
    await page.waitForFunction(() => document.querySelector("audio").paused);
    const stopped = (await audioState(page)).time;
    await waitForCall(env.bridge, "update_now_playing", (a) => a.isPlaying === false);
    assert.ok(await playIcon(page));
    await page.click(".player-bar .play-btn");
    await waitPlaying(page, songs[1].file_url);
    assert.ok((await audioState(page)).time >= stopped);
    await waitForCall(env.bridge, "update_now_playing", (a) => a.isPlaying === true);
    assert.deepEqual(
      env.bridge.callsOf("update_now_playing").map((a) => a.isPlaying),
      [false, true],
    );
  });

  it("seeks and sets the volume from the bar", async () => {
    await page.locator(".player-bar .seek-bar input.slider").fill("3.5");
    const t = (await audioState(page)).time;
    assert.ok(t >= 3.4 && t < 4.6, `seeked to ${t}`);
    await page.locator(".player-bar .volume-control input.slider").fill("0.25");
    assert.equal((await audioState(page)).volume, 0.25);
    assert.equal(await page.textContent(".player-bar .volume-pct"), "25%");
    await page.locator(".player-bar .volume-control input.slider").fill("0");
    assert.equal((await audioState(page)).volume, 0);
    assert.equal(await page.textContent(".player-bar .volume-pct"), "0%");
    await page.locator(".player-bar .volume-control input.slider").fill("0.5");
  });

  it("plays on to the next track at the end in order, and skips both ways with wrapping", async () => {
    await page.locator(".player-bar .seek-bar input.slider").fill("7.5");
    await waitForBarTitle(page, "Három");
    await waitPlaying(page, songs[2].file_url);
    await page.locator(".player-bar .seek-bar input.slider").fill("6.5");
    await waitForBarTitle(page, "Négy");
    await waitPlaying(page, songs[3].file_url);
    await waitForNext(page, "Egy");
    await page.click(".player-bar button[title='Következő']");
    await waitForBarTitle(page, "Egy");
    await page.click(".player-bar button[title='Előző']");
    await waitForBarTitle(page, "Négy");
    await waitPlaying(page, songs[3].file_url);
    assert.equal((await audioState(page)).volume, 0.5);
  });

  it("stops at the end of the queue with repeat off, and replays a track in mode one", async () => {
    // Négy is the last track: with repeat off it ends and stays.
    env.bridge.clear();
    await page.locator(".player-bar .seek-bar input.slider").fill("9.5");
    await waitForCall(env.bridge, "update_now_playing", (a) => a.title === "Négy" && a.isPlaying === false);
    assert.equal(await barTitle(page), "Négy");
    assert.ok(await playIcon(page));

    const repeat = page.locator(".player-bar .player-buttons button").nth(4);
    await repeat.click();
    assert.equal(await repeat.getAttribute("title"), "Összes ismétlése");
    await repeat.click();
    assert.equal(await repeat.getAttribute("title"), "Adott zene ismétlése");
    assert.match(await repeat.getAttribute("class"), /active/);

    // Mode one: the track ends and starts over on the same element.
    await openView(page, "Zenék");
    await page.click(".song-row:has-text('Három')");
    await waitPlaying(page, songs[2].file_url);
    await waitForCall(env.bridge, "update_now_playing", (a) => a.title === "Három" && a.isPlaying);
    env.bridge.clear();
    await page.evaluate(() => {
      const a = document.querySelector("audio");
      window.__endedSeen = 0;
      a.addEventListener("ended", () => window.__endedSeen++);
      window.__sameElement = a;
    });
    await page.locator(".player-bar .seek-bar input.slider").fill("6.5");
    await page.waitForFunction(() => window.__endedSeen >= 1, null, { timeout: 10_000 });
    await page.waitForFunction(() => {
      const a = document.querySelector("audio");
      return a === window.__sameElement && !a.paused && a.currentTime > 0.05 && a.currentTime < 1.4;
    });
    assert.equal(await barTitle(page), "Három");
    assert.equal(env.bridge.callsOf("update_now_playing").length, 0);

    await repeat.click();
    assert.equal(await repeat.getAttribute("title"), "Ismétlés kikapcsolva");
    assert.doesNotMatch(await repeat.getAttribute("class"), /active/);
  });

  it("in shuffle the next card names the pre-drawn track and both skip buttons play it", async () => {
    const shuffle = page.locator(".player-bar button[title='Keverés']");
    await shuffle.click();
    assert.match(await shuffle.getAttribute("class"), /active/);
    for (const button of ["Következő", "Előző", "Következő"]) {
      const current = await barTitle(page);
      const next = await page.textContent(".next-card .next-title");
      assert.notEqual(next, current);
      await page.click(`.player-bar button[title='${button}']`);
      await waitForBarTitle(page, next);
    }
    await shuffle.click();
    assert.doesNotMatch(await shuffle.getAttribute("class"), /active/);
    const titles = TRACKS.map((t) => t.title);
    const at = titles.indexOf(await barTitle(page));
    await waitForNext(page, titles[(at + 1) % titles.length]);
  });

  it("follows the media buttons with the state of the moment", async () => {
    await openView(page, "Zenék");
    await page.click(".song-row:has-text('Egy')");
    await waitPlaying(page, songs[0].file_url);
    await waitForCall(env.bridge, "update_discord_presence", (a) => a.title === "Egy" && a.isPlaying);
    env.bridge.clear();
    assert.equal(await env.bridge.emit("media-next", null, page), 1);
    await waitForBarTitle(page, "Kettő");
    await waitPlaying(page, songs[1].file_url);
    await env.bridge.emit("media-toggle-play", null, page);
    await page.waitForFunction(() => document.querySelector("audio").paused);
    await env.bridge.emit("media-toggle-play", null, page);
    await waitPlaying(page, songs[1].file_url);
    await env.bridge.emit("media-previous", null, page);
    await waitForBarTitle(page, "Egy");
    await env.bridge.emit("media-previous", null, page);
    await waitForBarTitle(page, "Négy");
    await waitForCall(env.bridge, "update_now_playing", (a) => a.title === "Négy" && a.isPlaying);
    assert.deepEqual(
      env.bridge.callsOf("update_now_playing").map((a) => [a.title, a.isPlaying]),
      [
        ["Kettő", true],
        ["Kettő", false],
        ["Kettő", true],
        ["Egy", true],
        ["Négy", true],
      ],
    );
    // one subscription per event for the page's whole life
    for (const event of ["media-toggle-play", "media-next", "media-previous"]) {
      assert.equal(env.bridge.targetsOf(event).length, 1, event);
    }
  });

  it("starts from a home card, a home row and the favourites view with its own queue", async () => {
    await openView(page, "Felfedezés");
    await page.click(".featured-card:has-text('Három')");
    await waitForBarTitle(page, "Három");
    await page.click(".home-track-row:has-text('Kettő')");
    await waitForBarTitle(page, "Kettő");
    await waitPlaying(page, songs[1].file_url);
    await waitForNext(page, "Három");

    await openView(page, "Zenék");
    await page.click(".song-row:has-text('Egy') .fav-btn");
    await page.click(".song-row:has-text('Négy') .fav-btn");
    await openView(page, "Kedvencek");
    await page.click(".song-row:has-text('Négy')");
    await waitForBarTitle(page, "Négy");
    await waitForNext(page, "Egy");
    await page.click(".player-bar button[title='Következő']");
    await waitForBarTitle(page, "Egy");
    await waitForNext(page, "Négy");
    await waitPlaying(page, songs[0].file_url);
  });

  it("a track whose file cannot load clears the playing flag", async () => {
    const pia = await userClient(env.backend, USER, PASSWORD);
    const missing = `${songs[0].file_url.replace(/[^/]+$/, "")}does-not-exist.wav`;
    await insertSongs(pia, USER, [{ title: "Hiányzó", artist: "Senki", file_url: missing }]);
    await page.reload();
    await page.waitForSelector(".app");
    await openView(page, "Zenék");
    env.bridge.clear();
    await page.click(".song-row:has-text('Hiányzó')");
    await waitForCall(env.bridge, "update_now_playing", (a) => a.title === "Hiányzó" && a.isPlaying === false);
    assert.ok(await playIcon(page));
  });

  it("raised no script errors on the way", () => {
    assert.deepEqual(errors.map(String), []);
  });
});

// Tracks that cannot play, in the real built page, in Chromium, against the real backend: a
// stored file that is not audio, and a backend that has stopped. The player says so in place
// of the artist, shows the play icon, and keeps none of the previous track's times. An upload
// of bytes that the tag reader recognises as no audio format is refused with a message.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startEnvironment } from "./support/harness.mjs";
import { insertSongs, toneWav, uploadAudio, userClient } from "./support/seed.mjs";
import { signInThroughPage } from "./support/sign-in.mjs";

const BUCKET = "Zarvik-music";
const PASSWORD = "secret-pw";
const USER = "Gábor";
const FAILED = "Ezt a zenét nem sikerült lejátszani.";
const NOT_AUDIO = "Ez a fájl nem hangfájl, ezért nem tölthető fel. Válassz MP3, WAV, FLAC vagy OGG fájlt.";

const barTexts = (page) =>
  page.evaluate(() => ({
    artist: document.querySelector(".player-bar .song-artist")?.textContent,
    times: [...document.querySelectorAll(".player-bar .seek-time")].map((e) => e.textContent),
    playIcon: document.querySelector(".player-bar .play-btn svg")?.querySelectorAll("rect").length === 0,
  }));

describe("tracks that cannot play", { timeout: 300_000 }, () => {
  let env;
  let page;

  before(async () => {
    env = await startEnvironment();
    const gabor = await userClient(env.backend, USER, PASSWORD);
    const good = await uploadAudio(gabor, BUCKET, "audio/unplayable-good.wav", toneWav({ seconds: 30, frequency: 330, amplitude: 1500 }));
    const text = new TextEncoder().encode("ez csak szöveg, nem zene\n".repeat(200));
    const bad = await uploadAudio(gabor, BUCKET, "audio/unplayable-bad.wav", text);
    await insertSongs(gabor, USER, [
      { title: "Jó", artist: "Hangos", file_url: good },
      { title: "Rossz", artist: "Néma", file_url: bad },
      { title: "Harmadik", artist: "Hangos", file_url: good.replace("unplayable-good", "unplayable-missing") },
    ]);
    ({ page } = await env.newProfile());
    await signInThroughPage(page, USER, PASSWORD);
    await page.waitForSelector(".player-bar .song-title");
    await page.click(".sidebar-item:has-text('Zenék')");
  });
  after(async () => {
    await env?.stop();
  });

  it("a stored file that is not audio: the bar says it could not be played, paused, without the previous track's times", async () => {
    await page.click(".song-row:has-text('Jó') .row-play-btn");
    await page.waitForFunction(() => document.querySelectorAll(".player-bar .seek-time")[0]?.textContent === "0:01");
    assert.equal((await barTexts(page)).times[1], "0:30");
    await page.click(".song-row:has-text('Rossz') .row-play-btn");
    await page.waitForFunction((text) => document.querySelector(".player-bar .song-artist")?.textContent === text, FAILED);
    assert.deepEqual(await barTexts(page), { artist: FAILED, times: ["0:00", "0:00"], playIcon: true });
    assert.equal(await page.textContent(".player-bar .song-title"), "Rossz");
    // Another track is a fresh start: its artist is back and it plays.
    await page.click(".song-row:has-text('Jó') .row-play-btn");
    await page.waitForFunction(() => document.querySelectorAll(".player-bar .seek-time")[0]?.textContent === "0:01");
    assert.equal((await barTexts(page)).artist, "Hangos");
  });

  it("with the backend stopped, a track that was not loaded yet says the same", async () => {
    await env.backend.stop();
    await page.click(".song-row:has-text('Harmadik') .row-play-btn");
    await page.waitForFunction((text) => document.querySelector(".player-bar .song-artist")?.textContent === text, FAILED);
    assert.deepEqual(await barTexts(page), { artist: FAILED, times: ["0:00", "0:00"], playIcon: true });
  });

  it("an upload of bytes that are not audio is refused at the pick, with a message, and nothing goes up", async () => {
    const path = "/home/gabor/Zene/jegyzet.mp3";
    env.bridge.answer("plugin:dialog|open", path);
    env.bridge.answer("plugin:fs|read_file", ({ path: p }) => (p === path ? new TextEncoder().encode("nem zene\n".repeat(100)) : new Error("forbidden path")));
    await page.click(".top-bar-actions .btn-primary:has-text('+ Zene hozzáadása')");
    await page.click(".modal .btn-file-pick");
    await page.waitForSelector(".modal .login-error");
    assert.equal(await page.textContent(".modal .login-error"), NOT_AUDIO);
    assert.equal(await page.textContent(".modal .file-pick-label"), "Fájl(ok) kiválasztása — akár egyszerre több is");
    await page.click(".modal .modal-actions .btn-primary");
    assert.equal(await page.textContent(".modal .login-error"), "Válassz zenefájlt és adj meg címet.");
  });
});

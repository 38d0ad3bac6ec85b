// The profile dialog, the appearance settings and docked mode in the real
// built page, in Chromium, against the real backend; the bridge double
// answers the native file dialogs.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startEnvironment } from "./support/harness.mjs";
import { insertSongs, toneWav, uploadAudio, userClient } from "./support/seed.mjs";
import { signInThroughPage } from "./support/sign-in.mjs";
import { PNG_1X1 } from "./fixtures/tagged-audio.mjs";
import { LOCAL_FILE_BASE } from "../bridge/index.mjs";

const BUCKET = "Zarvik-music";
const PASSWORD = "secret-pw";
const OWNER = "Vera";
const OTHER = "Bence";
const localFileUrl = (path) => LOCAL_FILE_BASE + encodeURIComponent(path);

const PNG = PNG_1X1;

const TRACKS = [
  { title: "Hajnal", artist: "Anna", seconds: 20 },
  { title: "Dél", artist: "Béla", seconds: 20 },
  { title: "Alkony", artist: "Csilla", seconds: 20 },
];

const signIn = (page, name) => signInThroughPage(page, name, PASSWORD);

async function openProfile(page) {
  await page.click(".topbar-profile-btn");
  await page.waitForSelector(".profile-modal");
}

async function closeProfile(page) {
  await page.click(".profile-modal .modal-actions .btn");
  await page.waitForSelector(".profile-modal", { state: "detached" });
}

const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);

/** The one audio element plays this file and its time runs on from `after`. */
async function waitPlaying(page, fileUrl, after = 0) {
  await page.waitForFunction(
    ({ src, after }) => {
      const els = document.querySelectorAll("audio");
      return els.length === 1 && els[0].src === src && !els[0].paused && els[0].currentTime > after;
    },
    { src: fileUrl, after },
  );
}

async function backdropImage(page) {
  return page.$eval(".main-content > .bg-layer", (el) => getComputedStyle(el).backgroundImage);
}

describe("profile dialog and appearance in the browser", { timeout: 300_000 }, () => {
  let env;
  let page;
  let errors;
  let songs;

  before(async () => {
    env = await startEnvironment();
    const vera = await userClient(env.backend, OWNER, PASSWORD);
    await userClient(env.backend, OTHER, PASSWORD);
    const cover = await uploadAudio(vera, BUCKET, "covers/profile-e2e.png", PNG, "image/png");
    const rows = [];
    for (const [i, t] of TRACKS.entries()) {
      const url = await uploadAudio(vera, BUCKET, `audio/profile-e2e-${i}.wav`, toneWav({ seconds: t.seconds, frequency: 330, amplitude: 1500 }));
      rows.push({ title: t.title, artist: t.artist, file_url: url, cover_url: i === 0 ? cover : "" });
    }
    songs = (await insertSongs(vera, OWNER, rows)).map((r) => (Array.isArray(r) ? r[0] : r));
    ({ page, errors } = await env.newProfile());
    await signIn(page, OWNER);
    await page.waitForFunction(() => document.querySelector(".player-bar .song-title")?.textContent === "Hajnal");
  });
  after(async () => {
    await env?.stop();
  });

  it("opens from the top bar with the first-start defaults", async () => {
    await openProfile(page);
    assert.equal(await page.inputValue(".skin-picker input[type=color]"), "#7c5cff");
    assert.equal(await page.textContent(".profile-pic-placeholder"), "V");
    assert.equal(await page.textContent(".profile-name"), OWNER);
    assert.equal(await page.textContent(".profile-email"), OWNER);
    assert.equal(await page.$("button[title='Háttér eltávolítása']"), null);
    assert.equal(await page.locator(".profile-pic-actions .btn").count(), 1);
    assert.equal(await page.getAttribute(".shop-switch", "class"), "shop-switch");
  });

  it("sets a name with the editor and a picture through the native dialog", async () => {
    await page.click(".profile-name-edit");
    await page.fill(".profile-name-input", "  Vera Kovács ");
    await page.press(".profile-name-input", "Enter");
    assert.equal(await page.textContent(".profile-name"), "Vera Kovács");
    assert.equal(await page.textContent(".topbar-profile-name"), "Vera Kovács");
    assert.equal(await stored(page, "zarvik_profile_name"), "Vera Kovács");

    const picture = "/home/vera/Képek/profil (1).png";
    env.bridge.clear();
    env.bridge.answer("plugin:dialog|open", picture);
    await page.click(".profile-pic-actions .btn");
    await page.waitForSelector(".topbar-profile-avatar img");
    assert.equal(await page.getAttribute(".topbar-profile-avatar img", "src"), localFileUrl(picture));
    assert.equal(await page.getAttribute("img.profile-pic", "src"), localFileUrl(picture));
    assert.equal(await stored(page, "zarvik_profile_pic"), localFileUrl(picture));
    assert.equal(await stored(page, "zarvik_profile_name"), "Vera Kovács");
    assert.deepEqual(env.bridge.callsOf("plugin:dialog|open"), [
      { options: { multiple: false, filters: [{ name: "Profilkép", extensions: ["png", "jpg", "jpeg", "webp", "gif"] }] } },
    ]);
  });

  it("changes the accent colour, and the page's --accent follows", async () => {
    await page.locator(".skin-picker input[type=color]").fill("#ff0066");
    const accent = await page.$eval(".app", (el) => getComputedStyle(el).getPropertyValue("--accent").trim());
    assert.equal(accent, "#ff0066");
    assert.equal(await stored(page, "zarvik_accent_color"), "#ff0066");
    // The avatar and the top bar's primary button are filled with the colour the root carries.
    assert.equal(await page.$eval(".topbar-profile-avatar", (el) => getComputedStyle(el).backgroundColor), "rgb(255, 0, 102)");
    // The button eases into a new background.
    await page.waitForFunction(
      () => getComputedStyle(document.querySelector(".top-bar-actions .btn-primary")).backgroundColor === "rgb(255, 0, 102)",
      null,
      { timeout: 10_000 },
    );
  });

  it("sets an image and a video background and removes it, back to the track's cover", async () => {
    assert.match(await backdropImage(page), new RegExp(songs[0].cover_url.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")));

    // A folder with parentheses and an apostrophe must not end the CSS url() early.
    const image = "/home/vera/Háttér (régi)/it's.JPG";
    env.bridge.clear();
    env.bridge.answer("plugin:dialog|open", image);
    await page.click(".profile-bg-actions .btn");
    await page.waitForSelector("button[title='Háttér eltávolítása']");
    assert.equal(await backdropImage(page), `url("${localFileUrl(image)}")`);
    assert.equal(await stored(page, "zarvik_bg_image"), localFileUrl(image));
    assert.equal(await stored(page, "zarvik_bg_is_video"), "false");
    assert.deepEqual(env.bridge.callsOf("plugin:dialog|open")[0].options.filters, [
      { name: "Háttér", extensions: ["png", "jpg", "jpeg", "webp", "gif", "mp4", "webm", "mov"] },
    ]);

    const video = "/home/vera/loop.MP4";
    env.bridge.answer("plugin:dialog|open", video);
    await page.click(".profile-bg-actions .btn >> text=Kiválasztás");
    await page.waitForSelector(".main-content > video.bg-layer.bg-video");
    const v = await page.$eval("video.bg-video", (el) => ({ src: el.getAttribute("src"), loop: el.loop, muted: el.muted, autoplay: el.autoplay }));
    assert.deepEqual(v, { src: localFileUrl(video), loop: true, muted: true, autoplay: true });
    assert.equal(await stored(page, "zarvik_bg_is_video"), "true");

    // A cancelled dialog changes nothing.
    env.bridge.answer("plugin:dialog|open", null);
    await page.click(".profile-bg-actions .btn >> text=Kiválasztás");
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await stored(page, "zarvik_bg_image"), localFileUrl(video));

    await page.click("button[title='Háttér eltávolítása']");
    await page.waitForSelector("video.bg-video", { state: "detached" });
    assert.equal(await stored(page, "zarvik_bg_image"), null);
    assert.match(await backdropImage(page), /profile-e2e\.png/);
    await closeProfile(page);
  });

  it("switches docked mode on while a track plays; playback goes on and UP NEXT skips", async () => {
    await page.click(`.sidebar-menu .sidebar-item:has-text("Zenék")`);
    await page.click(".song-row:has-text('Hajnal') .row-play-btn");
    await waitPlaying(page, songs[0].file_url, 0.2);
    await page.evaluate(() => (window.__audioBefore = document.querySelector("audio")));

    await openProfile(page);
    await page.click(".shop-switch");
    await page.waitForSelector(".docked-player");
    assert.equal(await page.$(".player-bar"), null);
    assert.match(await page.getAttribute(".app", "class"), /app-docked/);
    assert.equal(await page.getAttribute(".shop-switch", "class"), "shop-switch on");
    assert.equal(await stored(page, "zarvik_docked_mode"), "true");
    const t = await page.evaluate(() => document.querySelector("audio").currentTime);
    await waitPlaying(page, songs[0].file_url, t + 0.2);
    assert.ok(await page.evaluate(() => document.querySelector("audio") === window.__audioBefore), "same audio element");
    await closeProfile(page);

    assert.equal(await page.textContent(".docked-player-title"), "Hajnal");
    assert.equal(await page.getAttribute(".docked-player-play-btn", "title"), "Szünet");
    assert.equal(await page.$eval(".docked-player-play-btn", (el) => el.style.background), "rgb(255, 0, 102)");
    assert.equal(await page.textContent(".docked-next .song-title"), "Dél");
    await page.click(".docked-next");
    await page.waitForFunction(() => document.querySelector(".docked-player-title")?.textContent === "Dél");
    await waitPlaying(page, songs[1].file_url, 0.1);
    assert.equal(await page.textContent(".docked-next .song-title"), "Alkony");
    assert.equal(await page.textContent(".next-card .next-title"), "Alkony");
  });

  it("closes docked mode from the docked player; the bar returns and playback goes on", async () => {
    await page.evaluate(() => (window.__audioBefore = document.querySelector("audio")));
    await page.click(".docked-player-close");
    await page.waitForSelector(".player-bar .song-title");
    assert.equal(await page.$(".docked-player"), null);
    assert.equal(await page.textContent(".player-bar .song-title"), "Dél");
    assert.doesNotMatch(await page.getAttribute(".app", "class"), /app-docked/);
    assert.equal(await stored(page, "zarvik_docked_mode"), "false");
    const t = await page.evaluate(() => document.querySelector("audio").currentTime);
    await waitPlaying(page, songs[1].file_url, t + 0.2);
    assert.ok(await page.evaluate(() => document.querySelector("audio") === window.__audioBefore), "same audio element");
  });

  it("signs out from the dialog; another user signs in with the machine's settings", async () => {
    await openProfile(page);
    await page.click(".shop-switch");
    await page.click(".profile-logout");
    await page.waitForSelector(".login-screen");
    assert.equal(await page.$(".app"), null);
    assert.equal(await page.$("audio"), null);

    await signIn(page, OTHER);
    assert.equal(await page.$(".profile-modal"), null);
    assert.equal(await page.textContent(".topbar-profile-name"), "Vera Kovács");
    assert.equal(await page.getAttribute(".topbar-profile-avatar img", "src"), localFileUrl("/home/vera/Képek/profil (1).png"));
    const accent = await page.$eval(".app", (el) => getComputedStyle(el).getPropertyValue("--accent").trim());
    assert.equal(accent, "#ff0066");
    // Vera's tracks are public: the library loads and docked mode is still on.
    await page.waitForSelector(".docked-player");
    assert.equal(await page.textContent(".docked-player-title"), "Hajnal");
    assert.equal(await page.$(".player-bar"), null);
    await openProfile(page);
    assert.equal(await page.textContent(".profile-email"), OTHER);
    assert.equal(await page.getAttribute(".shop-switch", "class"), "shop-switch on");
  });

  it("raised no script errors on the way", () => {
    assert.deepEqual(errors.map(String), []);
  });
});

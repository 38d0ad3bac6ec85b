// Every dialog at the window's minimum size (980x640) and at its start size (1280x800), in
// Chromium against the real backend: the dialog lies whole between the title bar and the
// player bar, which stack above it, its buttons can be reached and take the click, and its
// parts keep their sizes (the add-track dialog's cover preview stays 130 px high).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startEnvironment } from "./support/harness.mjs";
import { insertSongs, toneWav, uploadAudio, userClient } from "./support/seed.mjs";
import { signInThroughPage } from "./support/sign-in.mjs";
import { PNG_1X1, taggedWav } from "./fixtures/tagged-audio.mjs";

const BUCKET = "Zarvik-music";
const PASSWORD = "secret-pw";
const USER = "Dóra";
const SIZES = [
  { width: 980, height: 640 },
  { width: 1280, height: 800 },
];
const AUDIO_PATH = "/home/dora/Zene/Borítós dal.wav";

/** Where the dialog may lie: below the title bar, above the player bar. */
async function freeBand(page) {
  return page.evaluate(() => ({
    top: document.querySelector(".titlebar").getBoundingClientRect().bottom,
    bottom: document.querySelector(".player-bar")?.getBoundingClientRect().top ?? innerHeight,
    width: innerWidth,
  }));
}

async function assertWhole(page, selector, size) {
  // The entrance animation scales the card; measure it at rest.
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
  const band = await freeBand(page);
  const box = await page.$eval(selector, (el) => {
    const r = el.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
  });
  const where = `${selector} at ${size.width}x${size.height}: ${JSON.stringify(box)} in ${JSON.stringify(band)}`;
  assert.ok(box.top >= band.top && box.bottom <= band.bottom, `the dialog lies between the bars; ${where}`);
  assert.ok(box.left >= 0 && box.right <= band.width, `the dialog fits the width; ${where}`);
}

/** Scrolls the button into view inside its dialog and checks that a click there lands on it. */
async function assertReachable(page, selector) {
  const hit = await page.$eval(selector, (el) => {
    el.scrollIntoView({ block: "nearest" });
    const r = el.getBoundingClientRect();
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return el === top || el.contains(top);
  });
  assert.equal(hit, true, `${selector} is the topmost element under its own centre`);
}

/** A failed step may leave its dialog open; a click on the overlay's dimmed edge closes it. */
async function closeAnyDialog(page) {
  for (let i = 0; i < 3 && (await page.$(".modal-overlay")); i++) {
    await page.mouse.click(5, 60);
    await page.waitForTimeout(100);
  }
}

describe("dialogs at the minimum and the start size", { timeout: 300_000 }, () => {
  let env;
  let page;

  before(async () => {
    env = await startEnvironment();
    const dora = await userClient(env.backend, USER, PASSWORD);
    const url = await uploadAudio(dora, BUCKET, "audio/dialogs-e2e.wav", toneWav({ seconds: 5, frequency: 330, amplitude: 1500 }));
    await insertSongs(dora, USER, [{ title: "Első", artist: "Egy", file_url: url }]);
    ({ page } = await env.newProfile());
    await signInThroughPage(page, USER, PASSWORD);
    await page.waitForSelector(".player-bar .song-title");
    env.bridge.answer("plugin:dialog|open", AUDIO_PATH);
    const cover = { type: "image/png", bytes: PNG_1X1 };
    const wav = taggedWav({ seconds: 1, tags: { title: "Borítós", artist: "Festő", picture: cover } });
    env.bridge.answer("plugin:fs|read_file", ({ path }) => (path === AUDIO_PATH ? new Uint8Array(wav) : new Error("forbidden path")));
  });
  after(async () => {
    await env?.stop();
  });

  for (const size of SIZES) {
    it(`the profile dialog at ${size.width}x${size.height}: whole, and "Bezárás" closes it`, async () => {
      await closeAnyDialog(page);
      await page.setViewportSize(size);
      await page.click(".topbar-profile-btn");
      await page.waitForSelector(".profile-modal");
      await assertWhole(page, ".profile-modal", size);
      await assertReachable(page, ".profile-modal .profile-logout");
      await assertReachable(page, ".profile-modal .modal-actions .btn");
      await page.click(".profile-modal .modal-actions .btn");
      await page.waitForSelector(".profile-modal", { state: "detached" });
    });

    it(`the add-track dialog at ${size.width}x${size.height}: whole, with a 130 px cover preview`, async () => {
      await closeAnyDialog(page);
      await page.setViewportSize(size);
      await page.click(".sidebar-item:has-text('Zenék')");
      await page.click(".top-bar-actions .btn-primary:has-text('+ Zene hozzáadása')");
      await page.waitForSelector(".modal .modal-title");
      await page.click(".modal .btn-file-pick");
      await page.waitForSelector(".modal-cover-preview img");
      await assertWhole(page, ".modal", size);
      const preview = await page.$eval(".modal-cover-preview", (el) => el.offsetHeight);
      assert.equal(preview, 130);
      await assertReachable(page, ".modal .modal-actions .btn-primary");
      await assertReachable(page, ".modal .modal-actions .btn");
      await page.click(".modal .modal-actions .btn:has-text('Mégse')");
      await page.waitForSelector(".modal", { state: "detached" });
    });

    it(`the add-to-playlist dialog at ${size.width}x${size.height}: whole, and "Kész" closes it`, async () => {
      await closeAnyDialog(page);
      await page.setViewportSize(size);
      if (!(await page.$(".playlist-header"))) {
        await page.click(".sidebar-add-playlist");
        await page.click(".playlist-card >> nth=0");
        await page.waitForSelector(".playlist-header");
      }
      await page.click(".top-bar-actions button:has-text('+ Zene hozzáadása a listához')");
      await page.waitForSelector(".modal .song-row");
      await assertWhole(page, ".modal", size);
      await assertReachable(page, ".modal .modal-actions .btn");
      await page.click(".modal .modal-actions .btn:has-text('Kész')");
      await page.waitForSelector(".modal", { state: "detached" });
    });
  }
});

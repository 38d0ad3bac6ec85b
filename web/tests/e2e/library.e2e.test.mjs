// Sign-up, sign-in, the library, search and favourites in the real built page,
// in Chromium, against the real backend.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startEnvironment } from "./support/harness.mjs";
import { insertSongs, silentWav, uploadAudio, userClient } from "./support/seed.mjs";
import { signInThroughPage } from "./support/sign-in.mjs";

const BUCKET = "Zarvik-music";
const PASSWORD = "secret-pw";

async function songTitles(page) {
  return page.$$eval(".song-list .song-title", (els) => els.map((el) => el.textContent));
}

async function waitForTitles(page, expected) {
  await page.waitForFunction(
    (want) => JSON.stringify([...document.querySelectorAll(".song-list .song-title")].map((el) => el.textContent)) === want,
    JSON.stringify(expected),
  );
}

async function openView(page, name) {
  await page.click(`.sidebar-menu .sidebar-item:has-text("${name}")`);
}

/** Forgets the stored session the way a fresh machine would not have it. */
async function dropStoredSession(page) {
  await page.evaluate(() => {
    for (const key of Object.keys(localStorage)) if (!key.startsWith("zarvik_")) localStorage.removeItem(key);
  });
  await page.reload();
}

describe("library in the browser", { timeout: 240_000 }, () => {
  let env;
  let seeded;

  before(async () => {
    env = await startEnvironment();
    const bob = await userClient(env.backend, "Bob", PASSWORD);
    const odd = await userClient(env.backend, "Dr. Ödön (a,b)", PASSWORD);
    const audio = await uploadAudio(bob, BUCKET, "audio/e2e-silence.wav", silentWav(4));
    seeded = { bob, odd, audio };
  });
  after(async () => {
    await env?.stop();
  });

  it("signs up, sees the library in upload order with only the user's own private rows", async () => {
    const { page, errors } = await env.newProfile();
    await signInThroughPage(page, "  Alex ", PASSWORD, { signUp: true });
    await page.waitForSelector(".topbar-profile-name:has-text('Alex')");
    assert.equal(await page.textContent(".topbar-profile-avatar span"), "A");

    // Seed through the client library as the users themselves, interleaved in time.
    const alex = await userClient(env.backend, "alex", PASSWORD);
    const a = seeded.audio;
    await insertSongs(alex, "Alex", [{ title: "A1 public", artist: "Anna", file_url: a }]);
    await insertSongs(seeded.bob, "Bob", [{ title: "B1 public", artist: "Béla", file_url: a }]);
    await insertSongs(alex, "Alex", [{ title: "A2 private", artist: "Anna", file_url: a, is_private: true }]);
    await insertSongs(seeded.bob, "Bob", [{ title: "B2 private", artist: "Béla", file_url: a, is_private: true }]);
    await insertSongs(seeded.odd, "Dr. Ödön (a,b)", [{ title: "O1 private", artist: "Ödön", file_url: a, is_private: true }]);
    await insertSongs(alex, "Alex", [{ title: "A3 public", artist: "ALMA", file_url: a }]);

    await page.reload();
    await page.waitForSelector(".app");
    await openView(page, "Zenék");
    await waitForTitles(page, ["A1 public", "B1 public", "A2 private", "A3 public"]);
    const artists = await page.$$eval(".song-list .song-artist", (els) => els.map((el) => el.textContent));
    assert.deepEqual(artists, [
      "Anna · feltöltötte: Alex",
      "Béla · feltöltötte: Bob",
      "Anna · feltöltötte: Alex · 🔒",
      "ALMA · feltöltötte: Alex",
    ]);
    await openView(page, "Felfedezés");
    assert.equal(await page.textContent(".section-count"), "4 zeneszám");
    assert.deepEqual(await page.$$eval(".featured-title", (els) => els.map((e) => e.textContent)), [
      "A3 public",
      "A2 private",
      "B1 public",
      "A1 public",
    ]);
    assert.deepEqual(errors, []);
  });

  it("signs in as the same user in other letter cases", async () => {
    for (const name of ["ALEX", " alex  "]) {
      const { page } = await env.newProfile();
      await signInThroughPage(page, name, PASSWORD);
      await openView(page, "Zenék");
      await waitForTitles(page, ["A1 public", "B1 public", "A2 private", "A3 public"]);
      assert.equal(await page.textContent(".topbar-profile-name"), "Alex");
    }
  });

  it("refuses a wrong password with the sign-in message", async () => {
    const { page } = await env.newProfile();
    await page.waitForSelector(".login-screen");
    await page.fill("#username", "alex");
    await page.fill("#password", "wrong");
    await page.click(".login-submit");
    await page.waitForSelector(".login-error");
    assert.equal(await page.textContent(".login-error"), "Hibás név vagy jelszó.");
    assert.equal(await page.inputValue("#username"), "alex");
  });

  it("lists a user name with a comma, a dot and parentheses without widening the filter", async () => {
    const { page } = await env.newProfile();
    await signInThroughPage(page, "Dr. Ödön (a,b)", PASSWORD);
    await openView(page, "Zenék");
    await waitForTitles(page, ["A1 public", "B1 public", "O1 private", "A3 public"]);
  });

  it("searches titles and artists, trimmed and in any letter case, and keeps the query across views", async () => {
    const { page } = await env.newProfile();
    await signInThroughPage(page, "Bob", PASSWORD);
    await openView(page, "Zenék");
    await waitForTitles(page, ["A1 public", "B1 public", "B2 private", "A3 public"]);
    await page.fill(".search-input", "  PRIVATE ");
    await waitForTitles(page, ["B2 private"]);
    await page.fill(".search-input", "béla");
    await waitForTitles(page, ["B1 public", "B2 private"]);
    await page.fill(".search-input", "bela");
    await page.waitForSelector(".song-list > p:has-text('Adj hozzá zenét a + gombbal.')");
    await page.fill(".search-input", "alma");
    await waitForTitles(page, ["A3 public"]);
    await openView(page, "Felfedezés");
    await openView(page, "Zenék");
    assert.equal(await page.inputValue(".search-input"), "alma");
    await waitForTitles(page, ["A3 public"]);
    await page.click(".search-clear-btn");
    await waitForTitles(page, ["A1 public", "B1 public", "B2 private", "A3 public"]);
  });

  it("keeps favourites over a reload and across accounts, and starts tracks from each view", async () => {
    const { page } = await env.newProfile();
    await signInThroughPage(page, "alex", PASSWORD);
    await openView(page, "Zenék");
    await waitForTitles(page, ["A1 public", "B1 public", "A2 private", "A3 public"]);
    await page.click(".song-row:has-text('A3 public') .fav-btn");
    await page.click(".song-row:has-text('A2 private') .fav-btn");
    await page.click(".song-row:has-text('A1 public') .fav-btn");
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("zarvik_favorites")));
    assert.equal(stored.length, 3);

    await page.reload();
    await page.waitForSelector(".app");
    await openView(page, "Kedvencek");
    await waitForTitles(page, ["A1 public", "A2 private", "A3 public"]);
    assert.deepEqual(await page.$$eval(".song-index", (els) => els.map((e) => e.textContent)), ["1", "3", "4"]);

    // Starting from the favourites view under a search queues only what is listed.
    await page.fill(".search-input", "public");
    await waitForTitles(page, ["A1 public", "A3 public"]);
    env.bridge.clear();
    await page.click(".song-row:has-text('A3 public')");
    await page.waitForSelector(".song-row.active:has-text('A3 public')");
    await page.waitForFunction(() => document.querySelector(".player-bar .song-title")?.textContent === "A3 public");
    await waitForCall(env.bridge, "update_now_playing", (a) => a.title === "A3 public" && a.isPlaying === true);
    const presence = await waitForCall(env.bridge, "update_discord_presence", (a) => a.title === "A3 public");
    assert.deepEqual(Object.keys(presence).sort(), ["artist", "cover", "isPlaying", "title"]);
    assert.equal(presence.cover, "");
    // Next in that queue wraps to the other listed favourite, never to A2.
    await page.waitForFunction(() => document.querySelector(".next-card .next-title")?.textContent === "A1 public");

    // Home cards and rows start from the whole library.
    await openView(page, "Felfedezés");
    await page.click(".home-track-row:has-text('B1 public')");
    await waitForCall(env.bridge, "update_now_playing", (a) => a.title === "B1 public" && a.isPlaying === true);
    await page.waitForFunction(() => document.querySelector(".next-card .next-title")?.textContent === "A2 private");
    await page.click(".featured-card:has-text('A1 public')");
    await waitForCall(env.bridge, "update_now_playing", (a) => a.title === "A1 public" && a.isPlaying === true);

    // Another account on the same machine shares the stored favourites, but
    // Alex's private track is not in Bob's library.
    await dropStoredSession(page);
    await signInThroughPage(page, "Bob", PASSWORD);
    await openView(page, "Kedvencek");
    await page.fill(".search-input", "");
    await waitForTitles(page, ["A1 public", "A3 public"]);
    await openView(page, "Zenék");
    await page.click(".song-row:has-text('B1 public') .fav-btn");
    const afterToggle = JSON.parse(await page.evaluate(() => localStorage.getItem("zarvik_favorites")));
    assert.equal(afterToggle.length, 3, "Alex's private id is dropped at Bob's toggle, B1 is added");

    await dropStoredSession(page);
    await signInThroughPage(page, "alex", PASSWORD);
    await openView(page, "Kedvencek");
    await waitForTitles(page, ["A1 public", "B1 public", "A3 public"]);
  });
});

async function waitForCall(bridge, command, match, timeout = 10_000) {
  const end = Date.now() + timeout;
  for (;;) {
    const found = bridge.callsOf(command).find(match);
    if (found) return found;
    if (Date.now() > end) {
      throw new Error(`no ${command} call matched; seen: ${JSON.stringify(bridge.callsOf(command))}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

// How a session ends, in the real built page, in Chromium, with the real
// client library against the real backend: ended by the client itself after a
// sign-out elsewhere, and signed out while the backend is gone.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startEnvironment } from "./support/harness.mjs";
import { insertSongs, toneWav, uploadAudio, userClient } from "./support/seed.mjs";
import { signInThroughPage } from "./support/sign-in.mjs";

const BUCKET = "Zarvik-music";
const PASSWORD = "secret-pw";
const OWNER = "Vera";
const NEXT = "Bence";

/** Makes the client's stored session look expired, so its next use must refresh it. */
async function expireStoredSession(page) {
  const found = await page.evaluate(() => {
    const key = Object.keys(localStorage).find((k) => k.startsWith("sb-") && k.endsWith("-auth-token"));
    if (!key) return false;
    const record = JSON.parse(localStorage.getItem(key));
    record.expires_at = Math.floor(Date.now() / 1000) - 60;
    localStorage.setItem(key, JSON.stringify(record));
    return true;
  });
  assert.ok(found, "the client keeps a session record in local storage");
}

const clientKeys = (page) => page.evaluate(() => Object.keys(localStorage).filter((k) => !k.startsWith("zarvik_")));

describe("the end of a session in the browser", { timeout: 300_000 }, () => {
  let env;
  let page;
  let errors;

  before(async () => {
    env = await startEnvironment();
    const vera = await userClient(env.backend, OWNER, PASSWORD);
    await userClient(env.backend, NEXT, PASSWORD);
    const rows = [];
    for (const [i, t] of [{ title: "Vera titka", is_private: true }, { title: "Közös" }].entries()) {
      const url = await uploadAudio(vera, BUCKET, `audio/session-e2e-${i}.wav`, toneWav({ seconds: 30, frequency: 330, amplitude: 1500 }));
      rows.push({ ...t, file_url: url });
    }
    await insertSongs(vera, OWNER, rows);
    ({ page, errors } = await env.newProfile());
  });
  after(async () => {
    await env?.stop();
  });

  it("a session the client ends itself leaves no rows or playback for the next account", async () => {
    await signInThroughPage(page, OWNER, PASSWORD);
    await page.waitForFunction(() => document.querySelector(".player-bar .song-title")?.textContent === "Vera titka");
    await page.click(".player-bar .play-btn");
    await page.waitForFunction(() => {
      const el = document.querySelector("audio");
      return el && !el.paused && el.currentTime > 0;
    });

    // Signed out on another machine: the page's refresh token is revoked.
    const elsewhere = await userClient(env.backend, OWNER, PASSWORD);
    const { error } = await elsewhere.auth.signOut({ scope: "global" });
    assert.equal(error, null);
    // The client refreshes when the page comes back into view; the backend refuses.
    await expireStoredSession(page);
    await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange", { bubbles: true })));
    await page.waitForSelector(".login-screen");
    assert.equal(await page.$("audio"), null);

    await signInThroughPage(page, NEXT, PASSWORD);
    await page.waitForFunction(() => document.querySelector(".player-bar .song-title")?.textContent === "Közös");
    // Once the track's metadata is in, a carried-over playing flag would have started it.
    await page.waitForFunction(() => (document.querySelector("audio")?.readyState ?? 0) >= 1);
    assert.equal(await page.$eval("audio", (el) => el.paused), true);
    assert.ok(!(await page.textContent("body")).includes("Vera titka"));
  });

  it("a sign-out with an expired token and no backend still ends the session on this machine", async () => {
    await page.waitForSelector(".app");
    assert.notDeepEqual(await clientKeys(page), []);
    await env.backend.stop();
    await expireStoredSession(page);
    await page.click(".topbar-profile-btn");
    await page.click(".profile-logout");
    // The client retries the refresh for a while before it gives up.
    await page.waitForSelector(".login-screen", { timeout: 90_000 });
    assert.deepEqual(await clientKeys(page), []);
    await page.reload();
    await page.waitForSelector(".login-screen", { timeout: 90_000 });
    assert.equal(await page.$(".app"), null);
    assert.deepEqual(errors, []);
  });
});

// The frame at the window's minimum size (980 by 640) in the real built page,
// in Chromium, against the real backend: a long playlist column stays usable
// and the top bar stays inside the content column, docked or not.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startEnvironment } from "./support/harness.mjs";
import { insertSongs, silentWav, uploadAudio, userClient } from "./support/seed.mjs";
import { signInThroughPage } from "./support/sign-in.mjs";

const BUCKET = "Zarvik-music";
const USER = "Vera";
const PASSWORD = "secret-pw";
const MINIMUM = { width: 980, height: 640 };
const PLAYLISTS = Array.from({ length: 12 }, (_, i) => ({
  id: `minimum-${i + 1}`,
  name: i === 5 ? "Hosszú nevű esti lejátszási lista" : `Lista ${i + 1}`,
  cover: "",
  songIds: [],
}));
const MODES = [
  { name: "not docked", docked: "false" },
  { name: "docked", docked: "true" },
];

async function openAt(env, docked, playlists = PLAYLISTS) {
  const { page, errors } = await env.newProfile();
  await page.setViewportSize(MINIMUM);
  await page.evaluate(
    ([list, dock]) => {
      localStorage.setItem("zarvik_playlists", JSON.stringify(list));
      localStorage.setItem("zarvik_docked_mode", dock);
    },
    [playlists, docked],
  );
  await page.reload();
  await signInThroughPage(page, USER, PASSWORD);
  await page.waitForSelector(".next-card");
  if (docked === "true") await page.waitForSelector(".app.app-docked");
  // The update check's notice lies over the top bar until it is closed.
  await page.click(".updater-notice-close");
  await page.waitForSelector(".updater-notice", { state: "detached" });
  return { page, errors };
}

/** Whether the element lies whole inside the sidebar column and the pointer would reach it there. */
function reachable(page, selector) {
  return page.$eval(selector, (el) => {
    const column = document.querySelector(".app-body").getBoundingClientRect();
    const r = el.getBoundingClientRect();
    if (r.top < column.top || r.bottom > column.bottom || r.height === 0) return false;
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return el.contains(hit);
  });
}

async function waitReachable(page, selector) {
  await page.waitForFunction(
    (s) => {
      const el = document.querySelector(s);
      const column = document.querySelector(".app-body").getBoundingClientRect();
      const r = el.getBoundingClientRect();
      if (r.top < column.top || r.bottom > column.bottom) return false;
      return el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
    },
    selector,
    { timeout: 10_000 },
  );
}

/** What of the top bar leaves the content column, or is cut inside its own box. */
function topBarOverflow(page) {
  return page.evaluate(() => {
    const inner = document.querySelector(".content-inner");
    // A long view, so the column shows its scroll bar, as with a full library.
    const filler = document.createElement("div");
    filler.style.height = "3000px";
    inner.appendChild(filler);
    const box = inner.getBoundingClientRect();
    const style = getComputedStyle(inner);
    const left = box.left + inner.clientLeft + parseFloat(style.paddingLeft);
    const right = box.left + inner.clientLeft + inner.clientWidth - parseFloat(style.paddingRight);
    const found = [];
    const name = (el) => `${el.tagName.toLowerCase()}.${[...el.classList].join(".")} "${el.textContent.trim()}"`;
    for (const el of document.querySelectorAll(".top-bar, .top-bar *")) {
      const r = el.getBoundingClientRect();
      if (r.width === 0) continue;
      if (r.left < left - 0.5 || r.right > right + 0.5) found.push(`outside: ${name(el)}`);
    }
    for (const el of document.querySelectorAll(".top-bar h1, .top-bar button")) {
      if (el.scrollWidth > el.clientWidth + 1) found.push(`cut: ${name(el)}`);
    }
    const input = document.querySelector(".search-input");
    if (input) {
      const s = getComputedStyle(input);
      const context = document.createElement("canvas").getContext("2d");
      // The placeholder is drawn at weight 400.
      context.font = `${s.fontStyle} 400 ${s.fontSize} ${s.fontFamily}`;
      const room = input.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      if (context.measureText(input.placeholder).width > room) found.push(`cut: the search placeholder in ${room}px`);
    }
    filler.remove();
    return found;
  });
}

describe("the frame at the minimum window size", { timeout: 300_000 }, () => {
  let env;

  before(async () => {
    env = await startEnvironment();
    const vera = await userClient(env.backend, USER, PASSWORD);
    const audio = await uploadAudio(vera, BUCKET, "audio/minimum-silence.wav", silentWav(20));
    await insertSongs(vera, USER, [
      { title: "Első", artist: "Anna", file_url: audio },
      { title: "Második", artist: "Béla", file_url: audio },
    ]);
  });
  after(async () => {
    await env?.stop();
  });

  for (const mode of MODES) {
    it(`reaches every one of 12 playlists and keeps the next-track card in view, ${mode.name}`, async () => {
      const { page, errors } = await openAt(env, mode.docked);
      const entries = await page.$$eval(".sidebar-playlist-item", (els) => els.map((el) => el.textContent));
      assert.deepEqual(entries, PLAYLISTS.map((p) => p.name));
      assert.ok(await reachable(page, ".sidebar-playlist-item:first-child"));
      assert.ok(await reachable(page, ".next-card"), "the next-track card is in view");
      for (const item of await page.$$(".sidebar-menu .sidebar-item")) {
        assert.ok(await item.evaluate((el) => el.getBoundingClientRect().bottom <= innerHeight));
      }

      // The wheel over the list, as a user would reach the last entries.
      const first = await page.locator(".sidebar-playlist-item").first().boundingBox();
      await page.mouse.move(first.x + first.width / 2, first.y + first.height / 2);
      await page.mouse.wheel(0, 2000);
      await waitReachable(page, ".sidebar-playlist-item:last-child");
      assert.ok(await reachable(page, ".next-card"), "the card stays in view while the list scrolls");
      await page.click(".sidebar-playlist-item:last-child");
      await page.waitForSelector(".sidebar-playlist-item.active:last-child");
      await page.waitForSelector(".playlist-header");

      await page.mouse.wheel(0, -2000);
      await waitReachable(page, ".sidebar-playlist-item:first-child");
      // Only the list moved: the page and the column around it never scroll.
      assert.deepEqual(
        await page.evaluate(() => [".app-body", ".sidebar-wrap", ".sidebar"].map((s) => document.querySelector(s).scrollTop)),
        [0, 0, 0],
      );
      assert.deepEqual(errors, []);
    });

    it(`fits the top bar inside the content column in every view, ${mode.name}`, async () => {
      const { page, errors } = await openAt(env, mode.docked);
      const views = [
        ["home", async () => {}],
        ["songs", () => page.click('.sidebar-menu .sidebar-item:has-text("Zenék")')],
        ["favorites", () => page.click('.sidebar-menu .sidebar-item:has-text("Kedvencek")')],
        ["a playlist", () => page.click(".sidebar-playlist-item:first-child")],
        ["the playlist grid", () => page.click('.top-bar .btn:has-text("← Vissza")')],
      ];
      for (const [view, open] of views) {
        await open();
        await page.waitForSelector(".top-bar .btn-primary");
        assert.deepEqual({ view, overflow: await topBarOverflow(page) }, { view, overflow: [] });
      }
      assert.deepEqual(errors, []);
    });
  }

  it("leaves a column of few playlists as it was: nothing to scroll, the card at the foot", async () => {
    const { page } = await openAt(env, "false", PLAYLISTS.slice(0, 2));
    const look = await page.evaluate(() => {
      const list = document.querySelector(".sidebar-playlists");
      const card = document.querySelector(".next-card").getBoundingClientRect();
      return {
        scrolls: list.scrollHeight > list.clientHeight,
        cardGap: Math.round(document.querySelector(".sidebar-wrap").getBoundingClientRect().bottom - card.bottom),
      };
    });
    assert.deepEqual(look, { scrolls: false, cardGap: 14 });
  });
});

// A library well past one page of the backend's answer, in the real built page in Chromium
// against the real backend: every row is counted, reachable by scrolling and drawn as a row is,
// while only the rows near the scrolled area are in the document.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startEnvironment } from "./support/harness.mjs";
import { userClient } from "./support/seed.mjs";
import { signInThroughPage } from "./support/sign-in.mjs";

const PASSWORD = "secret-pw";
const TRACKS = 1600;

const titleOf = (i) => `Track ${String(i + 1).padStart(4, "0")}`;

/** Scrolls the view's scrolling region so that `top` is its scroll position; gives what is drawn then. */
async function scrollTo(page, top) {
  return page.evaluate(async (top) => {
    const region = document.querySelector(".content-inner");
    region.scrollTop = top;
    region.dispatchEvent(new Event("scroll"));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const rows = [...document.querySelectorAll(".song-list .song-row")];
    const regionBox = region.getBoundingClientRect();
    return {
      scrollTop: region.scrollTop,
      scrollHeight: region.scrollHeight,
      clientHeight: region.clientHeight,
      drawn: rows.length,
      // Rows whose box meets the scrolled area, with their number, title and place.
      inView: rows
        .map((row) => ({ box: row.getBoundingClientRect(), row }))
        .filter(({ box }) => box.bottom > regionBox.top && box.top < regionBox.bottom)
        .map(({ box, row }) => ({
          index: Number(row.querySelector(".song-index").textContent),
          title: row.querySelector(".song-title").textContent,
          top: box.top,
          height: box.height,
        })),
    };
  }, top);
}

describe("a library of 1,600 tracks", { timeout: 300_000 }, () => {
  let env;

  before(async () => {
    env = await startEnvironment();
    const mira = await userClient(env.backend, "Mira", PASSWORD);
    // In batches, oldest first; rows of one batch keep their order by id.
    for (let start = 0; start < TRACKS; start += 200) {
      const rows = [];
      for (let i = start; i < Math.min(TRACKS, start + 200); i++) {
        rows.push({ title: titleOf(i), artist: `Artist ${i % 7}`, uploaded_by: "Mira", file_url: "", cover_url: "", is_private: false });
      }
      const { error } = await mira.from("songs").insert(rows);
      if (error) throw new Error(`insert failed: ${error.message}`);
    }
  });
  after(async () => {
    await env?.stop();
  });

  it("counts every row, lets the scroll reach each of them and draws only those near the view", async () => {
    const { page, errors } = await env.newProfile();
    await signInThroughPage(page, "Mira", PASSWORD);
    await page.waitForSelector(`.section-count:has-text("${TRACKS} zeneszám")`, { timeout: 60_000 });
    const cards = await page.$$eval(".featured-title", (els) => els.map((el) => el.textContent));
    assert.deepEqual(cards, [titleOf(TRACKS - 1), titleOf(TRACKS - 2), titleOf(TRACKS - 3), titleOf(TRACKS - 4)]);

    await page.click('.sidebar-menu .sidebar-item:has-text("Zenék")');
    await page.waitForSelector(".song-list .song-row");
    const top = await scrollTo(page, 0);
    assert.ok(top.drawn < 120, `${top.drawn} rows are in the document at the top of the list`);
    assert.equal(top.inView[0].index, 1);
    const pitch = top.inView[1].top - top.inView[0].top;

    // Walk down the list a screen at a time: every number shows up once, in order, one pitch apart.
    const seen = [];
    for (let at = 0; ; ) {
      const view = await scrollTo(page, at);
      for (let k = 1; k < view.inView.length; k++) {
        assert.equal(view.inView[k].index, view.inView[k - 1].index + 1);
        assert.ok(Math.abs(view.inView[k].top - view.inView[k - 1].top - pitch) < 0.5, "rows stand one pitch apart");
      }
      for (const row of view.inView) if (seen.at(-1) === undefined || row.index > seen.at(-1)) seen.push(row.index);
      if (view.scrollTop + view.clientHeight >= view.scrollHeight - 1) {
        assert.equal(view.inView.at(-1).title, titleOf(TRACKS - 1));
        break;
      }
      at = view.scrollTop + view.clientHeight - pitch;
    }
    assert.deepEqual(seen, Array.from({ length: TRACKS }, (_, i) => i + 1));

    // The last row starts playback and takes the current row's highlight.
    await page.locator(".song-row", { hasText: titleOf(TRACKS - 1) }).locator(".row-play-btn").click();
    await page.waitForSelector(`.song-row.active .song-title:has-text("${titleOf(TRACKS - 1)}")`);
    const bottom = await scrollTo(page, 1e9);
    assert.ok(bottom.drawn < 120, `${bottom.drawn} rows are in the document at the end of the list`);

    // A search narrows the list to what matches, drawn whole from its top.
    await page.fill(".search-input", titleOf(TRACKS - 2));
    await page.waitForFunction(() => document.querySelectorAll(".song-list .song-row").length === 1);
    assert.equal(await page.textContent(".song-list .song-index"), String(TRACKS - 1));
    await page.fill(".search-input", "");
    const again = await scrollTo(page, 0);
    assert.equal(again.inView[0].index, 1);
    assert.deepEqual(errors, []);
  });
});

// Long lists as a user meets them, in the real built page in Chromium against the real backend:
// a list narrowed under a deep scroll position, keyboard focus while the wheel scrolls, a drag
// with the pointer past the drawn rows, and the add-to-playlist dialog scrolled to its end.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startEnvironment } from "./support/harness.mjs";
import { userClient } from "./support/seed.mjs";
import { signInThroughPage } from "./support/sign-in.mjs";

const PASSWORD = "secret-pw";
const PUBLIC_TRACKS = 900;
const OWN_TRACKS = 600;
// Every third public track is by this artist: 300 of them.
const MATCHING_ARTIST = "Kék Madár";

const titleOf = (i) => `Track ${String(i + 1).padStart(4, "0")}`;

async function insertBatches(client, uploadedBy, n, rowOf) {
  for (let start = 0; start < n; start += 200) {
    const rows = [];
    for (let i = start; i < Math.min(n, start + 200); i++) rows.push({ uploaded_by: uploadedBy, file_url: "", cover_url: "", ...rowOf(i) });
    const { error } = await client.from("songs").insert(rows);
    if (error) throw new Error(`insert failed: ${error.message}`);
  }
}

async function idsOf(client) {
  const ids = [];
  for (let from = 0; ; from += 1000) {
    const { data, error } = await client.from("songs").select("id").order("created_at").order("id").range(from, from + 999);
    if (error) throw new Error(error.message);
    ids.push(...data.map((r) => r.id));
    if (data.length < 1000) return ids;
  }
}

/** What the list in a scrolling region shows: its drawn rows, and those whose box meets the region. */
function shownRows(page, regionSelector) {
  return page.evaluate((regionSelector) => {
    const region = document.querySelector(regionSelector);
    const box = region.getBoundingClientRect();
    const rows = [...region.querySelectorAll(".song-list .song-row")];
    return {
      drawn: rows.length,
      scrollTop: region.scrollTop,
      inView: rows
        .filter((row) => {
          const r = row.getBoundingClientRect();
          return r.bottom > box.top && r.top < box.bottom && r.height > 0;
        })
        .map((row) => row.querySelector(".song-title").textContent),
    };
  }, regionSelector);
}

const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

async function scrollRegion(page, selector, top) {
  await page.evaluate(
    ([selector, top]) => {
      const region = document.querySelector(selector);
      region.scrollTop = top;
    },
    [selector, top],
  );
  await frames(page);
}

/** Waits until rows show in the region; a list that stays blank fails with what it showed. */
async function waitForRowsInView(page, selector) {
  try {
    await page.waitForFunction(
      (selector) => {
        const region = document.querySelector(selector);
        if (!region) return false;
        const box = region.getBoundingClientRect();
        return [...region.querySelectorAll(".song-list .song-row")].some((row) => {
          const r = row.getBoundingClientRect();
          return r.bottom > box.top && r.top < box.bottom;
        });
      },
      selector,
      { timeout: 10_000 },
    );
  } catch {
    assert.fail(`no row shows: ${JSON.stringify(await shownRows(page, selector))}`);
  }
}

describe("long lists", { timeout: 420_000 }, () => {
  let env;
  let publicIds;
  let ownIds;

  before(async () => {
    env = await startEnvironment();
    const mira = await userClient(env.backend, "Mira", PASSWORD);
    await insertBatches(mira, "Mira", PUBLIC_TRACKS, (i) => ({
      title: titleOf(i),
      artist: i % 3 === 0 ? MATCHING_ARTIST : `Artist ${i % 7}`,
      is_private: false,
    }));
    publicIds = await idsOf(mira);
    const noor = await userClient(env.backend, "Noor", PASSWORD);
    await insertBatches(noor, "Noor", OWN_TRACKS, (i) => ({ title: `Own ${String(i + 1).padStart(4, "0")}`, artist: "Noor", is_private: true }));
    ownIds = (await idsOf(noor)).slice(PUBLIC_TRACKS);
    assert.equal(ownIds.length, OWN_TRACKS);
  });
  after(async () => {
    await env?.stop();
  });

  // One signed-in profile per account: a sign-in hashes a password, which a loaded machine makes slow.
  const profiles = new Map();
  /** A signed-in profile, fresh from a reload, with 300 favourites, a playlist of every public track and one of 300. */
  async function profileOf(name, size) {
    if (!profiles.has(name)) {
      const profile = await env.newProfile();
      // The answer waits for the password's hash, which a busy machine computes slowly.
      profile.page.setDefaultTimeout(120_000);
      await signInThroughPage(profile.page, name, PASSWORD);
      profile.page.setDefaultTimeout(15_000);
      profiles.set(name, profile);
    }
    const { page, errors } = profiles.get(name);
    errors.length = 0;
    const everyThird = publicIds.filter((_, i) => i % 3 === 0);
    await page.evaluate(
      ([favorites, playlists]) => {
        localStorage.setItem("zarvik_favorites", JSON.stringify(favorites));
        localStorage.setItem("zarvik_playlists", JSON.stringify(playlists));
      },
      [
        everyThird,
        [
          { id: "long", name: "Hosszú lista", cover: "", songIds: publicIds },
          { id: "short", name: "Rövidebb lista", cover: "", songIds: everyThird },
          { id: "empty", name: "Üres lista", cover: "", songIds: [] },
        ],
      ],
    );
    await page.reload();
    await page.waitForSelector(`.section-count:has-text("${size} zeneszám")`, { timeout: 60_000 });
    return { page, errors };
  }

  const REGION = ".content-inner";
  const openView = (page, name) => page.click(`.sidebar-menu .sidebar-item:has-text("${name}")`);
  const openPlaylist = (page, name) => page.click(`.sidebar-playlists .sidebar-item:has-text("${name}")`);

  // Each way in: get deep into a long list, then narrow it to the 300 tracks of every third one.
  const narrowings = [
    ["a search that matches 300 tracks", (page) => openView(page, "Zenék"), (page) => page.fill(".search-input", "kék madár")],
    ["the favourites view with 300 favourites", (page) => openView(page, "Zenék"), (page) => openView(page, "Kedvencek")],
    ["a 300-track playlist opened from the sidebar", (page) => openPlaylist(page, "Hosszú lista"), (page) => openPlaylist(page, "Rövidebb lista")],
  ];
  const inNarrowedList = (title) => Number(title.slice(6)) % 3 === 1;

  for (const [name, size] of [
    ["Mira", PUBLIC_TRACKS],
    ["Noor", PUBLIC_TRACKS + OWN_TRACKS],
  ]) {
    for (const [way, deep, narrow] of narrowings) {
      it(`with ${size} tracks, deep in a long list, ${way} shows its rows`, async () => {
        const { page, errors } = await profileOf(name, size);
        await deep(page);
        await page.waitForSelector(".song-list .song-row");
        // Far down: well past row 300 of the long list.
        const far = await page.evaluate((selector) => document.querySelector(selector).scrollHeight * 0.85, REGION);
        await scrollRegion(page, REGION, far);
        await waitForRowsInView(page, REGION);
        await narrow(page);
        await waitForRowsInView(page, REGION);
        const shown = await shownRows(page, REGION);
        assert.ok(shown.inView.every(inNarrowedList), `only rows of the narrowed list show: ${shown.inView.join(", ")}`);
        // The narrowed list is whole: its top and its end are both reachable.
        await scrollRegion(page, REGION, 0);
        await waitForRowsInView(page, REGION);
        assert.equal((await shownRows(page, REGION)).inView[0], titleOf(0));
        await scrollRegion(page, REGION, 1e9);
        await waitForRowsInView(page, REGION);
        const last = titleOf(PUBLIC_TRACKS - 3);
        assert.equal((await shownRows(page, REGION)).inView.at(-1), last);
        // Its rows still play.
        await page.locator(".song-row", { hasText: last }).locator(".row-play-btn").click();
        await page.waitForSelector(`.song-row.active .song-title:has-text("${last}")`);
        assert.deepEqual(errors, []);
      });
    }
  }

  it("keeps the focus on a heart while the wheel scrolls its row away, and Tab goes on row by row", async () => {
    const { page, errors } = await profileOf("Mira", PUBLIC_TRACKS);
    await openView(page, "Zenék");
    await page.waitForSelector(".song-list .song-row");
    const heart = page.locator(".song-row", { hasText: titleOf(4) }).locator(".fav-btn");
    await heart.focus();
    const region = await page.locator(REGION).boundingBox();
    await page.mouse.move(region.x + region.width / 2, region.y + region.height / 2);
    for (let i = 0; i < 6; i++) await page.mouse.wheel(0, 2000);
    await page.waitForFunction((selector) => document.querySelector(selector).scrollTop > 8000, REGION);
    await frames(page);
    const rowOfFocus = () =>
      page.evaluate(() => {
        const el = document.activeElement;
        const row = el?.closest(".song-row");
        return row ? { control: el.classList[0], index: row.querySelector(".song-index").textContent } : { control: el?.tagName };
      });
    assert.deepEqual(await rowOfFocus(), { control: "fav-btn", index: "5" });
    assert.ok(!(await shownRows(page, REGION)).inView.includes(titleOf(4)), "the focused row is scrolled out of view");

    // Space on the heart marks the track, out of view as it is.
    const wasFavourite = (await page.evaluate(() => JSON.parse(localStorage.getItem("zarvik_favorites") ?? "[]"))).includes(publicIds[4]);
    await page.keyboard.press("Space");
    await page.waitForFunction(
      ([id, was]) => JSON.parse(localStorage.getItem("zarvik_favorites") ?? "[]").includes(id) !== was,
      [publicIds[4], wasFavourite],
    );
    // Tab goes to the next row's first control, then on within it.
    await page.keyboard.press("Tab");
    assert.deepEqual(await rowOfFocus(), { control: "row-play-btn", index: "6" });
    await page.keyboard.press("Tab");
    assert.deepEqual(await rowOfFocus(), { control: "fav-btn", index: "6" });
    await page.keyboard.press("Tab");
    assert.deepEqual(await rowOfFocus(), { control: "row-play-btn", index: "7" });
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    assert.deepEqual(await rowOfFocus(), { control: "fav-btn", index: "5" });
    assert.deepEqual(errors, []);
  });

  it("drops a row dragged far below the drawn rows at the row under the pointer, by position", async () => {
    const { page, errors } = await profileOf("Mira", PUBLIC_TRACKS);
    await openPlaylist(page, "Hosszú lista");
    await page.waitForSelector(".song-list .song-row");
    const geometry = await page.evaluate(() => {
      const rows = [...document.querySelectorAll(".song-list .song-row")];
      const a = rows[0].getBoundingClientRect();
      const b = rows[1].getBoundingClientRect();
      const handle = rows[0].querySelector(".drag-handle").getBoundingClientRect();
      const region = document.querySelector(".content-inner").getBoundingClientRect();
      return {
        top: a.top,
        pitch: b.top - a.top,
        height: a.height,
        handle: { x: handle.x + handle.width / 2, y: handle.y + handle.height / 2 },
        regionBottom: region.bottom,
        drawn: rows.length,
      };
    });
    // About 30 rows below the visible area, and well past the drawn rows.
    const pointerY = Math.round(geometry.regionBottom + 30.3 * geometry.pitch);
    assert.ok(pointerY > geometry.top + geometry.drawn * geometry.pitch, "the pointer lies past the drawn rows");
    let target = 0;
    while (target < PUBLIC_TRACKS - 1 && pointerY >= geometry.top + target * geometry.pitch + geometry.height / 2) target++;

    await page.mouse.move(geometry.handle.x, geometry.handle.y);
    await page.mouse.down();
    await page.mouse.move(geometry.handle.x, pointerY, { steps: 20 });
    // The drag measures once per frame; the last move's frame has run once the row stands there.
    await page.waitForFunction(
      ([id, target]) => JSON.parse(localStorage.getItem("zarvik_playlists")).find((p) => p.id === "long").songIds.indexOf(id) === target,
      [publicIds[0], target],
      { timeout: 10_000 },
    ).catch(() => {});
    await frames(page);
    await page.mouse.up();
    const order = await page.evaluate(() => JSON.parse(localStorage.getItem("zarvik_playlists")).find((p) => p.id === "long").songIds);
    assert.equal(order.indexOf(publicIds[0]), target);
    assert.deepEqual(order.toSorted(), [...publicIds].toSorted());
    assert.deepEqual(errors, []);
  });

  it("scrolls the add-to-playlist dialog to its last row in one move", async () => {
    const { page, errors } = await profileOf("Noor", PUBLIC_TRACKS + OWN_TRACKS);
    await openPlaylist(page, "Üres lista");
    await page.click(".top-bar-actions button:has-text('+ Zene hozzáadása a listához')");
    await page.waitForSelector(".modal .song-list .song-row");
    // The move comes once the opening animation is over, as a user's would.
    await page.waitForFunction(() => document.querySelector(".modal").getAnimations().length === 0);
    await scrollRegion(page, ".modal", 1e9);
    const lastTitle = `Own ${String(OWN_TRACKS).padStart(4, "0")}`;
    await page
      .waitForFunction(
        (title) => {
          const modal = document.querySelector(".modal");
          const box = modal.getBoundingClientRect();
          const rows = [...modal.querySelectorAll(".song-row")];
          const last = rows.at(-1);
          return last?.querySelector(".song-title").textContent === title && last.getBoundingClientRect().bottom <= box.bottom;
        },
        lastTitle,
        { timeout: 10_000 },
      )
      .catch(() => {});
    const shown = await shownRows(page, ".modal");
    assert.equal(shown.inView.at(-1), lastTitle, `the dialog's end shows ${shown.inView.slice(-3).join(", ")}`);
    // The last row adds its track.
    await page.locator(".modal .song-row", { hasText: lastTitle }).click();
    await page.waitForSelector(`.modal .song-row:has-text("${lastTitle}") >> text=✓`);
    assert.deepEqual(errors, []);
  });
});

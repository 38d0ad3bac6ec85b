// Adding tracks in the real built page, in Chromium, against the real backend:
// the bridge double answers the file dialogs and whole-file reads as the
// native side does, the uploads and rows go through the real client library,
// and the oEmbed services are answered by a route double on the page.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startEnvironment } from "./support/harness.mjs";
import { userClient } from "./support/seed.mjs";
import { PNG_1X1, taggedWav } from "./fixtures/tagged-audio.mjs";
import { signInThroughPage } from "./support/sign-in.mjs";

const USER = "Réka";
const OTHER = "Tamás";
const PASSWORD = "secret-pw";

const signIn = (page) => signInThroughPage(page, USER, PASSWORD);

const field = (page, placeholder) => page.locator(`.modal input[placeholder="${placeholder}"]`);

async function openDialog(page) {
  await page.click(".top-bar-actions .btn-primary:has-text('+ Zene hozzáadása')");
  await page.waitForSelector(".modal-overlay .modal");
}

async function rowsOf(client, title) {
  const { data, error } = await client.from("songs").select("*").eq("title", title);
  if (error) throw new Error(error.message);
  return data;
}

async function songTitles(page) {
  return page.$$eval(".song-list .song-title", (els) => els.map((e) => e.textContent));
}

async function showSongs(page) {
  await page.click(`.sidebar-menu .sidebar-item:has-text("Zenék")`);
  await page.waitForSelector(".song-list");
}

describe("adding tracks in the browser", { timeout: 300_000 }, () => {
  let env;
  let page;
  let errors;
  let reka;
  let tamas;
  const files = new Map();

  before(async () => {
    env = await startEnvironment();
    reka = await userClient(env.backend, USER, PASSWORD);
    tamas = await userClient(env.backend, OTHER, PASSWORD);
    env.bridge.answer("plugin:fs|read_file", ({ path }) => files.get(path) ?? new Error(`forbidden path: ${path}`));
    ({ page, errors } = await env.newProfile());
    // The window's start size: the tall single-mode dialog must stay usable in it.
    await page.setViewportSize({ width: 1280, height: 800 });
    await signIn(page);
  });
  after(async () => {
    await env?.stop();
  });

  /** The next open dialog answers this. */
  const dialogAnswers = [];
  const answerDialog = (answer) => {
    dialogAnswers.push(answer);
    env.bridge.answer("plugin:dialog|open", () => (dialogAnswers.length ? dialogAnswers.shift() : null));
  };

  it("adds one private track with a tricky file name, its tags and cover, and plays it", async () => {
    const path = "C:\\Zene\\Hajnal #1? 100% é.wav";
    const audio = taggedWav({ seconds: 4, tags: { title: "Hajnal", artist: "Kék Ég", picture: { type: "image/png", bytes: PNG_1X1 } } });
    files.set(path, audio);
    const scriptsFetched = () =>
      page.evaluate(() => performance.getEntriesByType("resource").map((e) => e.name).filter((n) => n.endsWith(".js")));
    const atStart = await scriptsFetched();
    await openDialog(page);
    answerDialog([path]);
    await page.click(".btn-file-pick");
    await page.waitForFunction(
      () => document.querySelector('.modal input[placeholder="Ki csinálta?"]')?.value === "Kék Ég",
    );
    // The tag reader is the largest part of the page's code; the start does not parse it.
    assert.ok((await scriptsFetched()).some((name) => !atStart.includes(name)), "the tag reader came with the first file");
    assert.equal(await field(page, "Dal címe").inputValue(), "Hajnal");
    assert.equal(await page.textContent(".file-pick-label"), "Hajnal #1? 100% é");
    assert.match(await page.getAttribute(".modal-cover-preview img", "src"), /^blob:/);
    assert.ok(await page.isVisible("text=A zenefájlból kiolvasott borítókép lesz használva."));
    await page.check(".modal-privacy-toggle input");
    await page.click(".modal .btn-primary:has-text('Hozzáadás')");
    await page.waitForSelector(".modal-overlay", { state: "detached" });

    const [row] = await rowsOf(reka, "Hajnal");
    assert.equal(row.artist, "Kék Ég");
    assert.equal(row.uploaded_by, USER);
    assert.equal(row.is_private, true);
    assert.ok(row.file_url.startsWith(`${env.backend.url}/storage/v1/object/public/Zarvik-music/audio/`));
    assert.match(decodeURIComponent(row.file_url.split("/").pop()), /^\d+_[0-9a-z]*_Hajnal #1\? 100% é\.wav$/);
    assert.match(row.cover_url, /\/covers\/\d+_[0-9a-z]*_embedded\.png$/);
    const stored = await fetch(row.file_url);
    assert.equal(stored.status, 200);
    assert.deepEqual(Buffer.from(await stored.arrayBuffer()), audio);
    assert.deepEqual(Buffer.from(await (await fetch(row.cover_url)).arrayBuffer()), PNG_1X1);
    assert.deepEqual(await rowsOf(tamas, "Hajnal"), [], "a private row stays its uploader's");

    await showSongs(page);
    assert.ok((await songTitles(page)).includes("Hajnal"));
    await page.click(".song-row:has-text('Hajnal') .row-play-btn");
    await page.waitForFunction(
      (src) => {
        const a = document.querySelector("audio");
        return a !== null && a.src === src && !a.paused && a.currentTime > 0.1;
      },
      row.file_url,
    );
    assert.equal(await page.getAttribute(".player-bar .cover img", "src"), row.cover_url);
  });

  it("adds several public files at once, each with its own tags or its file name", async () => {
    const paths = ["C:\\Bulk\\egy.wav", "/home/reka/ketto.wav", "C:\\Bulk\\harom.wav"];
    files.set(paths[0], taggedWav({ seconds: 1, tags: { title: "Első tömeges", artist: "Anna", picture: { type: "image/png", bytes: PNG_1X1 } } }));
    files.set(paths[1], taggedWav({ seconds: 1 }));
    files.set(paths[2], taggedWav({ seconds: 1, tags: { title: "Harmadik tömeges" } }));
    await openDialog(page);
    answerDialog(paths);
    await page.click(".btn-file-pick");
    await page.waitForSelector(".file-pick-label:text-is('3 fájl kiválasztva')");
    assert.deepEqual(await page.$$eval(".bulk-file-row span", (els) => els.map((e) => e.textContent)), ["egy", "ketto", "harom"]);
    await page.click(".modal .btn-primary:has-text('3 zene hozzáadása')");
    await page.waitForSelector(".modal-overlay", { state: "detached" });

    const expected = [
      ["Első tömeges", "Anna", true],
      ["ketto", "Ismeretlen előadó", false],
      ["Harmadik tömeges", "Ismeretlen előadó", false],
    ];
    for (const [title, artist, hasCover] of expected) {
      const rows = await rowsOf(tamas, title); // public: the other user sees them
      assert.equal(rows.length, 1, title);
      assert.equal(rows[0].artist, artist, title);
      assert.equal(rows[0].is_private, false, title);
      assert.equal(rows[0].cover_url !== "", hasCover, title);
    }
    await page.waitForFunction(() =>
      [...document.querySelectorAll(".song-list .song-title")].some((e) => e.textContent === "Harmadik tömeges"),
    );
    const titles = await songTitles(page);
    assert.deepEqual(titles.slice(-3), ["Első tömeges", "ketto", "Harmadik tömeges"]);
  });

  it("fills the fields from a YouTube link through the oEmbed service", async () => {
    const requests = [];
    await page.route("https://www.youtube.com/oembed**", (route) => {
      requests.push({ url: route.request().url(), headers: route.request().headers() });
      return route.fulfill({
        status: 200,
        headers: { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" },
        body: JSON.stringify({ title: "Anna - Dal - Élő", author_name: "AnnaVEVO", thumbnail_url: "https://i.ytimg.com/vi/abc/hq.jpg" }),
      });
    });
    await openDialog(page);
    await field(page, "https://...").fill("https://www.youtube.com/watch?v=abc&t=5");
    await page.click(".modal button:has-text('Lekérés')");
    await page.waitForSelector("text=Cím, előadó és borítókép kitöltve. A zene hangját még mindig neked kell megadnod (fájl vagy link).");
    assert.equal(await field(page, "Dal címe").inputValue(), "Dal - Élő");
    assert.equal(await field(page, "Ki csinálta?").inputValue(), "Anna");
    assert.equal(await field(page, "https://... vagy tallózás").inputValue(), "https://i.ytimg.com/vi/abc/hq.jpg");
    assert.equal(requests.length, 1);
    assert.equal(
      requests[0].url,
      "https://www.youtube.com/oembed?url=https%3A%2F%2Fwww.youtube.com%2Fwatch%3Fv%3Dabc%26t%3D5&format=json",
    );
    assert.equal(requests[0].headers.referer, undefined, "no referrer leaves the page");

    await field(page, "https://...").fill("https://open.spotify.com/album/1");
    await page.click(".modal button:has-text('Lekérés')");
    await page.waitForSelector("text=Ez nem egy támogatott link (Spotify, YouTube vagy SoundCloud kell).");
    assert.equal(requests.length, 1);
    await page.unroute("https://www.youtube.com/oembed**");
    await page.click(".modal button:has-text('Mégse')");
    await page.waitForSelector(".modal-overlay", { state: "detached" });
  });

  it("shows the failure of a refused upload and keeps every field for the next try", async () => {
    // The backend refuses an object name over 255 bytes.
    const longPath = `C:\\Zene\\${"hosszú".repeat(40)}.wav`;
    files.set(longPath, taggedWav({ seconds: 1 }));
    await openDialog(page);
    answerDialog(longPath);
    await page.click(".btn-file-pick");
    await page.waitForFunction(() => document.querySelector('.modal input[placeholder="Dal címe"]')?.value !== "");
    await field(page, "Dal címe").fill("Megmaradó cím");
    await field(page, "Ki csinálta?").fill("Megmaradó előadó");
    await field(page, "https://... vagy tallózás").fill("https://covers.test/c.jpg");
    await page.check(".modal-privacy-toggle input");
    await page.click(".modal .btn-primary:has-text('Hozzáadás')");
    await page.waitForSelector(".modal .login-error:has-text('Nem sikerült feltölteni. Próbáld újra.')");
    assert.equal(await field(page, "Dal címe").inputValue(), "Megmaradó cím");
    assert.equal(await field(page, "Ki csinálta?").inputValue(), "Megmaradó előadó");
    assert.equal(await field(page, "https://... vagy tallózás").inputValue(), "https://covers.test/c.jpg");
    assert.equal(await page.isChecked(".modal-privacy-toggle input"), true);
    assert.equal(await page.isEnabled(".modal .btn-primary"), true);
    assert.deepEqual(await rowsOf(reka, "Megmaradó cím"), []);

    // Another file, the kept fields: the next try goes through.
    files.set("C:\\Zene\\rovid.wav", taggedWav({ seconds: 1 }));
    answerDialog("C:\\Zene\\rovid.wav");
    await page.click(".btn-file-pick");
    await page.waitForFunction(() => document.querySelector(".file-pick-label")?.textContent === "rovid");
    await page.click(".modal .btn-primary:has-text('Hozzáadás')");
    await page.waitForSelector(".modal-overlay", { state: "detached" });
    const [row] = await rowsOf(reka, "Megmaradó cím");
    assert.equal(row.artist, "Megmaradó előadó");
    assert.equal(row.cover_url, "https://covers.test/c.jpg");
    assert.equal(row.is_private, true);
    assert.deepEqual(errors, []);
  });

  it("keeps the dialog and its fields when a text selection is dragged out onto the dimmed area", async () => {
    await openDialog(page);
    const title = field(page, "Dal címe");
    await title.fill("Kijelölt cím");
    const box = await title.boundingBox();
    const modal = await page.locator(".modal").boundingBox();
    // A point of the overlay left of the dialog box, level with the field.
    const outside = { x: Math.max(2, modal.x / 2), y: box.y + box.height / 2 };
    await page.mouse.move(box.x + box.width - 4, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(outside.x, outside.y, { steps: 5 });
    await page.mouse.up();
    assert.equal(await page.locator(".modal-overlay .modal").count(), 1);
    assert.equal(await title.inputValue(), "Kijelölt cím");
    // A plain click on the overlay still closes it.
    await page.mouse.click(outside.x, outside.y);
    await page.waitForSelector(".modal-overlay", { state: "detached" });
    assert.deepEqual(errors, []);
  });
});

// The length of an MP3 whose frames alone tell it (no Xing, Info or VBRI header; an ID3v2 tag in
// front, as a cover picture makes it), in the real window: the web view first gives 0 and learns
// the length once the track plays, and the player bar must then show it.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { seedTracks, signUp, startDefaultBackend } from "./support/backend.mjs";
import { audioState, click, texts } from "./support/page.mjs";
import { openSignedIn } from "./support/listening.mjs";
import { headerlessMp3 } from "./support/mp3.mjs";
import { waitFor } from "../support/harness.mjs";

const USER = "Hanna";
const PASSWORD = "hossz-nelkul-4";
const TRACK = { file: "fejlec-nelkul.mp3", title: "Fejléc nélkül", artist: "Próba", contentType: "audio/mpeg" };

let backend;
let app;

before(async () => {
  backend = await startDefaultBackend();
  const client = await signUp(backend, USER, PASSWORD);
  const mp3 = headerlessMp3({ seconds: 200, tagBytes: 400_000 });
  TRACK.seconds = mp3.seconds;
  await seedTracks(client, USER, [{ ...TRACK, bytes: mp3.bytes }]);
  app = await openSignedIn({ user: USER, password: PASSWORD, trackCount: 1 });
}, { timeout: 240_000 });

after(async () => {
  await app?.close();
  await backend?.stop();
});

test("the player bar shows the length of an MP3 without a length header once the web view knows it", { timeout: 120_000 }, async (t) => {
  const { run } = app;
  await run.waitInPage(`(document.querySelector("audio")?.readyState ?? 0) >= 1`, 60_000);
  t.diagnostic(`before the play the player bar shows ${JSON.stringify((await texts(run, ".player-bar .seek-time"))[1])}`);
  assert.equal(await click(run, ".player-bar .play-btn"), true);
  const known = await waitFor(async () => {
    const a = await audioState(run);
    return a && a.currentTime > 0.5 && a.duration > 0 && a;
  }, "the element to play and know the length", 30_000);
  // The frames' bitrate tells the length to within a frame or so.
  assert.ok(Math.abs(known.duration - TRACK.seconds) < 1, `the element says ${known.duration} s of ${TRACK.seconds} s`);
  const minutes = Math.floor(known.duration / 60);
  const seconds = Math.floor(known.duration % 60);
  const shown = `${minutes}:${String(seconds).padStart(2, "0")}`;
  let last;
  await waitFor(async () => {
    last = await texts(run, ".player-bar .seek-time");
    return last[1] === shown;
  }, "the length on the player bar", 10_000).catch(() => assert.deepEqual(last?.[1], shown));
  const max = await run.evalInPage(`Number(document.querySelector(".player-bar .seek-bar input").max)`);
  assert.ok(Math.abs(max - known.duration) < 0.01, `the seek slider ends at ${max}`);
});

// Resuming in the real window while the sound server answers late: the test's own PulseAudio is
// stopped (SIGSTOP) as the player bar's play is pressed and let go a moment later. Each time the
// position must move on from where it was paused, with the track's tone on the null sink.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { seedTracks, signUp, startDefaultBackend } from "./support/backend.mjs";
import { audioState, click } from "./support/page.mjs";
import { openSignedIn, waitForPlayingOn } from "./support/listening.mjs";
import { sineWav } from "./support/tone.mjs";

const USER = "Marci";
const PASSWORD = "fagyott-hang-5";
const TRACK = { file: "fagyott-440.wav", title: "Fagyott", artist: "Próba", frequency: 440 };
// About one late resume in fifteen stalls the engine; this many make a stall all but certain.
const CYCLES = 36;
// How long the server stays stopped, in turn.
const FROZEN_MS = [500, 1000, 1500, 2000, 3000, 4000];
const PLAYS_WITHIN_MS = 10_000;

let backend;
let window;

before(async () => {
  backend = await startDefaultBackend();
  const client = await signUp(backend, USER, PASSWORD);
  await seedTracks(client, USER, [{ ...TRACK, bytes: sineWav({ frequency: TRACK.frequency, seconds: 300 }) }]);
  window = await openSignedIn({ user: USER, password: PASSWORD, trackCount: 1 });
}, { timeout: 240_000 });

after(async () => {
  await window?.close();
  await backend?.stop();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const press = (run) => click(run, ".player-bar .play-btn");

test(`${CYCLES} resumes with the sound server stopped across each play on`, { timeout: 540_000 }, async (t) => {
  const { run, pulse } = window;
  try {
    assert.equal(await press(run), true, "the player bar's play button");
    await waitForPlayingOn(run, pulse, { from: 0, frequency: TRACK.frequency, ms: 60_000 });
    for (let cycle = 0; cycle < CYCLES; cycle++) {
      assert.equal(await press(run), true);
      await run.waitInPage(`document.querySelector("audio")?.paused === true`, 30_000);
      const pausedAt = (await audioState(run)).currentTime;
      const frozenMs = FROZEN_MS[cycle % FROZEN_MS.length];
      pulse.freeze();
      let pressed;
      try {
        // The page may wait on the stopped server: its answer comes once the server runs again.
        pressed = press(run);
        await sleep(frozenMs);
      } finally {
        pulse.thaw();
      }
      assert.equal(await pressed, true);
      try {
        await waitForPlayingOn(run, pulse, { from: pausedAt, frequency: TRACK.frequency, ms: PLAYS_WITHIN_MS });
      } catch (error) {
        throw new Error(`resume ${cycle + 1} of ${CYCLES} (server stopped ${frozenMs} ms): ${error.message}`);
      }
    }
  } catch (error) {
    t.diagnostic(`tavro stderr:\n${run.stderr}`);
    throw error;
  }
});

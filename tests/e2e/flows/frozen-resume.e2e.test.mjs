// Playing on in the real window while the sound server answers late or goes away: the test's own
// PulseAudio is stopped (SIGSTOP) as the player bar's play is pressed and let go a moment later,
// at the first play of a track that has sat loaded and at resumes after it; then it is
// restarted while the track plays, at once and with a moment between. Each time the position must
// move on from where it was, with the track's tone on the null sink.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { seedTracks, signUp, startDefaultBackend } from "./support/backend.mjs";
import { audioState, click } from "./support/page.mjs";
import { openSignedIn, waitForPlayingOn } from "./support/listening.mjs";
import { sineWav } from "./support/tone.mjs";

const USER = "Marci";
const PASSWORD = "fagyott-hang-5";
const TRACK = { file: "fagyott-440.wav", title: "Fagyott", artist: "Próba", frequency: 440 };
// Long enough for the engine's first play to be held back for longer than the test waits.
const SAT_MS = 20_000;
const CYCLES = 24;
// How long the server stays stopped, in turn.
const FROZEN_MS = [500, 1000, 1500, 2000, 3000, 4000];
const PLAYS_WITHIN_MS = 10_000;

let backend;
let app;

before(async () => {
  backend = await startDefaultBackend();
  const client = await signUp(backend, USER, PASSWORD);
  await seedTracks(client, USER, [{ ...TRACK, bytes: sineWav({ frequency: TRACK.frequency, seconds: 300 }) }]);
  app = await openSignedIn({ user: USER, password: PASSWORD, trackCount: 1 });
}, { timeout: 240_000 });

after(async () => {
  await app?.close();
  await backend?.stop();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const press = (run) => click(run, ".player-bar .play-btn");

/** Presses play with the server stopped for `frozenMs`; then it must play on from `from`. */
async function playAcrossFrozenServer(what, from, frozenMs) {
  const { run, pulse } = app;
  pulse.freeze();
  let pressed;
  try {
    // The page may wait on the stopped server: its answer comes once the server runs again.
    pressed = press(run);
    await sleep(frozenMs);
  } finally {
    pulse.thaw();
  }
  assert.equal(await pressed, true, "the player bar's play button");
  try {
    await waitForPlayingOn(run, pulse, { from, frequency: TRACK.frequency, ms: PLAYS_WITHIN_MS });
  } catch (error) {
    throw new Error(`${what} (server stopped ${frozenMs} ms): ${error.message}`);
  }
}

async function withStderr(t, body) {
  try {
    await body();
  } catch (error) {
    t.diagnostic(`tavro stderr:\n${app.run.stderr}`);
    throw error;
  }
}

test(`the first play of a track that sat loaded, then ${CYCLES} resumes, each with the sound server stopped across it`, { timeout: 420_000 }, (t) =>
  withStderr(t, async () => {
    const { run } = app;
    await run.waitInPage(`(() => { const a = document.querySelector("audio"); return a && a.readyState >= 2 && a.paused; })()`, 60_000);
    await sleep(SAT_MS);
    await playAcrossFrozenServer("the first play", 0, FROZEN_MS[1]);
    for (let cycle = 0; cycle < CYCLES; cycle++) {
      assert.equal(await press(run), true);
      await run.waitInPage(`document.querySelector("audio")?.paused === true`, 30_000);
      const pausedAt = (await audioState(run)).currentTime;
      await playAcrossFrozenServer(`resume ${cycle + 1} of ${CYCLES}`, pausedAt, FROZEN_MS[cycle % FROZEN_MS.length]);
    }
  }));

// A restart whose new server comes at once, and ones that take a moment: a pipeline rebuilt while
// no server answers must not settle on a sink that plays elsewhere or nowhere.
const RESTARTS_DOWN_MS = [0, 1000, 1000];

test(`${RESTARTS_DOWN_MS.length} restarts of the sound server while the track plays: each time it plays on from where it was`, { timeout: 180_000 }, (t) =>
  withStderr(t, async () => {
    const { run, pulse } = app;
    for (const [i, downMs] of RESTARTS_DOWN_MS.entries()) {
      const before = await audioState(run);
      assert.equal(before.paused, false, "the track plays");
      await pulse.restart({ downMs });
      try {
        await waitForPlayingOn(run, pulse, { from: before.currentTime, frequency: TRACK.frequency, ms: PLAYS_WITHIN_MS });
      } catch (error) {
        const failed = await run.evalInPage(`document.querySelector(".player-bar .playback-failed")?.textContent ?? null`);
        throw new Error(`restart ${i + 1} (no server for ${downMs} ms): ${error.message}; the player bar's failure notice: ${JSON.stringify(failed)}`);
      }
    }
  }));

// The first play of a track that has sat loaded in the real window for half a minute, pressed
// on the player bar, and then a resume after a pause of some seconds: each sounds and its clock
// moves on within seconds, on a sound server that keeps its sink running and on one that
// suspends an idle sink after a second, as desktops do.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { seedTracks, signUp, startDefaultBackend } from "./support/backend.mjs";
import { audioState, click } from "./support/page.mjs";
import { openSignedIn, waitForPlayingOn } from "./support/listening.mjs";
import { sineWav } from "./support/tone.mjs";

const USER = "Vera";
const PASSWORD = "varakozo-hang-2";
const TRACK = { file: "varakozo-440.wav", title: "Várakozó", artist: "Próba", frequency: 440 };
const SAT_SECONDS = 30;
const PAUSED_SECONDS = 5;
// The repair itself takes a couple of seconds; the rest is room for a busy machine.
const PLAYS_WITHIN_MS = 10_000;

let backend;

before(async () => {
  backend = await startDefaultBackend();
  const client = await signUp(backend, USER, PASSWORD);
  await seedTracks(client, USER, [{ ...TRACK, bytes: sineWav({ frequency: TRACK.frequency, seconds: 120 }) }]);
}, { timeout: 120_000 });

after(() => backend?.stop());

for (const [name, pulseOptions] of [
  ["a sink that keeps running", {}],
  ["a sink suspended after 1 s idle", { suspendIdleSeconds: 1 }],
]) {
  test(`the player bar's play after the track sat loaded ${SAT_SECONDS} s plays it, on ${name}`, { timeout: 300_000 }, async (t) => {
    const { pulse, run, close } = await openSignedIn({ user: USER, password: PASSWORD, trackCount: 1, pulseOptions });
    try {
      const loaded = await run.waitInPage(`(() => { const a = document.querySelector("audio"); return a && a.readyState >= 2 && a.paused; })()`, 60_000);
      assert.equal(loaded, true);
      await new Promise((r) => setTimeout(r, SAT_SECONDS * 1000));
      assert.equal(await click(run, ".player-bar .play-btn"), true, "the player bar's play button");
      const { state, heard } = await waitForPlayingOn(run, pulse, { from: 0, frequency: TRACK.frequency, ms: PLAYS_WITHIN_MS });
      t.diagnostic(`at ${state.currentTime.toFixed(2)} s, ${TRACK.frequency} Hz share ${heard.share.toFixed(3)}, RMS ${heard.level.toFixed(0)}`);
      assert.equal((await audioState(run)).src.endsWith(`/audio/${TRACK.file}`), true);

      assert.equal(await click(run, ".player-bar .play-btn"), true);
      await run.waitInPage(`document.querySelector("audio")?.paused === true`, 30_000);
      const pausedAt = (await audioState(run)).currentTime;
      await new Promise((r) => setTimeout(r, PAUSED_SECONDS * 1000));
      assert.equal(await click(run, ".player-bar .play-btn"), true);
      const resumed = await waitForPlayingOn(run, pulse, { from: pausedAt, frequency: TRACK.frequency, ms: PLAYS_WITHIN_MS });
      t.diagnostic(`paused at ${pausedAt.toFixed(2)} s for ${PAUSED_SECONDS} s, then at ${resumed.state.currentTime.toFixed(2)} s`);
    } catch (error) {
      t.diagnostic(`tavro stderr:\n${run.stderr}`);
      throw error;
    } finally {
      await close();
    }
  });
}

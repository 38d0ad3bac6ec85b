// A signed-in window with sound: the real backend with one user and their tracks, a PulseAudio
// of the run's own, the real program signed in through its form. `close()` undoes all of it.
import { launchTavro, startSession, waitFor } from "../../support/harness.mjs";
import { RECORD_RATE, startPulse } from "../../support/pulse.mjs";
import { audioState, click, typeInto } from "./page.mjs";
import { channelSamples, rms, toneShare } from "./tone.mjs";

/** `promise`, or a failure naming `what` once `ms` have passed. */
export function bounded(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`${what} took over ${ms} ms`)), ms))),
  ]).finally(() => clearTimeout(timer));
}

export async function openSignedIn({ user, password, trackCount, pulseOptions = {} }) {
  const cleanups = [];
  const close = async () => {
    for (const [what, stop] of cleanups.reverse()) {
      await bounded(stop(), 30_000, `stopping ${what}`).catch((error) => console.error(error.message));
    }
  };
  try {
    const pulse = await startPulse(pulseOptions);
    cleanups.push(["PulseAudio", () => pulse.stop()]);
    const session = await startSession();
    cleanups.push(["the X server and the bus", () => session.stop()]);
    const run = await launchTavro(session, { env: { PULSE_SERVER: pulse.server } });
    cleanups.push(["tavro", () => run.stop()]);
    await run.waitForEvent("page-ready", 90_000);

    await run.waitInPage(`!!document.querySelector(".login-screen #username")`, 60_000);
    await typeInto(run, "#username", user);
    await typeInto(run, "#password", password);
    if (!(await click(run, ".login-submit"))) throw new Error("no sign-in button");
    await run.waitInPage(`!document.querySelector(".login-screen") && document.querySelectorAll(".home-track-title").length === ${trackCount}`, 90_000);
    return { pulse, session, run, close };
  } catch (error) {
    await close();
    throw error;
  }
}

/** Starts `title` with its row's play button in the track list ("Zenék"); false without such a row. */
export async function playFromTrackList(run, title, trackCount) {
  if (!(await click(run, ".sidebar-item", "Zenék"))) return false;
  await run.waitInPage(`document.querySelectorAll(".song-row").length === ${trackCount}`);
  return run.evalBody(`
    const row = [...document.querySelectorAll(".song-row")].find((r) => r.querySelector(".song-title").textContent === ${JSON.stringify(title)});
    const button = row?.querySelector(".row-play-btn");
    if (!button) return false;
    button.click();
    return true;`);
}

/** How much of what the null sink plays over `seconds` is the `frequency` tone, and how loud. */
export async function listen(pulse, frequency, seconds = 0.6) {
  const samples = channelSamples(await pulse.record(seconds));
  return { level: rms(samples), share: toneShare(samples, frequency, RECORD_RATE) };
}

/**
 * Waits until the element plays on past `from` and the `frequency` tone sounds; a failure says
 * what the element and the monitor last showed.
 */
export async function waitForPlayingOn(run, pulse, { from, frequency, ms }) {
  let seen;
  await waitFor(async () => {
    seen = await audioState(run);
    return seen && !seen.paused && seen.currentTime > from + 0.5;
  }, "the position to move on", ms).catch((error) => {
    throw new Error(`${error.message} from ${from} s: the element shows ${JSON.stringify(seen)}`);
  });
  let heard;
  await waitFor(async () => {
    heard = await listen(pulse, frequency);
    return heard.share > 0.3;
  }, `the ${frequency} Hz tone`, ms).catch((error) => {
    throw new Error(`${error.message}: the monitor last heard ${JSON.stringify(heard)}, the element shows ${JSON.stringify(seen)}`);
  });
  return { state: seen, heard };
}

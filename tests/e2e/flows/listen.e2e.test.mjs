// One listening session through the whole program: the real tavro window under Xvfb, the real
// backend on the page's compiled-in address, sound into a PulseAudio null sink, and the
// now-playing state seen by playerctl on the session's bus. The steps run in order and share
// one program run; once a step fails the rest are skipped.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { promisify } from "node:util";
import { findWindow, launchTavro, startSession, waitFor } from "../support/harness.mjs";
import { playerctl } from "../nowplaying/support.mjs";
import { seedTracks, signUp, startDefaultBackend } from "./support/backend.mjs";
import { descendsFrom, RECORD_RATE, startPulse } from "../support/pulse.mjs";
import { audioState, click, texts, typeInto } from "./support/page.mjs";
import { channelSamples, rms, sineWav, toneShare } from "./support/tone.mjs";
import { bounded, playFromTrackList } from "./support/listening.mjs";

const execFileAsync = promisify(execFile);

const USER = "Lili";
const PASSWORD = "hangvilla-7";
// Two tones, so the recording tells which track is sounding.
const TRACKS = [
  { file: "alaphang-330.wav", title: "Alaphang", artist: "Kamarakórus", frequency: 330 },
  { file: "hangvilla-440.wav", title: "Hangvilla á 440", artist: "Öröm Együttes", frequency: 440 },
];
const CHOSEN = TRACKS[1];
const OTHER = TRACKS[0];
// Long enough that the track is still playing when the last check runs on a slow machine.
const TRACK_SECONDS = 90;
// What the web view's helpers say about this machine rather than about the program: media
// plugins it lacks, and the accessibility bus that a busy private session may not offer in time.
const ENVIRONMENT_NOTICES = [
  /^WebKit wasn't able to find a WebVTT encoder\./,
  /^GStreamer element \S+ not found\. Please install it$/,
  /^\*\* \(WebKitWebProcess:\d+\): WARNING \*\*: [\d:.]+: Can't connect to a11y bus: /,
];

const cleanups = [];
let session;
let run;
let pulse;
let failedStep = null;

function step(name, body) {
  test(name, { timeout: 180_000 }, async (t) => {
    if (failedStep) return t.skip(`"${failedStep}" failed`);
    try {
      await body(t);
    } catch (error) {
      failedStep = name;
      t.diagnostic(`tavro stderr:\n${run?.stderr ?? ""}`);
      throw error;
    }
  });
}

before(async () => {
  const backend = await startDefaultBackend();
  cleanups.push(["the backend", () => backend.stop()]);
  const client = await signUp(backend, USER, PASSWORD);
  await seedTracks(
    client,
    USER,
    TRACKS.map((track) => ({ ...track, bytes: sineWav({ frequency: track.frequency, seconds: TRACK_SECONDS }) })),
  );

  pulse = await startPulse();
  cleanups.push(["PulseAudio", () => pulse.stop()]);
  session = await startSession();
  cleanups.push(["the X server and the bus", () => session.stop()]);
  run = await launchTavro(session, { env: { PULSE_SERVER: pulse.server } });
  cleanups.push(["tavro", () => run.stop()]);
  await run.waitForEvent("page-ready", 90_000);
}, { timeout: 180_000 });

after(async () => {
  for (const [what, stop] of cleanups.reverse()) {
    await bounded(stop(), 30_000, `stopping ${what}`).catch((error) => console.error(error.message));
  }
});

step("signing in through the form shows the library, with the oldest track current and paused", async () => {
  await run.waitInPage(`!!document.querySelector(".login-screen #username")`, 60_000);
  assert.equal(await typeInto(run, "#username", USER), USER);
  assert.equal(await typeInto(run, "#password", PASSWORD), PASSWORD);
  assert.equal(await click(run, ".login-submit", "Belépés a könyvtárba"), true, "the submit button is there");

  const outcome = await run.waitInPage(
    `document.querySelector(".login-error")?.textContent || (!document.querySelector(".login-screen") && document.querySelector(".app") && "signed in")`,
    60_000,
  );
  assert.equal(outcome, "signed in");
  await run.waitInPage(`document.querySelectorAll(".home-track-title").length === ${TRACKS.length}`, 60_000);
  assert.deepEqual(await texts(run, ".home-track-title"), TRACKS.map((t) => t.title));

  const audio = await audioState(run);
  assert.ok(audio, "the first load makes an element for the current track");
  assert.ok(audio.src.endsWith(`/audio/${OTHER.file}`), audio.src);
  assert.equal(audio.paused, true);
});

step("starting a track from the track list plays it, with its tone on the null sink", async (t) => {
  assert.equal(await playFromTrackList(run, CHOSEN.title, TRACKS.length), true, "the chosen track's play button");

  // The first sound also builds the media stack's plugin registry in the fresh home.
  const started = await waitFor(async () => {
    const a = await audioState(run);
    return a && a.src.endsWith(`/audio/${CHOSEN.file}`) && !a.paused && a.currentTime > 0 && a;
  }, "the chosen track to start", 90_000);
  await waitFor(async () => (await audioState(run)).currentTime >= started.currentTime + 1, "playback to advance", 30_000);
  assert.deepEqual(await texts(run, ".song-row.active .song-title"), [CHOSEN.title]);

  const inputs = await waitFor(async () => {
    const found = [];
    for (const input of await pulse.sinkInputs()) {
      const { "application.name": name, "application.process.id": pid } = input.properties ?? {};
      // A sandboxed web process reports its pid from a namespace of its own.
      const ours = (await descendsFrom(pid, run.child.pid)) || !existsSync(`/proc/${pid}`);
      if (name === "tavro" && ours) found.push(input);
    }
    return found.length > 0 && found;
  }, "a sink input of the program on the null sink", 30_000);
  assert.ok(inputs.some((i) => i.corked === false), JSON.stringify(inputs));

  const samples = channelSamples(await pulse.record(1.5));
  const level = rms(samples);
  assert.ok(level > 500, `the null sink's monitor is silent (RMS ${level.toFixed(1)})`);
  const chosenShare = toneShare(samples, CHOSEN.frequency, RECORD_RATE);
  const otherShare = toneShare(samples, OTHER.frequency, RECORD_RATE);
  t.diagnostic(`monitor RMS ${level.toFixed(0)}, ${CHOSEN.frequency} Hz share ${chosenShare.toFixed(3)}, ${OTHER.frequency} Hz share ${otherShare.toFixed(4)}`);
  assert.ok(chosenShare > 0.3 && otherShare < 0.05, `tone shares: ${CHOSEN.frequency} Hz ${chosenShare}, ${OTHER.frequency} Hz ${otherShare}`);
});

step("playerctl sees the playing track, and its play-pause pauses and resumes the page", async () => {
  const shown = async () => ({
    title: (await playerctl(session, "metadata", "title")).out,
    artist: (await playerctl(session, "metadata", "artist")).out,
    status: (await playerctl(session, "status")).out,
  });
  const playing = { title: CHOSEN.title, artist: CHOSEN.artist, status: "Playing" };
  let last;
  await waitFor(async () => {
    last = await shown();
    return last.title === playing.title && last.artist === playing.artist && last.status === playing.status;
  }, "playerctl to show the track playing", 30_000).catch(() => assert.deepEqual(last, playing));

  assert.equal((await playerctl(session, "play-pause")).code, 0);
  await run.waitInPage(`document.querySelector("audio")?.paused === true`, 30_000);
  await waitFor(async () => (await playerctl(session, "status")).out === "Paused", "the status Paused", 30_000);
  assert.equal((await audioState(run)).src.endsWith(`/audio/${CHOSEN.file}`), true);
  // A paused stream sends nothing more; the monitor falls silent once its buffer has drained.
  await waitFor(async () => rms(channelSamples(await pulse.record(0.5))) < 50, "the null sink to fall silent", 30_000);

  const pausedAt = (await audioState(run)).currentTime;
  assert.equal((await playerctl(session, "play-pause")).code, 0);
  let seen;
  await waitFor(async () => {
    const a = (seen = await audioState(run));
    // While the pipeline is still changing state it has no position and the element reads
    // exactly 0; a track that really started over reads the times on its way back up.
    if (!a.paused && a.currentTime > 0 && a.currentTime < pausedAt - 0.05) {
      assert.fail(`playback started over at ${a.currentTime} s instead of resuming at ${pausedAt} s`);
    }
    return !a.paused && a.currentTime > pausedAt + 0.5;
  }, "playback to resume where it stopped", 30_000).catch(async (e) => {
    const status = (await playerctl(session, "status")).out;
    throw new Error(`${e.message}: paused at ${pausedAt} s, then ${JSON.stringify(seen)}, playerctl says ${status}`);
  });
  await waitFor(async () => (await playerctl(session, "status")).out === "Playing", "the status Playing", 30_000);
  await waitFor(async () => toneShare(channelSamples(await pulse.record(0.6)), CHOSEN.frequency, RECORD_RATE) > 0.3,
    `the ${CHOSEN.frequency} Hz tone to sound again`, 30_000);
});

step("playerctl next and previous skip as the bar's buttons do: playing goes on playing", async () => {
  // Two tracks in library order: next and previous both move to the other one.
  const sounding = async (track) => {
    await waitFor(async () => {
      const a = await audioState(run);
      return a && a.src.endsWith(`/audio/${track.file}`) && !a.paused && a.currentTime > 0.3;
    }, `${track.title} to play after the skip`, 60_000);
    await waitFor(async () => (await playerctl(session, "status")).out === "Playing", "the status Playing", 30_000);
    await waitFor(async () => (await playerctl(session, "metadata", "title")).out === track.title, `the title ${track.title}`, 30_000);
    await waitFor(async () => toneShare(channelSamples(await pulse.record(0.6)), track.frequency, RECORD_RATE) > 0.3,
      `the ${track.frequency} Hz tone`, 30_000);
  };
  assert.equal((await playerctl(session, "next")).code, 0);
  await sounding(OTHER);
  assert.equal((await playerctl(session, "previous")).code, 0);
  await sounding(CHOSEN);
});

step("from paused, a media-key skip changes the track and plays it, as the bar's skip does", async () => {
  assert.equal((await playerctl(session, "play-pause")).code, 0);
  await run.waitInPage(`document.querySelector("audio")?.paused === true`, 30_000);
  await waitFor(async () => (await playerctl(session, "status")).out === "Paused", "the status Paused", 30_000);
  assert.equal((await playerctl(session, "next")).code, 0);
  await waitFor(async () => {
    const a = await audioState(run);
    return a && a.src.endsWith(`/audio/${OTHER.file}`) && !a.paused && a.currentTime > 0.3;
  }, "the other track to play after next from paused", 60_000);
  await waitFor(async () => (await playerctl(session, "status")).out === "Playing", "the status Playing", 30_000);
  await waitFor(async () => toneShare(channelSamples(await pulse.record(0.6)), OTHER.frequency, RECORD_RATE) > 0.3,
    `the ${OTHER.frequency} Hz tone`, 30_000);
});

step("closing the window ends the program with status 0", async () => {
  const id = await findWindow(session, "Tavro");
  await execFileAsync(process.env.TAVRO_X_CLOSE, [id], { env: { ...process.env, DISPLAY: session.display }, timeout: 10_000 });
  const { code, signal } = await run.waitExit(30_000);
  assert.equal(signal, null);
  assert.equal(code, 0);
  const unexpected = run.stderr.split("\n").filter((line) => line !== "" && !ENVIRONMENT_NOTICES.some((notice) => notice.test(line)));
  assert.deepEqual(unexpected, []);
});

// What the desktop's media controls say about the page's player, read by the real playerctl on
// the session's bus while the real window plays from the real backend: the volume and the
// position are the page's, Stop pauses, and after sign-out there is no track. The steps share one
// program run and follow each other; each checks what it is about.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { findWindow, waitFor } from "../support/harness.mjs";
import { playerctl } from "../nowplaying/support.mjs";
import { seedTracks, signUp, startDefaultBackend } from "./support/backend.mjs";
import { audioState, click, typeInto } from "./support/page.mjs";
import { openSignedIn, playFromTrackList } from "./support/listening.mjs";
import { sineWav } from "./support/tone.mjs";
import { execFile } from "node:child_process";
import { promisify } from "node:util";

const execFileAsync = promisify(execFile);

const USER = "Panni";
const PASSWORD = "hangerő-50";
const TRACKS = [
  { file: "elso-330.wav", title: "Első", artist: "Kamarakórus", frequency: 330 },
  { file: "masodik-440.wav", title: "Második", artist: "Öröm Együttes", frequency: 440 },
];
const TRACK_SECONDS = 150;
// Once its stream is on the sound server the engine takes the element's volume back from it, and
// PulseAudio keeps a volume as a whole step of a cubic scale: 0.5 comes back as 0.5000012. The
// page's own volume (what playerctl reads) stays as set.
const SERVER_VOLUME_STEP = 1e-4;
const ENVIRONMENT_NOTICES = [
  /^WebKit wasn't able to find a WebVTT encoder\./,
  /^GStreamer element \S+ not found\. Please install it$/,
  /^\*\* \(WebKitWebProcess:\d+\): WARNING \*\*: [\d:.]+: Can't connect to a11y bus: /,
];

let backend;
let app;
let session;
let run;

before(async () => {
  backend = await startDefaultBackend();
  const client = await signUp(backend, USER, PASSWORD);
  await seedTracks(client, USER, TRACKS.map((track) => ({ ...track, bytes: sineWav({ frequency: track.frequency, seconds: TRACK_SECONDS }) })));
  app = await openSignedIn({ user: USER, password: PASSWORD, trackCount: TRACKS.length });
  ({ session, run } = app);
}, { timeout: 240_000 });

after(async () => {
  await app?.close();
  await backend?.stop();
});

const read = async (...args) => (await playerctl(session, ...args)).out;
const seconds = async () => Number(await read("position"));

// Polls until `check` holds; on a timeout the failure shows what `show` read last.
async function until(check, what, show) {
  let last;
  await waitFor(async () => {
    last = await show();
    return check(last);
  }, what, 60_000).catch(() => assert.fail(`${what}; last seen: ${JSON.stringify(last)}`));
  return last;
}

// playerctl's position beside the element's, read around it.
async function positions() {
  const before = (await audioState(run)).currentTime;
  const reported = await seconds();
  const after = (await audioState(run)).currentTime;
  return { before, reported, after };
}

// A playing position may be a little ahead or behind of the element's between its reports.
const agrees = ({ before, reported, after }, slack) => reported >= before - slack && reported <= after + slack;

test("signed in, the current track is reported paused at the page's volume and position", { timeout: 180_000 }, async () => {
  const shown = await until((s) => s.title === TRACKS[0].title && s.status === "Paused", "playerctl to show the first track paused", async () => ({
    title: await read("metadata", "title"),
    status: await read("status"),
    volume: await read("volume"),
  }));
  const audio = await audioState(run);
  const volume = await run.evalInPage(`document.querySelector("audio").volume`);
  assert.ok(Math.abs(volume - 0.5) < SERVER_VOLUME_STEP, `the page plays at half volume (the element reads ${volume})`);
  assert.equal(Number(shown.volume), 0.5, `playerctl reads the page's volume, not ${shown.volume}`);
  assert.equal(await seconds(), audio.currentTime);
});

test("while a track plays its position moves on with the element's, and a seek moves it too", { timeout: 180_000 }, async () => {
  assert.equal(await playFromTrackList(run, TRACKS[1].title, TRACKS.length), true);
  await until((a) => a && a.src.endsWith(`/audio/${TRACKS[1].file}`) && !a.paused && a.currentTime > 2, "the second track to play", () => audioState(run));
  await until((s) => s === "Playing", "the status Playing", () => read("status"));
  await until((p) => p.reported > 2 && agrees(p, 1.5), "playerctl's position to follow the element's", positions);

  assert.equal(await typeInto(run, ".player-bar .seek-bar input.slider", "90"), "90");
  await until((p) => p.before >= 90 && p.reported >= 90 && agrees(p, 1.5), "playerctl's position to follow the seek", positions);
});

test("a volume change in the page is the volume playerctl reads", { timeout: 120_000 }, async () => {
  assert.equal(await typeInto(run, ".player-bar .volume-control input.slider", "0.3"), "0.3");
  await run.waitInPage(`Math.abs(document.querySelector("audio").volume - 0.3) < ${SERVER_VOLUME_STEP}`);
  await until((v) => v === "0.300000", "playerctl to read the new volume", () => read("volume"));
});

test("playerctl stop pauses the page where it is, and the position stands there", { timeout: 120_000 }, async () => {
  assert.equal((await playerctl(session, "stop")).code, 0);
  await run.waitInPage(`document.querySelector("audio")?.paused === true`, 30_000);
  await until((s) => s === "Paused", "the status Paused", () => read("status"));
  const stopped = (await audioState(run)).currentTime;
  assert.ok(stopped >= 90, `paused at ${stopped} s, not from the beginning`);
  await until((p) => Math.abs(p - stopped) < 0.1, "playerctl's position to stand where the page paused", seconds);
  // Stop on a paused player changes nothing.
  assert.equal((await playerctl(session, "stop")).code, 0);
  assert.equal(await read("status"), "Paused");
  assert.equal((await audioState(run)).paused, true);
});

test("after sign-out there is no current track: Stopped, with no title", { timeout: 120_000 }, async () => {
  assert.equal(await click(run, ".topbar-profile-btn"), true);
  await run.waitInPage(`!!document.querySelector(".profile-logout")`);
  assert.equal(await click(run, ".profile-logout", "Kijelentkezés"), true);
  await run.waitInPage(`!!document.querySelector(".login-screen") && !document.querySelector("audio")`, 60_000);
  const shown = await until((s) => s.status === "Stopped", "the status Stopped", async () => ({
    status: await read("status"),
    title: await read("metadata", "title"),
    position: await read("position"),
  }));
  assert.deepEqual(shown, { status: "Stopped", title: "", position: "0.000000" });
});

test("closing the window ends the program with status 0 and a quiet terminal", { timeout: 60_000 }, async () => {
  const id = await findWindow(session, "Tavro");
  await execFileAsync(process.env.TAVRO_X_CLOSE, [id], { env: { ...process.env, DISPLAY: session.display }, timeout: 10_000 });
  const { code, signal } = await run.waitExit(30_000);
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
  const unexpected = run.stderr.split("\n").filter((line) => line !== "" && !ENVIRONMENT_NOTICES.some((notice) => notice.test(line)));
  assert.deepEqual(unexpected, []);
});

// Skipping through tracks in the real tavro window under Xvfb, with sound into a PulseAudio null
// sink: however many track changes there were, the program holds one audio stream, the
// current track's, and its web process does not keep a connection for every element it played.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { readdir, readFile, readlink } from "node:fs/promises";
import { waitFor } from "../support/harness.mjs";
import { seedTracks, signUp, startDefaultBackend } from "./support/backend.mjs";
import { descendsFrom } from "../support/pulse.mjs";
import { audioState, click } from "./support/page.mjs";
import { openSignedIn } from "./support/listening.mjs";
import { sineWav } from "./support/tone.mjs";

const USER = "Szilvi";
const PASSWORD = "ugras-hang-3";
const TRACKS = [220, 262, 294, 330].map((frequency, i) => ({
  file: `ugras-${frequency}.wav`,
  title: `Ugrás ${i + 1}`,
  artist: "Próba",
  frequency,
}));
const SKIPS = 8;

let backend;
let app;
let run;
let pulse;
let socketsAtFirst = null;

before(async () => {
  backend = await startDefaultBackend();
  const client = await signUp(backend, USER, PASSWORD);
  await seedTracks(client, USER, TRACKS.map((t) => ({ ...t, bytes: sineWav({ frequency: t.frequency, seconds: 60 }) })));
  app = await openSignedIn({ user: USER, password: PASSWORD, trackCount: TRACKS.length });
  ({ run, pulse } = app);
}, { timeout: 240_000 });

after(async () => {
  await app?.close();
  await backend?.stop();
});

/** The program's streams on the null sink (a sandboxed web process may report a pid of its own namespace). */
async function programStreams() {
  const found = [];
  for (const input of await pulse.sinkInputs()) {
    const { "application.name": name, "application.process.id": pid } = input.properties ?? {};
    if (name === "tavro" && ((await descendsFrom(pid, run.child.pid)) || !existsSync(`/proc/${pid}`))) found.push(input);
  }
  return found;
}

/** Open sockets of the program's web processes: WebKit opens a bus connection per media element. */
async function webProcessSockets() {
  let sockets = 0;
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const comm = await readFile(`/proc/${entry}/comm`, "utf8").catch(() => "");
    if (comm.trim() !== "WebKitWebProces" || !(await descendsFrom(entry, run.child.pid))) continue;
    for (const fd of await readdir(`/proc/${entry}/fd`).catch(() => [])) {
      if ((await readlink(`/proc/${entry}/fd/${fd}`).catch(() => "")).startsWith("socket:")) sockets++;
    }
  }
  return sockets;
}

async function playing(file) {
  return waitFor(async () => {
    const a = await audioState(run);
    return a && a.src.endsWith(`/audio/${file}`) && !a.paused && a.currentTime > 0.2 && a;
  }, `${file} to play`, 90_000);
}

test("after several skips the program holds one audio stream", { timeout: 420_000 }, async (t) => {
  assert.equal(await click(run, ".home-track-row", TRACKS[0].title), true);
  await playing(TRACKS[0].file);
  socketsAtFirst = await webProcessSockets();

  for (let i = 1; i <= SKIPS; i++) {
    assert.equal(await click(run, '.player-bar .icon-btn[title="Következő"]'), true, "the next button");
    await playing(TRACKS[i % TRACKS.length].file);
  }

  // A released stream leaves the server at once; give a busy machine time all the same.
  let streams = [];
  await waitFor(async () => (streams = await programStreams()).length === 1, "one stream of the program", 30_000).catch(() => {});
  t.diagnostic(`streams of the program after ${SKIPS} skips: ${streams.length}`);
  assert.equal(streams.length, 1, JSON.stringify(streams.map((s) => ({ index: s.index, corked: s.corked }))));
  assert.equal(streams[0].corked, false, "the one stream is the playing track's");
});

// A discarded element holds its connection until the page's heap is collected, which the program
// does after each element the page takes out of its document.
test("the web process lets go of the connections of discarded elements", { timeout: 60_000 }, async (t) => {
  assert.notEqual(socketsAtFirst, null, "the skips ran");
  let sockets = 0;
  await waitFor(async () => (sockets = await webProcessSockets()) <= socketsAtFirst + 1, "the web process to drop old connections", 30_000).catch(() => {});
  t.diagnostic(`web process sockets: ${socketsAtFirst} with the first track, ${sockets} after ${SKIPS} skips`);
  assert.ok(sockets <= socketsAtFirst + 1, `${sockets} sockets after ${SKIPS} skips, ${socketsAtFirst} with the first track`);
});

// On demand: what the web processes hold after 100 track changes in the real window, with the
// page's heap collected as this build does it (TAVRO_BIN), beside a baseline build of the program
// (TAVRO_BASELINE_BIN, the executable with its web-process folder beside it) measured in the same
// run. Sides alternate within each pair, every change is checked, and each ratio is the median
// of the pairs' ratios (this build over the baseline), with their min and max.
//
//   TAVRO_BIN=… TAVRO_BASELINE_BIN=… TAVRO_BACKEND_BIN=… node --experimental-websocket tests/bench/discard_bench.mjs [pairs]
import { readdir, readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import { launchTavro, makeHome, startDbus, startXvfb } from "../e2e/support/harness.mjs";
import { seedTracks, signUp, startDefaultBackend } from "../e2e/flows/support/backend.mjs";
import { startPulse } from "../e2e/support/pulse.mjs";
import { click, typeInto } from "../e2e/flows/support/page.mjs";
import { sineWav } from "../e2e/flows/support/tone.mjs";
import { median, pssMb } from "./support/processes.mjs";

const CHANGES = 100;
const PAIRS = Number(process.argv[2] ?? 3);
const USER = "Valto";
const PASSWORD = "valto-jelszo-1";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const fmt = (x, d = 2) => x.toFixed(d);

/** Connections joined on the program's private bus (accepted sockets, state 03). */
async function busPeers(runtimeDir) {
  const [dir] = (await readdir(runtimeDir)).filter((name) => name.startsWith("tavro-web-bus-"));
  if (!dir) throw new Error("the program has no web processes' bus");
  const socket = join(runtimeDir, dir, "bus");
  return (await readFile("/proc/net/unix", "utf8"))
    .split("\n")
    .map((line) => line.trim().split(/\s+/))
    .filter((f) => f[7] === socket && f[5] === "03").length;
}

// Presses "next" and waits, in the page, for the next track to play past 0.1 s.
const NEXT_TRACK = `
  const from = document.querySelector("audio")?.src;
  const button = document.querySelector('.player-bar .icon-btn[title="Következő"]');
  if (!button) throw new Error("no next button");
  button.click();
  const deadline = performance.now() + 60000;
  for (;;) {
    const a = document.querySelector("audio");
    if (a && a.src !== from && !a.paused && a.currentTime > 0.1) return { changed: true };
    if (performance.now() > deadline) return { changed: false, from, audio: a && { src: a.src, paused: a.paused, currentTime: a.currentTime } };
    await new Promise((r) => setTimeout(r, 50));
  }`;

async function side(base, bin) {
  const home = await makeHome();
  const run = await launchTavro({ display: base.display, dbus: base.dbus, home, pulse: base.pulse }, { bin });
  try {
    await run.waitForEvent("page-ready", 90_000);
    await run.waitInPage(`!!document.querySelector(".login-screen #username")`, 60_000);
    await typeInto(run, "#username", USER);
    await typeInto(run, "#password", PASSWORD);
    if (!(await click(run, ".login-submit"))) throw new Error("no submit button");
    await run.waitInPage(`document.querySelectorAll(".home-track-row").length === ${base.tracks}`, 60_000);
    if (!(await click(run, ".home-track-row"))) throw new Error("no track row");
    await run.waitInPage(`(() => { const a = document.querySelector("audio"); return a && !a.paused && a.currentTime > 0.1; })()`, 60_000);
    for (let i = 0; i < CHANGES; i++) {
      const r = await run.evalBody(NEXT_TRACK, 90_000);
      if (!r.changed) throw new Error(`change ${i + 1}: ${JSON.stringify(r)}`);
    }
    const peersAtOnce = await busPeers(home.XDG_RUNTIME_DIR);
    await sleep(3000);
    return {
      peersAtOnce,
      peers: await busPeers(home.XDG_RUNTIME_DIR),
      pss: await pssMb(run.child.pid, "Pss"),
      anon: await pssMb(run.child.pid, "Pss_Anon"),
    };
  } finally {
    await run.stop();
    await rm(home.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

const cleanups = [];
try {
  const baselineBin = process.env.TAVRO_BASELINE_BIN;
  if (!baselineBin || !process.env.TAVRO_BIN) throw new Error("TAVRO_BIN and TAVRO_BASELINE_BIN must name the two builds");
  const x = await startXvfb();
  cleanups.push(() => x.stop());
  const dbus = await startDbus();
  cleanups.push(() => dbus.stop());
  const pulse = await startPulse();
  cleanups.push(() => pulse.stop());
  const backend = await startDefaultBackend();
  cleanups.push(() => backend.stop());
  const client = await signUp(backend, USER, PASSWORD);
  const tracks = [220, 262, 294, 330, 392].map((frequency, i) => ({
    file: `valto-${frequency}.wav`,
    title: `Váltás ${i + 1}`,
    artist: "Mérés",
    bytes: sineWav({ frequency, seconds: 60 }),
  }));
  await seedTracks(client, USER, tracks);
  const base = { display: x.display, dbus, pulse, tracks: tracks.length };

  console.log(`${CHANGES} track changes in the real window, ${PAIRS} pairs (this build / the baseline):`);
  const ratios = { peersAtOnce: [], peers: [], pss: [], anon: [] };
  for (let i = 0; i < PAIRS; i++) {
    // Alternating which side goes first, so neither always meets the warmer machine.
    const order = i % 2 === 0 ? ["baseline", "build"] : ["build", "baseline"];
    const got = {};
    for (const which of order) got[which] = await side(base, which === "baseline" ? baselineBin : process.env.TAVRO_BIN);
    const line = (key, unit = "") => `${fmt(got.baseline[key], 0)}${unit} → ${fmt(got.build[key], 0)}${unit}`;
    console.log(
      `  pair ${i + 1}: bus peers right after ${line("peersAtOnce")}, 3 s after ${line("peers")}; ` +
        `PSS ${line("pss", " MB")} (anonymous ${line("anon", " MB")})`,
    );
    // A side with no peer left counts as one, so the ratio stays finite.
    for (const key of Object.keys(ratios)) ratios[key].push(Math.max(got.build[key], 1) / Math.max(got.baseline[key], 1));
  }
  const summary = (xs) => `${fmt(median(xs))} (min ${fmt(Math.min(...xs))}, max ${fmt(Math.max(...xs))})`;
  console.log(`  bus peers right after the last change: ${summary(ratios.peersAtOnce)}`);
  console.log(`  bus peers 3 s after: ${summary(ratios.peers)}`);
  console.log(`  PSS: ${summary(ratios.pss)}`);
  console.log(`  anonymous PSS: ${summary(ratios.anon)}`);
} catch (error) {
  console.error(error);
  process.exitCode = 1;
} finally {
  for (const stop of cleanups.reverse()) await Promise.resolve(stop()).catch(() => {});
}

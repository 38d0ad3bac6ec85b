// On demand: what the program costs while it runs, in the real window under Xvfb against the real
// backend, each figure beside a baseline measured in the same run. Which side goes first
// alternates from pair to pair, every answer is checked, and a ratio is the median of the pairs'
// ratios (with their min and max). Both sides are measured in the steady state: after a settle
// time that follows the last thing the benchmark did.
//
// The sections with a bare-window baseline run twice: first with both sides compositing as tavro
// chooses (the bare window runs tavro's own probe), then with both asked through WebKit's
// environment variables to run the other way. Where tavro turns compositing off, its choice stands
// over the variable and only the baseline changes. Each side's mode is the one its page reports,
// and is printed.
//
//   node --experimental-websocket tests/bench/resource_bench.mjs [section ...]
// Sections: idle, playing, memory, frames, skips, load, read (all by default). Needs TAVRO_BIN (a
// test build), TAVRO_BACKEND_BIN and TAVRO_BARE_WINDOW.
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { readdir, readFile, writeFile, rm } from "node:fs/promises";
import { join } from "node:path";
import { findWindow, launchTavro, makeHome, startDbus, startXvfb, x11 } from "../e2e/support/harness.mjs";
import { signUp, startDefaultBackend, settings } from "../e2e/flows/support/backend.mjs";
import { startPulse } from "../e2e/support/pulse.mjs";
import { audioState, click, typeInto } from "../e2e/flows/support/page.mjs";
import { sineWav } from "../e2e/flows/support/tone.mjs";
import { anonByProcess, median, pssMb, tree } from "./support/processes.mjs";

const BARE = process.env.TAVRO_BARE_WINDOW;
const sections = process.argv.slice(2).length ? process.argv.slice(2) : ["idle", "playing", "memory", "frames", "skips", "load", "read"];
const PASSWORD = "mero-jelszo-1";
const TICKS = 100; // USER_HZ on Linux
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const fmt = (x, d = 2) => x.toFixed(d);
const spread = (xs, d = 2) => `${fmt(median(xs), d)} (min ${fmt(Math.min(...xs), d)}, max ${fmt(Math.max(...xs), d)})`;
// What follows the benchmark's own last step (a scroll, the start of playback, a load) before a
// figure is taken.
const SETTLE_MS = 10_000;
// 3D transforms match only in a view that composites; the bare window asks the same.
const COMPOSITING_QUERY = `matchMedia("(-webkit-transform-3d)").matches ? "on" : "off"`;

// ---- processes -------------------------------------------------------------------------------

async function cpuTicks(pids) {
  let total = 0;
  for (const pid of pids) {
    const stat = await readFile(`/proc/${pid}/stat`, "utf8").catch(() => null);
    if (!stat) continue;
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    total += Number(fields[11]) + Number(fields[12]); // utime, stime
  }
  return total;
}

/** Percent of one core used by the tree over `seconds`. */
async function cpuOver(root, seconds) {
  return (await cpuByProcess(root, seconds)).total;
}

/** The same, with each process's share by its name (the UI process, the web and network processes). */
async function cpuByProcess(root, seconds) {
  const pids = await tree(root);
  const names = new Map();
  for (const pid of pids) names.set(pid, (await readFile(`/proc/${pid}/comm`, "utf8").catch(() => "?")).trim());
  const t0 = process.hrtime.bigint();
  const a = await Promise.all(pids.map((pid) => cpuTicks([pid])));
  await sleep(seconds * 1000);
  const b = await Promise.all(pids.map((pid) => cpuTicks([pid])));
  const elapsed = Number(process.hrtime.bigint() - t0) / 1e9;
  const parts = {};
  let total = 0;
  pids.forEach((pid, i) => {
    const pct = ((b[i] - a[i]) / TICKS / elapsed) * 100;
    total += pct;
    parts[names.get(pid)] = (parts[names.get(pid)] ?? 0) + pct;
  });
  return { total, parts };
}

const partsText = (parts) =>
  Object.entries(parts)
    .filter(([, pct]) => pct >= 0.05)
    .sort((x, y) => y[1] - x[1])
    .map(([name, pct]) => `${name} ${fmt(pct, 1)}`)
    .join(", ");

// ---- the two programs ------------------------------------------------------------------------

async function freshSession(base) {
  return { display: base.display, dbus: base.dbus, home: await makeHome(), pulse: null };
}

async function startTavro(base, mode = base.modes.tavro) {
  const session = await freshSession(base);
  const run = await launchTavro(session, { env: { PULSE_SERVER: base.pulse.server, ...mode.env } });
  await run.waitForEvent("page-ready", 90_000);
  const compositing = await run.evalInPage(COMPOSITING_QUERY);
  return {
    run,
    pid: run.child.pid,
    compositing,
    async stop() {
      await run.stop();
      await rm(session.home.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    },
  };
}

async function startBare(base, html, { schemeFile, evaluate = false, mode = base.modes.tavro } = {}) {
  const home = await makeHome();
  const args = ["--stay", "--compositing", mode.bare];
  if (schemeFile || evaluate) args.push("--eval-stdin");
  if (schemeFile) args.push("--scheme-file", schemeFile);
  if (html) {
    const file = join(home.root, "page.html");
    await writeFile(file, html);
    args.push(file, settings.supabaseUrl + "/");
  }
  const child = spawn(BARE, args, {
    env: { PATH: process.env.PATH, DISPLAY: base.display, DBUS_SESSION_BUS_ADDRESS: base.dbus.address, HOME: home.HOME,
      XDG_DATA_HOME: home.XDG_DATA_HOME, XDG_CACHE_HOME: home.XDG_CACHE_HOME, XDG_CONFIG_HOME: home.XDG_CONFIG_HOME,
      XDG_RUNTIME_DIR: home.XDG_RUNTIME_DIR, NO_AT_BRIDGE: "1", PULSE_SERVER: base.pulse.server, ...mode.env },
    stdio: [schemeFile || evaluate ? "pipe" : "ignore", "pipe", "ignore"],
  });
  // Answers of --eval-stdin, in the order the bodies were sent.
  const answers = [];
  let lines = "";
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (d) => {
    lines += d;
    let nl;
    while ((nl = lines.indexOf("\n")) >= 0) {
      const line = lines.slice(0, nl);
      lines = lines.slice(nl + 1);
      if (line.startsWith("result ")) answers.shift()?.resolve(JSON.parse(line.slice(7)));
      else if (line.startsWith("error ")) answers.shift()?.reject(new Error(line.slice(6)));
    }
  });
  const compositing = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the bare window did not render")), 60_000);
    let seen = "";
    child.stdout.on("data", (d) => {
      seen += d;
      const m = seen.match(/^rendered compositing=(on|off)$/m);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
  });
  return {
    pid: child.pid,
    compositing,
    // One line per body; a body must not hold a line comment.
    evalBody(body, ms = 120_000) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error("the bare window did not answer")), ms);
        const settle = (f) => (v) => {
          clearTimeout(timer);
          f(v);
        };
        answers.push({ resolve: settle(resolve), reject: settle(reject) });
        child.stdin.write(body.replace(/\n/g, " ") + "\n");
      });
    },
    async stop() {
      child.kill("SIGTERM");
      await new Promise((r) => (child.exitCode !== null ? r() : child.once("exit", r)));
      await rm(home.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    },
  };
}

// ---- what the user does ----------------------------------------------------------------------

async function signIn(run, user) {
  await run.waitInPage(`!!document.querySelector(".login-screen #username")`, 60_000);
  await typeInto(run, "#username", user);
  await typeInto(run, "#password", PASSWORD);
  if (!(await click(run, ".login-submit"))) throw new Error("no submit button");
}

async function expectCount(run, n, ms = 600_000) {
  await run.waitInPage(`document.querySelector(".section-count")?.textContent === "${n} zeneszám"`, ms);
}

async function openSongs(run, n) {
  if (!(await click(run, ".sidebar-item", "Zenék"))) throw new Error("no Zenék entry");
  await run.waitInPage(`document.querySelectorAll(".song-list .song-row").length > 0`, 600_000);
  const last = await run.evalBody(`
    const region = document.querySelector(".content-inner");
    region.scrollTop = region.scrollHeight;
    // The rows near the new place are drawn after the scroll event; give them a few frames.
    const lastDrawn = () => {
      const rows = document.querySelectorAll(".song-list .song-row");
      return rows[rows.length - 1].querySelector(".song-index").textContent;
    };
    const until = performance.now() + 10000;
    while (lastDrawn() !== "${n}" && performance.now() < until) await new Promise((r) => requestAnimationFrame(r));
    const value = lastDrawn();
    region.scrollTop = 0;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return value;`);
  if (last !== String(n)) throw new Error(`the last row is number ${last}, not ${n}`);
}

// ---- data ------------------------------------------------------------------------------------

async function seed(backend, sizes) {
  const users = {};
  const wav = sineWav({ frequency: 330, seconds: 240 });
  let fileUrl = null;
  for (const size of sizes) {
    const user = `mero${size}`;
    const client = await signUp(backend, user, PASSWORD);
    if (!fileUrl) {
      const bucket = client.storage.from(settings.SONGS_BUCKET);
      const up = await bucket.upload("audio/mero.wav", wav, { contentType: "audio/wav" });
      if (up.error) throw new Error(up.error.message);
      fileUrl = bucket.getPublicUrl("audio/mero.wav").data.publicUrl;
    }
    // Private rows, so each user's library is exactly its own.
    for (let start = 0; start < size; start += 1000) {
      const rows = [];
      for (let i = start; i < Math.min(size, start + 1000); i++) {
        rows.push({ title: `Mérés ${i + 1}`, artist: `Előadó ${i % 97}`, uploaded_by: user, file_url: fileUrl, cover_url: "", is_private: true });
      }
      const { error } = await client.from("songs").insert(rows);
      if (error) throw new Error(`seeding ${user}: ${error.message}`);
    }
    users[size] = user;
  }
  return { users, fileUrl };
}

// ---- sections --------------------------------------------------------------------------------

/** Runs `section(mode)` in the like-for-like mode, then in the other one. */
async function inBothModes(base, section) {
  for (const key of ["tavro", "other"]) {
    const mode = base.modes[key];
    console.log(`  -- ${mode.name}:`);
    await section(mode);
  }
}

const modesOf = (bare, tavro) => `bare window compositing ${bare}, tavro compositing ${tavro}`;

async function idle(base, data) {
  const seconds = 20;
  console.log(`\nidle CPU over ${seconds} s after ${SETTLE_MS / 1000} s of settling, tavro and its WebKit processes together (target <= 10 % of one core each screen):`);
  await inBothModes(base, async (mode) => {
    const bare = await startBare(base, null, { mode });
    let bareCpu;
    try {
      await sleep(SETTLE_MS);
      bareCpu = await cpuOver(bare.pid, seconds);
    } finally {
      await bare.stop();
    }
    const t = await startTavro(base, mode);
    try {
      console.log(`  ${modesOf(bare.compositing, t.compositing)}`);
      console.log(`  bare window, idle:                       ${fmt(bareCpu, 1)} %`);
      await sleep(SETTLE_MS);
      console.log(`  sign-in screen:                          ${fmt(await cpuOver(t.pid, seconds), 1)} %`);
      await signIn(t.run, data.users[100]);
      await expectCount(t.run, 100);
      await sleep(SETTLE_MS);
      console.log(`  home:                                    ${fmt(await cpuOver(t.pid, seconds), 1)} %`);
      await openSongs(t.run, 100);
      await sleep(SETTLE_MS);
      console.log(`  songs:                                   ${fmt(await cpuOver(t.pid, seconds), 1)} %`);
      await t.run.evalBody(`localStorage.setItem("zarvik_docked_mode", "true"); location.reload(); return true;`).catch(() => {});
      await expectCount(t.run, 100, 60_000).catch(() => {});
      await t.run.waitInPage(`!!document.querySelector(".docked-player")`, 60_000);
      await sleep(SETTLE_MS);
      console.log(`  docked, paused:                          ${fmt(await cpuOver(t.pid, seconds), 1)} %`);
    } finally {
      await t.stop();
    }
  });
}

function barePlayerPage(fileUrl) {
  return `<!doctype html><audio id="a" src="${fileUrl}" preload="auto"></audio><input id="r" type="range" min="0" max="100" value="0">
<script>const a = document.getElementById("a"), r = document.getElementById("r");
a.addEventListener("timeupdate", () => { r.value = a.duration ? (a.currentTime / a.duration) * 100 : 0; });
a.play();</script>`;
}

/** Runs the pair's two sides, the bare one first in even pairs and tavro first in odd ones. */
async function inTurn(i, bareSide, tavroSide) {
  if (i % 2 === 0) {
    const bare = await bareSide();
    return { bare, tavro: await tavroSide(), first: "bare first" };
  }
  const tavro = await tavroSide();
  return { bare: await bareSide(), tavro, first: "tavro first" };
}

async function playing(base, data, pairs = 4) {
  const seconds = 20;
  console.log(`\nCPU while playing the same file, ${seconds} s each after ${SETTLE_MS / 1000} s of playing, ${pairs} pairs (target <= 2x):`);
  await inBothModes(base, async (mode) => {
    const ratios = [];
    for (let i = 0; i < pairs; i++) {
      const bareSide = async () => {
        const bare = await startBare(base, barePlayerPage(data.fileUrl), { evaluate: true, mode });
        try {
          // Both sides are measured while they play, from the same point on: an idle baseline
          // would make any figure look large.
          await bare.evalBody(`const a = document.getElementById("a");
            const until = performance.now() + 60000;
            while (!(a && !a.paused && a.currentTime > 0.5) && performance.now() < until) await new Promise((r) => setTimeout(r, 100));
            if (a.paused) throw new Error("the bare page does not play");
            return true;`);
          await sleep(SETTLE_MS);
          const from = await bare.evalBody(`return document.getElementById("a").currentTime;`);
          const { total: cpu, parts } = await cpuByProcess(bare.pid, seconds);
          const a = await bare.evalBody(`const a = document.getElementById("a"); return { paused: a.paused, currentTime: a.currentTime };`);
          if (a.paused || a.currentTime < from + seconds / 2) throw new Error(`the bare page did not play through the measurement: ${JSON.stringify(a)}`);
          return { cpu, parts, compositing: bare.compositing };
        } finally {
          await bare.stop();
        }
      };
      const tavroSide = async () => {
        const t = await startTavro(base, mode);
        try {
          await signIn(t.run, data.users[100]);
          await expectCount(t.run, 100);
          await openSongs(t.run, 100);
          if (!(await click(t.run, ".song-row .row-play-btn"))) throw new Error("no play button");
          await t.run.waitInPage(`(() => { const a = document.querySelector("audio"); return a && !a.paused && a.currentTime > 0.5; })()`, 60_000);
          await sleep(SETTLE_MS);
          const from = (await audioState(t.run)).currentTime;
          const { total: cpu, parts } = await cpuByProcess(t.pid, seconds);
          const a = await audioState(t.run);
          if (a.paused || a.currentTime < from + seconds / 2) throw new Error(`tavro did not play through the measurement: ${JSON.stringify(a)}`);
          return { cpu, parts, compositing: t.compositing };
        } finally {
          await t.stop();
        }
      };
      const { bare, tavro, first } = await inTurn(i, bareSide, tavroSide);
      ratios.push(tavro.cpu / bare.cpu);
      console.log(`  pair ${i + 1} (${first}; ${modesOf(bare.compositing, tavro.compositing)}): bare page ${fmt(bare.cpu, 1)} %, ` +
        `tavro songs view ${fmt(tavro.cpu, 1)} %, ratio ${fmt(tavro.cpu / bare.cpu)}`);
      console.log(`    by process: bare (${partsText(bare.parts)}); tavro (${partsText(tavro.parts)})`);
    }
    console.log(`  median of per-pair ratios: ${spread(ratios)}`);
  });
}

async function memory(base, data, pairs = 4) {
  console.log(`\nmemory with 10,000 tracks on the songs view vs the bare window, after ${SETTLE_MS / 1000} s of settling, ${pairs} pairs ` +
    `(target: anonymous <= 1.5x; PSS beside it, whose file-backed part is shared with every other WebKit process on the machine):`);
  await inBothModes(base, async (mode) => {
    const pss = [];
    const anon = [];
    for (let i = 0; i < pairs; i++) {
      const bareSide = async () => {
        const bare = await startBare(base, null, { mode });
        try {
          await sleep(SETTLE_MS);
          return { pss: await pssMb(bare.pid), anon: await pssMb(bare.pid, "Pss_Anon"), parts: await anonByProcess(bare.pid), compositing: bare.compositing };
        } finally {
          await bare.stop();
        }
      };
      const tavroSide = async () => {
        const t = await startTavro(base, mode);
        try {
          await signIn(t.run, data.users[10000]);
          await expectCount(t.run, 10000);
          await openSongs(t.run, 10000);
          await sleep(SETTLE_MS);
          return { pss: await pssMb(t.pid), anon: await pssMb(t.pid, "Pss_Anon"), parts: await anonByProcess(t.pid), compositing: t.compositing };
        } finally {
          await t.stop();
        }
      };
      const { bare, tavro, first } = await inTurn(i, bareSide, tavroSide);
      pss.push(tavro.pss / bare.pss);
      anon.push(tavro.anon / bare.anon);
      console.log(`  pair ${i + 1} (${first}; ${modesOf(bare.compositing, tavro.compositing)}): ` +
        `bare PSS ${fmt(bare.pss, 0)} MB (anonymous ${fmt(bare.anon, 0)} MB), tavro PSS ${fmt(tavro.pss, 0)} MB (anonymous ${fmt(tavro.anon, 0)} MB), ` +
        `ratios PSS ${fmt(tavro.pss / bare.pss)}, anonymous ${fmt(tavro.anon / bare.anon)}`);
      const mb = (parts) => Object.entries(parts).map(([name, v]) => `${name} ${fmt(v, 1)}`).join(", ");
      console.log(`    anonymous by process, MB: bare (${mb(bare.parts)}); tavro (${mb(tavro.parts)})`);
    }
    console.log(`  median of per-pair ratios: anonymous ${spread(anon)}; PSS ${spread(pss)}`);
  });
}

// Signs in and records, in the page, every animation frame from the moment the library's count
// is in the document for three seconds. The count is seen by a mutation observer, not by a frame.
const FRAMES_AFTER_SIGN_IN = (count) => `
  const want = ${JSON.stringify(`${count} zeneszám`)};
  const clicked = performance.now();
  const countAt = await new Promise((resolve) => {
    const seen = () => document.querySelector(".section-count")?.textContent === want;
    const observer = new MutationObserver(() => {
      if (!seen()) return;
      observer.disconnect();
      resolve(performance.now());
    });
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    document.querySelector(".login-submit").click();
  });
  const stamps = [];
  await new Promise((resolve) => {
    const step = (t) => {
      stamps.push(t);
      if (t - countAt < 3000) requestAnimationFrame(step);
      else resolve();
    };
    requestAnimationFrame(step);
  });
  let previous = countAt;
  let longest = 0;
  for (const t of stamps) {
    longest = Math.max(longest, t - previous);
    previous = Math.max(previous, t);
  }
  return { countAfterClick: countAt - clicked, firstFrame: Math.max(0, stamps[0] - countAt), longest, frames: stamps.length };`;

async function frames(base, data, rounds = 3) {
  console.log(`\nthe longest gap between animation frames in the 3 s after the library's count is in the document, ` +
    `recorded by the page, ${rounds} sign-ins each (target <= 100 ms):`);
  for (const size of [100, 10000]) {
    const longest = [];
    const first = [];
    for (let i = 0; i < rounds; i++) {
      const t = await startTavro(base);
      try {
        await t.run.waitInPage(`!!document.querySelector(".login-screen #username")`, 60_000);
        await typeInto(t.run, "#username", data.users[size]);
        await typeInto(t.run, "#password", PASSWORD);
        const r = await t.run.evalBody(FRAMES_AFTER_SIGN_IN(size), 600_000);
        longest.push(r.longest);
        first.push(r.firstFrame);
        console.log(`  ${size} tracks, round ${i + 1} (tavro compositing ${t.compositing}): count ${fmt(r.countAfterClick, 0)} ms after the click, ` +
          `first frame ${fmt(r.firstFrame, 1)} ms after it, longest gap ${fmt(r.longest, 1)} ms, ${r.frames} frames`);
      } finally {
        await t.stop();
      }
    }
    console.log(`  ${size} tracks: longest gap, median ${spread(longest, 1)} ms; first frame after the count, median ${spread(first, 1)} ms`);
  }
}

async function skips(base, data, changes = 100, rounds = 3) {
  console.log(`\n${changes} track changes on the songs view, ${rounds} runs (target: memory within 10 % of after the first, one stream):`);
  const ratios = [];
  const anonRatios = [];
  for (let round = 1; round <= rounds; round++) {
    const r = await skipRound(base, data, changes);
    if (round === 1) console.log(`  tavro compositing ${r.compositing}`);
    ratios.push(r.last / r.first);
    anonRatios.push(r.lastAnon / r.firstAnon);
    // The file-backed part of PSS is the libraries' pages shared with every other WebKit process
    // on the machine, so it moves as they come and go; the anonymous part is the tree's own.
    console.log(`  run ${round}: after the first change ${fmt(r.first, 0)} MB (anonymous ${fmt(r.firstAnon, 0)} MB), ${r.streamsFirst} stream(s); ` +
      `after ${r.played} changes ${fmt(r.last, 0)} MB (anonymous ${fmt(r.lastAnon, 0)} MB), ${r.streams} stream(s); ` +
      `ratio ${fmt(r.last / r.first)} (anonymous ${fmt(r.lastAnon / r.firstAnon)})`);
  }
  console.log(`  median ratio: ${fmt(median(ratios))} (anonymous ${fmt(median(anonRatios))})`);
}

// Presses "next" and waits, in the page, for another row to play past 0.1 s.
const NEXT_TRACK = `
  const row = () => document.querySelector(".song-row.active .song-index")?.textContent;
  const from = row();
  const button = document.querySelector('.player-bar .icon-btn[title="Következő"]');
  if (!button) throw new Error("no next button");
  button.click();
  const deadline = performance.now() + 60000;
  for (;;) {
    const a = document.querySelector("audio");
    if (a && row() !== from && !a.paused && a.currentTime > 0.1) return { changed: true };
    if (performance.now() > deadline) {
      return { changed: false, from, row: row(), audio: a && { src: a.src, paused: a.paused, currentTime: a.currentTime, readyState: a.readyState, error: a.error && a.error.code } };
    }
    await new Promise((r) => setTimeout(r, 50));
  }`;

async function skipRound(base, data, changes) {
  const t = await startTavro(base);
  try {
    await signIn(t.run, data.users[100]);
    await expectCount(t.run, 100);
    await openSongs(t.run, 100);
    if (!(await click(t.run, ".song-row .row-play-btn"))) throw new Error("no play button");
    let played = 0;
    const next = async () => {
      // One fixed script a change: each distinct script the page evaluates stays compiled in the
      // engine's code cache, which would count the probe's memory as the player's.
      const r = await t.run.evalBody(NEXT_TRACK, 90_000);
      if (!r.changed) throw new Error(`change ${played + 1} from row ${r.from}: row ${r.row} is current, audio ${JSON.stringify(r.audio)}`);
      played++;
    };
    await t.run.waitInPage(`(() => { const a = document.querySelector("audio"); return a && !a.paused && a.currentTime > 0.1; })()`, 60_000);
    await next();
    await sleep(2000);
    const first = await pssMb(t.pid);
    const firstAnon = await pssMb(t.pid, "Pss_Anon");
    const streamsFirst = (await base.pulse.sinkInputs()).length;
    for (let i = 1; i < changes; i++) await next();
    await sleep(2000);
    const last = await pssMb(t.pid);
    const lastAnon = await pssMb(t.pid, "Pss_Anon");
    const streams = (await base.pulse.sinkInputs()).length;
    return { first, firstAnon, streamsFirst, last, lastAnon, streams, played, compositing: t.compositing };
  } finally {
    await t.stop();
  }
}

/** Sign-in to the rendered songs view, and one search keystroke, for a library of `size`. */
async function signInToSongs(base, data, size) {
  const t = await startTavro(base);
  try {
    await t.run.waitInPage(`!!document.querySelector(".login-screen #username")`, 60_000);
    await typeInto(t.run, "#username", data.users[size]);
    await typeInto(t.run, "#password", PASSWORD);
    const ms = await t.run.evalBody(
      `const start = performance.now();
      document.querySelector(".login-submit").click();
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      while (document.querySelector(".section-count")?.textContent !== "${size} zeneszám") await frame();
      [...document.querySelectorAll(".sidebar-item")].find((el) => el.textContent.includes("Zenék")).click();
      while (document.querySelectorAll(".song-list .song-row").length === 0) await frame();
      await frame();
      return performance.now() - start;`,
      900_000,
    );
    const key = await t.run.evalBody(
      `const input = document.querySelector(".search-input");
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const start = performance.now();
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "7");
      input.dispatchEvent(new Event("input", { bubbles: true }));
      await frame();
      await frame();
      const first = document.querySelector(".song-list .song-title")?.textContent ?? "";
      if (!first.includes("7")) throw new Error("the search shows " + first);
      return performance.now() - start;`,
      120_000,
    );
    return { ms, key, compositing: t.compositing };
  } finally {
    await t.stop();
  }
}

async function load(base, data, rounds = 3) {
  console.log(`\nsign-in to the rendered songs view, ${rounds} rounds of 100 / 10,000 / 50,000 tracks in turn:`);
  const r10 = [], r50 = [], k10 = [];
  for (let i = 0; i < rounds; i++) {
    const small = await signInToSongs(base, data, 100);
    const mid = await signInToSongs(base, data, 10000);
    const big = await signInToSongs(base, data, 50000);
    if (i === 0) console.log(`  tavro compositing ${small.compositing}`);
    r10.push(mid.ms / small.ms);
    r50.push(big.ms / small.ms);
    k10.push(mid.key / small.key);
    console.log(`  round ${i + 1}: 100: ${fmt(small.ms, 0)} ms, 10,000: ${fmt(mid.ms, 0)} ms, 50,000: ${fmt(big.ms, 0)} ms; ` +
      `keystroke 100: ${fmt(small.key, 1)} ms, 10,000: ${fmt(mid.key, 1)} ms`);
  }
  console.log(`  median ratio 10,000 / 100: ${fmt(median(r10))} (target <= 2)`);
  console.log(`  median ratio 50,000 / 100: ${fmt(median(r50))} (target <= 3)`);
  console.log(`  median ratio of one search keystroke 10,000 / 100: ${fmt(median(k10))} (target <= 2)`);
}

// ---- read_file through the bridge ------------------------------------------------------------

// Both pages time the same steps: the request, then the whole answer as bytes, as the page's
// `invoke` (web/src/shell/bridge.ts) takes an octet-stream answer. The sum is computed after the
// clock stops and checked against the file's.
const wordSum = `const sum = (bytes) => {
  const words = new Uint32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength >>> 2);
  let h = 0;
  for (let i = 0; i < words.length; i++) h = (Math.imul(h, 31) + words[i]) >>> 0;
  return h;
};`;

function sumOf(buffer) {
  const words = new Uint32Array(buffer.buffer, buffer.byteOffset, buffer.byteLength >>> 2);
  let h = 0;
  for (let i = 0; i < words.length; i++) h = (Math.imul(h, 31) + words[i]) >>> 0;
  return h;
}

const timedRead = (request) => `${wordSum}
  const start = performance.now();
  const response = await ${request};
  if (response.status !== 200) throw new Error("status " + response.status + ": " + (await response.text()));
  const type = response.headers.get("Content-Type") ?? "";
  const bytes = new Uint8Array(await response.arrayBuffer());
  const ms = performance.now() - start;
  return { ms, type, length: bytes.length, sum: sum(bytes) };`;

/** Makes `file` readable by the running tavro the way a user does: picked in the open dialog. */
async function pickFile(base, t, file) {
  const session = { display: base.display };
  const main = await findWindow(session, "Tavro");
  await t.run.evalBody(`window.__benchPick = null;
    __TAVRO__.post("plugin:dialog|open", JSON.stringify({ options: { multiple: false } }))
      .then(async (r) => { window.__benchPick = { status: r.status, body: await r.text() }; });
    return true;`);
  const xdotool = (...args) => x11(session, "xdotool", args);
  let chooser;
  for (let i = 0; i < 200 && !chooser; i++) {
    const ids = (await xdotool("search", "--onlyvisible", "--name", ".").catch(() => "")).split("\n").filter(Boolean);
    chooser = ids.find((id) => id !== main);
    if (!chooser) await sleep(100);
  }
  if (!chooser) throw new Error("no file chooser appeared");
  for (let attempt = 0; attempt < 3; attempt++) {
    await xdotool("windowfocus", "--sync", chooser).catch(() => {});
    await xdotool("key", "--clearmodifiers", "ctrl+l");
    await xdotool("key", "--clearmodifiers", "ctrl+a");
    await xdotool("type", "--clearmodifiers", "--delay", "10", file);
    for (let i = 0; i < 40; i++) {
      if (i % 5 === 0) await xdotool("key", "--clearmodifiers", "Return").catch(() => {});
      await sleep(100);
      const pick = await t.run.evalInPage("window.__benchPick");
      if (pick) {
        if (pick.status !== 200 || JSON.parse(pick.body) !== file) throw new Error(`the dialog answered ${JSON.stringify(pick)}`);
        return;
      }
    }
  }
  throw new Error("the open dialog did not answer");
}

async function read(base, _data, pairs = 7) {
  const size = 50 * 1000 * 1000;
  console.log(`\nread_file of ${size / 1e6} MB through the bridge in the real window vs the same bytes from a bare web view's own custom scheme, ${pairs} pairs (target >= 0.8x):`);
  const home = await makeHome();
  const file = join(home.root, "read-bench.bin");
  const bytes = randomBytes(size);
  await writeFile(file, bytes);
  const expected = { length: size, sum: sumOf(bytes) };
  const t = await startTavro(base);
  let bare;
  try {
    await pickFile(base, t, file);
    bare = await startBare(base, "<!doctype html><p>Tavro</p>", { schemeFile: file });
    console.log(`  ${modesOf(bare.compositing, t.compositing)}`);
    const check = (side, answer) => {
      // The page's invoke reads an answer as bytes only when the shell says it is bytes.
      if (side === "the bridge" && !answer.type.startsWith("application/octet-stream")) throw new Error(`the bridge answered ${answer.type}`);
      if (answer.length !== expected.length || answer.sum !== expected.sum) {
        throw new Error(`${side} answered ${answer.length} bytes with sum ${answer.sum}, not ${expected.length} with ${expected.sum}`);
      }
      return answer.ms;
    };
    const bridge = () => t.run.evalBody(timedRead(`__TAVRO__.post("plugin:fs|read_file", ${JSON.stringify(JSON.stringify({ path: file }))})`), 120_000);
    const scheme = () => bare.evalBody(timedRead(`fetch("bench://localhost/file")`));
    // One of each first, so neither side pays for a cold start inside the pairs.
    check("the bridge", await bridge());
    check("the bare scheme", await scheme());
    const ratios = [];
    for (let i = 0; i < pairs; i++) {
      const first = i % 2 === 0;
      const a = first ? check("the bridge", await bridge()) : check("the bare scheme", await scheme());
      const b = first ? check("the bare scheme", await scheme()) : check("the bridge", await bridge());
      const [tavroMs, bareMs] = first ? [a, b] : [b, a];
      // Throughput ratio: the bare scheme's time over the bridge's.
      ratios.push(bareMs / tavroMs);
      console.log(`  pair ${i + 1}: bridge ${fmt(tavroMs, 0)} ms (${fmt(size / 1e3 / tavroMs, 0)} MB/s), bare scheme ${fmt(bareMs, 0)} ms (${fmt(size / 1e3 / bareMs, 0)} MB/s), ratio ${fmt(bareMs / tavroMs)}`);
    }
    console.log(`  median of per-pair ratios (bridge throughput / bare scheme throughput): ${fmt(median(ratios))}`);
  } finally {
    await bare?.stop();
    await t.stop();
    await rm(home.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

// ---- run -------------------------------------------------------------------------------------

/**
 * The like-for-like mode (both sides as tavro chooses) and the other one, from what tavro's probe
 * chooses in the bare window. The pairs then set the bare window's mode outright, so the baseline
 * does not pay for the probe.
 */
async function compositingModes(base) {
  const probe = await startBare({ ...base, modes: { tavro: { bare: "as-tavro", env: {} } } }, null);
  await probe.stop();
  const tavro = { name: "both sides as tavro chooses", bare: probe.compositing === "off" ? "off" : "webkit", env: {} };
  const other =
    probe.compositing === "off"
      ? { name: "both sides asked to composite (WEBKIT_FORCE_COMPOSITING_MODE=1; tavro's own choice stands over it)", bare: "webkit", env: { WEBKIT_FORCE_COMPOSITING_MODE: "1" } }
      : { name: "both sides without compositing (WEBKIT_DISABLE_COMPOSITING_MODE=1)", bare: "webkit", env: { WEBKIT_DISABLE_COMPOSITING_MODE: "1" } };
  return { tavro, other, chosen: probe.compositing };
}

const cleanups = [];
try {
  if (!BARE) throw new Error("TAVRO_BARE_WINDOW must name tavro_bench_bare_window");
  const x = await startXvfb();
  cleanups.push(() => x.stop());
  const dbus = await startDbus();
  cleanups.push(() => dbus.stop());
  const pulse = await startPulse();
  cleanups.push(() => pulse.stop());
  // Reading a file needs no backend; every other section signs in.
  let data = null;
  if (sections.some((section) => section !== "read")) {
    const backend = await startDefaultBackend();
    cleanups.push(() => backend.stop());
    const sizes = sections.includes("load") ? [100, 10000, 50000] : sections.some((s) => s === "memory" || s === "frames") ? [100, 10000] : [100];
    data = await seed(backend, sizes);
  }
  const base = { display: x.display, dbus, pulse, modes: null };
  base.modes = await compositingModes(base);
  console.log(`compositing as tavro chooses it on this machine: ${base.modes.chosen}; the other mode: ${base.modes.other.name}`);
  for (const section of sections) {
    const run = { idle, playing, memory, frames, skips, load, read }[section];
    if (!run) throw new Error(`no section ${section}`);
    await run(base, data);
  }
} catch (error) {
  console.error(error);
  process.exitCode = 1;
} finally {
  for (const stop of cleanups.reverse()) await Promise.resolve(stop()).catch(() => {});
}

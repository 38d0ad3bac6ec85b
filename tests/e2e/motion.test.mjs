// The endless animations in the real window follow what the shell's GL probe answers: held
// frames where only a CPU rasteriser draws, the smooth keyframes where a GPU does. The probe's
// answer is named through the test build's TAVRO_TEST_GL_RENDERER, so both run on any machine.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import { withTavro } from "./support/harness.mjs";

// ease-in-out, cubic-bezier(.42, 0, .58, 1), by bisection on x(t).
function easeInOut(x) {
  const at = (t, a, b) => 3 * a * t * (1 - t) ** 2 + 3 * b * t * t * (1 - t) + t ** 3;
  let [lo, hi] = [0, 1];
  for (let i = 0; i < 50; i++) [lo, hi] = at((lo + hi) / 2, 0.42, 0.58) < x ? [(lo + hi) / 2, hi] : [lo, (lo + hi) / 2];
  return at((lo + hi) / 2, 0, 1);
}

// The sign-in screen's bars: from their own state to opacity .5 in 1.8 s, alternating; held in 50 ms steps.
const STEPS = 36;
const pulse = (p) => 1 - 0.5 * easeInOut(p);

// Each bar's animation paused a twentieth of a step into and before the end of a few steps.
const SAMPLE = `
  const out = [];
  for (const el of document.querySelectorAll(".login-signal span")) {
    const animation = el.getAnimations().find((a) => a.animationName === "signal-pulse");
    animation.pause();
    const { delay, duration } = animation.effect.getComputedTiming();
    const step = duration / ${STEPS};
    for (const k of [3, 18, 31, 40, 60]) {
      for (const f of [0.05, 0.95]) {
        animation.currentTime = delay + (k + f) * step;
        out.push({ progress: animation.effect.getComputedTiming().progress, opacity: Number(getComputedStyle(el).opacity) });
      }
    }
  }
  return {
    marked: document.documentElement.classList.contains("cpu-raster"),
    held: !!document.getElementById("held-frames"),
    points: out,
  };`;

const answers = [
  { renderer: "llvmpipe (LLVM 15.0.6, 256 bits)", cpu: true },
  { renderer: "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-28-amd64)", cpu: false },
];

for (const { renderer, cpu } of answers) {
  test(`with the probe finding ${cpu ? "only a CPU rasteriser" : "a GPU"} the sign-in bars ${cpu ? "hold their frames" : "move smoothly"}`, async () => {
    await withTavro({ env: { TAVRO_TEST_GL_RENDERER: renderer } }, async (_session, run) => {
      await run.waitInPage(`document.querySelectorAll(".login-signal span").length === 5`);
      const seen = await run.evalBody(SAMPLE);
      assert.equal(seen.marked, cpu);
      assert.equal(seen.held, cpu);
      assert.equal(seen.points.length, 50);
      for (const { progress, opacity } of seen.points) {
        const want = pulse(cpu ? (Math.floor(progress * STEPS) + 0.5) / STEPS : progress);
        assert.ok(Math.abs(opacity - want) < 1e-3, `at ${progress}: opacity ${opacity}, want ${want}`);
      }
    });
  });
}

/** How often the UI process's display-refresh threads woke over `ms`: WebKit runs them while the page's animations tick. */
async function refreshWakes(pid, ms) {
  const count = async () => {
    let total = 0;
    for (const tid of await readdir(`/proc/${pid}/task`)) {
      const status = await readFile(`/proc/${pid}/task/${tid}/status`, "utf8").catch(() => "");
      if (/^Name:\s*VBlankMonitor$/m.test(status)) total += Number(status.match(/^voluntary_ctxt_switches:\s*(\d+)/m)[1]);
    }
    return total;
  };
  const before = await count();
  await new Promise((r) => setTimeout(r, ms));
  return (await count()) - before;
}

// The bars' opacity read every 5 ms for a second from the page's own timers, which need no frames.
// Each bar is also read a millisecond further on, inside the step its time is in: a bar set to
// the very instant of a change can round to the step before, out of step with its grid mates.
const CHANGES = `
  const bars = [...document.querySelectorAll(".login-signal span")];
  const animations = bars.map((bar) => bar.getAnimations().find((a) => a.animationName === "signal-pulse"));
  let last = getComputedStyle(bars[0]).opacity;
  let changes = 0;
  const behind = [];
  const until = performance.now() + 1000;
  while (performance.now() < until) {
    await new Promise((r) => setTimeout(r, 5));
    const now = getComputedStyle(bars[0]).opacity;
    if (now !== last) changes++;
    last = now;
    bars.forEach((bar, i) => {
      const animation = animations[i];
      if (animation.playState !== "paused") return;
      const shown = getComputedStyle(bar).opacity;
      const time = animation.currentTime;
      animation.currentTime = time + 1;
      const inStep = getComputedStyle(bar).opacity;
      animation.currentTime = time;
      if (shown !== inStep) behind.push({ bar: i, time, shown, inStep });
    });
  }
  return { changes, behind };`;

test("held frames change on their steps without the display's refresh running", async () => {
  await withTavro({ env: { TAVRO_TEST_GL_RENDERER: answers[0].renderer } }, async (_session, run) => {
    await run.waitInPage(`document.querySelectorAll(".login-signal span").length === 5`);
    // Once the bars are past their delays and no other animation runs (the screen's entrance,
    // the notice of the update check 4 s after the page shows), and the refresh thread has had
    // time to wind down after the last of them.
    await run.waitInPage(`performance.now() > 5000 && (() => {
      const bars = [...document.querySelectorAll(".login-signal span")].map((el) => el.getAnimations().find((a) => a.animationName === "signal-pulse"));
      const others = document.getAnimations().filter((a) => a.animationName !== "signal-pulse");
      return bars.every((a) => a && a.currentTime > a.effect.getComputedTiming().delay + 100) && others.every((a) => a.playState !== "running");
    })()`);
    await new Promise((r) => setTimeout(r, 1000));
    const [wakes, { changes, behind }] = await Promise.all([refreshWakes(run.child.pid, 2000), run.evalBody(CHANGES)]);
    // 50 ms steps: about 19 changes a second (a step repeats where the bars turn), fewer when reads come late.
    assert.ok(changes >= 10 && changes <= 21, `the first bar changed ${changes} times in a second`);
    assert.ok(wakes < 10, `the display-refresh thread woke ${wakes} times in 2 s`);
    assert.deepEqual(behind, [], "bars drawn a step behind their time");
  });
});

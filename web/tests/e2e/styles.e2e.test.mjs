// The style sheet's behaviour in the real built page, in Chromium, against the
// real backend: frame geometry, the user's accent against the fixed tints,
// reduced motion, the width breakpoints and the endless animations; each with
// the root as the shell leaves it on a machine with a GPU and on one with only
// a CPU rasteriser.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startEnvironment } from "./support/harness.mjs";
import { insertSongs, silentWav, uploadAudio, userClient } from "./support/seed.mjs";
import { signInThroughPage } from "./support/sign-in.mjs";
import { grids } from "../../scripts/motion-frames.mjs";

const BUCKET = "Zarvik-music";
const USER = "Vera";
const PASSWORD = "secret-pw";
const ACCENT = "#00c2a8";

function rgb(hex) {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
}

const signIn = (page) => signInThroughPage(page, USER, PASSWORD);

// ease-in-out, cubic-bezier(.42, 0, .58, 1), by bisection on x(t).
function easeInOut(x) {
  const at = (t, a, b) => 3 * a * t * (1 - t) ** 2 + 3 * b * t * t * (1 - t) + t ** 3;
  let [lo, hi] = [0, 1];
  for (let i = 0; i < 50; i++) [lo, hi] = at((lo + hi) / 2, 0.42, 0.58) < x ? [(lo + hi) / 2, hi] : [lo, (lo + hi) / 2];
  return at((lo + hi) / 2, 0, 1);
}

// The endless animations as the Parts draw them: opacity and scale at a progress of the period.
const curves = {
  "signal-pulse": (p) => ({ opacity: 1 - 0.5 * easeInOut(p), scale: 1 - 0.45 * easeInOut(p) }),
  "dock-haze": (p) => ({ opacity: 0.5 + 0.4 * easeInOut(p), scale: 0.94 + 0.16 * easeInOut(p) }),
  "dock-eq": (p) => {
    const e = p < 0.5 ? easeInOut(p / 0.5) : 1 - easeInOut((p - 0.5) / 0.5);
    return { opacity: 0.5 + 0.5 * e, scale: 0.45 + 0.55 * e };
  },
};

/**
 * Each element's animation, paused at points a tenth of a step into and before the end of some
 * steps of its held grid, in the first period and (for the alternating ones) the second: the
 * progress there and the opacity and vertical scale drawn. (The glow changes on the bars' steps,
 * up to 32 ms, a fifteenth of its own step, from its grid.)
 */
function sampleAnimation(page, selector, name) {
  const steps = grids[name].steps;
  return page.evaluate(
    ({ selector, name, steps }) =>
      [...document.querySelectorAll(selector)].map((el) => {
        const animation = el.getAnimations().find((a) => a.animationName === name);
        animation.pause();
        const { delay, duration } = animation.effect.getComputedTiming();
        const step = duration / steps;
        const points = [];
        for (const period of [0, 1]) {
          for (const k of [3, Math.floor(steps / 2), steps - 4]) {
            for (const f of [0.1, 0.9]) {
              animation.currentTime = delay + period * duration + (k + f) * step;
              const style = getComputedStyle(el);
              points.push({
                progress: animation.effect.getComputedTiming().progress,
                opacity: Number(style.opacity),
                scale: new DOMMatrix(style.transform).d,
              });
            }
          }
        }
        return points;
      }),
    { selector, name, steps },
  );
}

/** Smooth: the curve at each point. Held: the curve at the middle of the point's step. */
function checkMotion(bars, name, held) {
  const steps = grids[name].steps;
  assert.ok(bars.length > 0, `no element runs ${name}`);
  for (const points of bars) {
    for (const { progress, opacity, scale } of points) {
      const at = held ? (Math.floor(progress * steps) + 0.5) / steps : progress;
      const want = curves[name](at);
      const where = `${name} at ${progress.toFixed(4)}: opacity ${opacity}, scale ${scale}, want ${JSON.stringify(want)}`;
      assert.ok(Math.abs(opacity - want.opacity) < 1e-3, where);
      assert.ok(Math.abs(scale - want.scale) < 1e-3, where);
    }
  }
}

/** Stores settings the way the profile dialog would, then reloads. */
async function storeSettings(page, settings) {
  await page.evaluate((entries) => {
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, settings);
  await page.reload();
}

async function boxes(page, selectors) {
  return page.evaluate((list) => {
    const out = {};
    for (const selector of list) {
      const el = document.querySelector(selector);
      out[selector] = el ? el.getBoundingClientRect().toJSON() : null;
    }
    return out;
  }, selectors);
}

function shown(page, selector) {
  return page.$eval(selector, (el) => getComputedStyle(el).display !== "none" && el.getBoundingClientRect().width > 0);
}

describe("style sheet in the browser", { timeout: 480_000 }, () => {
  let env;

  before(async () => {
    env = await startEnvironment();
    const vera = await userClient(env.backend, USER, PASSWORD);
    const audio = await uploadAudio(vera, BUCKET, "audio/styles-silence.wav", silentWav(20));
    await insertSongs(vera, USER, [
      { title: "Első", artist: "Anna", file_url: audio },
      { title: "Második", artist: "Béla", file_url: audio },
      { title: "Harmadik", artist: "Csilla", file_url: audio },
    ]);
  });
  after(async () => {
    await env?.stop();
  });

  for (const cpuRaster of [false, true]) {
    describe(cpuRaster ? "drawn by a CPU rasteriser" : "drawn by a GPU", () => {
      const newProfile = () => env.newProfile({ cpuRaster });

      it("lays out the frame of the 1280 by 800 window and never scrolls the page", async () => {
        const { page, errors } = await newProfile();
        await signIn(page);
        await page.waitForSelector(".featured-card");
        const b = await boxes(page, [".titlebar", ".sidebar-wrap", ".main-content", ".app-body", ".player-bar"]);
        assert.equal(b[".titlebar"].height, 36);
        assert.equal(b[".sidebar-wrap"].width, 190);
        assert.equal(b[".main-content"].width, 1090);
        assert.equal(b[".app-body"].top, 36);
        assert.equal(b[".app-body"].height, 688);
        assert.equal(b[".player-bar"].height, 76);
        assert.equal(b[".player-bar"].bottom, 800);

        // Only the views scroll: a long view moves content-inner, never the document.
        await page.evaluate(() => {
          const filler = document.createElement("div");
          filler.style.height = "3000px";
          document.querySelector(".content-inner").appendChild(filler);
        });
        await page.mouse.move(600, 400);
        await page.mouse.wheel(0, 1500);
        await page.waitForFunction(() => document.querySelector(".content-inner").scrollTop > 0);
        assert.deepEqual(
          await page.evaluate(() => [document.scrollingElement.scrollTop, window.scrollY]),
          [0, 0],
        );
        assert.equal((await boxes(page, [".player-bar"]))[".player-bar"].bottom, 800);
        assert.deepEqual(errors, []);
      });

      it("colours accent-derived parts with the stored accent and keeps the fixed violet tints", async () => {
        const { page } = await newProfile();
        await storeSettings(page, { zarvik_accent_color: ACCENT });

        // The sign-in screen lies outside the root that carries the user's accent.
        await page.waitForSelector(".login-screen");
        const signIn_ = await page.evaluate(() => ({
          accent: getComputedStyle(document.querySelector(".login-screen")).getPropertyValue("--accent").trim(),
          wordmark: getComputedStyle(document.querySelector(".login-title")).color,
        }));
        assert.deepEqual(signIn_, { accent: "#7868ff", wordmark: rgb(ACCENT) });

        await signIn(page);
        await page.click('.sidebar-menu .sidebar-item:has-text("Zenék")');
        await page.click('.song-row:has-text("Második")');
        await page.waitForSelector(".song-row.active");
        const look = await page.evaluate(() => {
          // Read the resting colours, not a frame of the entries' colour transition.
          for (const animation of document.getAnimations()) if (animation instanceof CSSTransition) animation.finish();
          const style = (selector) => getComputedStyle(document.querySelector(selector));
          return {
            activeTitle: style(".song-row.active .song-title").color,
            activeEntry: [style(".sidebar-menu .sidebar-item.active").color, style(".sidebar-menu .sidebar-item.active").backgroundColor],
            activeIcon: style(".sidebar-menu .sidebar-item.active .sidebar-icon").color,
            inactiveEntry: style(".sidebar-menu .sidebar-item:not(.active)").color,
            playButton: style(".player-bar .play-btn").backgroundColor,
          };
        });
        assert.deepEqual(look, {
          activeTitle: rgb(ACCENT),
          // The important active rule wins over the entry's inline accent colours.
          activeEntry: ["rgb(229, 232, 255)", "rgba(112, 96, 255, 0.14)"],
          activeIcon: "rgb(155, 145, 255)",
          inactiveEntry: "rgb(179, 179, 179)",
          playButton: "rgb(241, 242, 247)",
        });
      });

      it("shows the search magnifier above the field and brightens it while the field has focus", async () => {
        const { page } = await newProfile();
        await signIn(page);
        await page.click('.sidebar-menu .sidebar-item:has-text("Zenék")');
        await page.waitForSelector(".search-input");
        // As a slow run finds it: the update notice is up by then.
        await page.waitForSelector(".updater-notice");
        const probe = () =>
          page.evaluate(() => {
            const icon = document.querySelector(".search-icon");
            const r = icon.getBoundingClientRect();
            // Hit testing follows paint order; the icon itself ignores the pointer. Above the field
            // is what counts: the update notice may lie over both by the time a slow run looks.
            icon.style.pointerEvents = "auto";
            const stack = document.elementsFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            icon.style.pointerEvents = "";
            const iconAt = stack.findIndex((e) => icon.contains(e));
            const fieldAt = stack.indexOf(document.querySelector(".search-input"));
            return {
              aboveField: iconAt >= 0 && fieldAt > iconAt,
              stack: stack.slice(0, Math.max(iconAt, fieldAt) + 1).map((e) => e.className),
              opacity: getComputedStyle(icon).opacity,
            };
          });
        const seen = await probe();
        assert.deepEqual({ aboveField: seen.aboveField, opacity: seen.opacity }, { aboveField: true, opacity: "0.6" }, `from the top: ${JSON.stringify(seen.stack)}`);
        await page.focus(".search-input");
        await page.waitForFunction(() => getComputedStyle(document.querySelector(".search-icon")).opacity === "1");
        await page.evaluate(() => document.activeElement.blur());
        await page.waitForFunction(() => getComputedStyle(document.querySelector(".search-icon")).opacity === "0.6");
      });

      it("turns animations and transitions off under reduced motion", async () => {
        const { page } = await newProfile();
        await page.waitForSelector(".login-signal span");
        const motion = () =>
          page.evaluate(() => {
            const bar = getComputedStyle(document.querySelectorAll(".login-signal span")[2]);
            const button = getComputedStyle(document.querySelector(".login-submit"));
            return [bar.animationName, bar.animationDuration, bar.animationIterationCount, bar.animationDelay, button.transitionDuration];
          });
        assert.deepEqual(await motion(), ["signal-pulse", "1.8s", "infinite", "0.45s", "0.18s"]);
        await page.emulateMedia({ reducedMotion: "reduce" });
        // Delays stay; everything else runs once, almost at once.
        assert.deepEqual(await motion(), ["signal-pulse", "1e-05s", "1", "0.45s", "1e-05s"]);
      });

      it(cpuRaster ? "holds the endless animations' frames on their grids" : "runs the endless animations smoothly", async () => {
        const { page, errors } = await newProfile();
        await storeSettings(page, { zarvik_docked_mode: "true" });
        await page.waitForSelector(".login-signal span");
        checkMotion(await sampleAnimation(page, ".login-signal span", "signal-pulse"), "signal-pulse", cpuRaster);
        await signIn(page);
        await page.waitForSelector(".docked-eq i");
        checkMotion(await sampleAnimation(page, ".docked-glow", "dock-haze"), "dock-haze", cpuRaster);
        checkMotion(await sampleAnimation(page, ".docked-eq i", "dock-eq"), "dock-eq", cpuRaster);
        assert.deepEqual(errors, []);
      });

      it("narrows, stacks and hides parts of the frame at each width", async () => {
        const { page } = await newProfile();
        await signIn(page);
        await page.click('.sidebar-menu .sidebar-item:has-text("Zenék")');
        await page.click('.song-row:has-text("Első")');
        await page.waitForSelector(".next-card");

        const cases = [
          { width: 1101, sidebar: 190, topBar: "grid", nextCard: true, volume: true, labels: true },
          { width: 1100, sidebar: 166, topBar: "grid", nextCard: true, volume: true, labels: true },
          { width: 981, sidebar: 166, topBar: "grid", nextCard: true, volume: true, labels: true },
          { width: 980, sidebar: 150, topBar: "grid", nextCard: true, volume: true, labels: true },
          { width: 900, sidebar: 150, topBar: "flex", nextCard: true, volume: true, labels: true },
          { width: 680, sidebar: 150, topBar: "flex", nextCard: false, volume: false, labels: true },
          { width: 640, sidebar: 58, topBar: "flex", nextCard: false, volume: false, labels: false },
        ];
        for (const c of cases) {
          await page.setViewportSize({ width: c.width, height: 800 });
          const seen = {
            width: c.width,
            sidebar: (await boxes(page, [".sidebar-wrap"]))[".sidebar-wrap"].width,
            topBar: await page.$eval(".top-bar", (el) => getComputedStyle(el).display),
            nextCard: await shown(page, ".next-card"),
            volume: await shown(page, ".volume-control"),
            labels: await shown(page, ".sidebar-menu .sidebar-item > span:not(.sidebar-icon)"),
          };
          assert.deepEqual(seen, c);
        }

        // Stacked, the player bar keeps all of its content inside the window.
        const narrow = await boxes(page, [".player-bar", ".seek-bar"]);
        assert.ok(narrow[".player-bar"].height >= 86);
        assert.ok(narrow[".seek-bar"].bottom <= 800);
      });

      it("makes room for the docked panel beside the views, narrower at the minimum width", async () => {
        const { page } = await newProfile();
        await storeSettings(page, { zarvik_docked_mode: "true" });
        await signIn(page);
        // With docked mode on, the root is docked as soon as the library gives a current track.
        await page.waitForSelector(".app.app-docked");
        assert.equal(await page.$(".player-bar"), null);
        const wide = await boxes(page, [".main-content", ".app-body"]);
        assert.equal(wide[".main-content"].width, 1280 - 190 - 264);
        assert.equal(wide[".app-body"].height, 800 - 36);
        await page.setViewportSize({ width: 980, height: 640 });
        assert.equal(await page.$eval(".main-content", (el) => getComputedStyle(el).marginRight), "236px");
      });
    });
  }
});

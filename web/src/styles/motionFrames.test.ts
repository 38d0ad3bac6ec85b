import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { readAnimations, render } from "../../scripts/motion-frames.mjs";

const sheet = readFileSync(resolve(__dirname, "motion-frames.css"), "utf8");
const script = resolve(__dirname, "../../scripts/motion-frames.mjs");

// ease-in-out, cubic-bezier(.42, 0, .58, 1), by Newton's method on x(t).
function easeInOut(x: number): number {
  const bx = (t: number) => 3 * 0.42 * t * (1 - t) ** 2 + 3 * 0.58 * t * t * (1 - t) + t ** 3;
  const dx = (t: number) => 3 * 0.42 * (1 - t) * (1 - 3 * t) + 3 * 0.58 * t * (2 - 3 * t) + 3 * t * t;
  let t = x;
  for (let i = 0; i < 20; i++) t = Math.min(1, Math.max(0, t - (bx(t) - x) / (dx(t) || 1)));
  return 3 * t * t * (1 - t) + t ** 3;
}

interface Frame {
  offset: number;
  values: Record<string, number>;
}

/** The held frames of one animation: offset in [0, 1) and the numbers of its declarations. */
function framesOf(name: string): { frames: Frame[]; end: string } {
  const body = sheet.match(new RegExp(`@keyframes ${name} \\{\\n([\\s\\S]*?)\\n\\}`))?.[1];
  if (!body) throw new Error(`no @keyframes ${name}`);
  const frames: Frame[] = [];
  let end = "";
  for (const line of body.split("\n")) {
    const held = line.match(/^\s+([\d.]+)% \{ (.*) animation-timing-function: step-end; \}$/);
    if (held) {
      const values: Record<string, number> = {};
      for (const [, key, value] of held[2].matchAll(/([a-z-]+): ([^;]+);/g)) {
        const scale = value.match(/scale[Y]?\(([\d.]+)\)/);
        values[key] = Number(scale ? scale[1] : value);
      }
      frames.push({ offset: Number(held[1]) / 100, values });
    } else if (/^\s+to \{/.test(line)) {
      end = line.trim();
    } else {
      throw new Error(`unexpected line in @keyframes ${name}: ${line}`);
    }
  }
  return { frames, end };
}

/** What the held sheet sets for `selector` besides the keyframes: `property`'s value, if it does. */
function ruleOf(selector: string, property: string): string | undefined {
  const rule = sheet.split("\n").find((line) => line.startsWith(`${selector} {`));
  return rule?.match(new RegExp(`${property}: ([^;]+);`))?.[1];
}

const ms = (text: string | undefined) => Number(text?.match(/^([\d.]+)ms$/)?.[1] ?? NaN);

// The bars' step: the glow changes on it too, so one frame draws both.
const EQ_STEP = 1100 / 17;

// The Parts' curves, and the grid each animation's values are held on.
const curves: Record<string, { curve: (p: number) => { transform: number; opacity: number }; step: number; end: string }> = {
  "signal-pulse": {
    step: 0.05,
    curve: (p) => ({ transform: 1 - 0.45 * easeInOut(p), opacity: 1 - 0.5 * easeInOut(p) }),
    end: "to { transform: scaleY(.55); opacity: .5; }",
  },
  "dock-haze": {
    step: 0.5,
    curve: (p) => ({ transform: 0.94 + 0.16 * easeInOut(p), opacity: 0.5 + 0.4 * easeInOut(p) }),
    end: "to { opacity: .9; transform: translate(-50%) scale(1.1); }",
  },
  "dock-eq": {
    step: 1.1 / 17,
    curve: (p) => {
      const e = p < 0.5 ? easeInOut(p / 0.5) : 1 - easeInOut((p - 0.5) / 0.5);
      return { transform: 0.45 + 0.55 * e, opacity: 0.5 + 0.5 * e };
    },
    end: "to { transform: scaleY(.45); opacity: .5; }",
  },
};

// Periods and delays as the style sheets give them.
const cases = readAnimations().map((a) => ({ ...a, ...curves[a.name] }));

describe("the endless animations' held frames", () => {
  it.each(cases.filter((c) => c.name !== "dock-haze"))("$name changes only on its grid, so its delayed copies change together", ({ name, period, step, slack, delays }) => {
    const { frames } = framesOf(name);
    expect(frames[0].offset).toBe(0);
    expect(frames.length).toBe(Math.round(period / step));
    for (const { offset } of frames) {
      const steps = (offset * period) / step;
      expect(Math.abs(steps - Math.round(steps))).toBeLessThan(1e-4);
    }
    for (const delay of delays) {
      expect(Math.abs(delay - Math.round(delay / step) * step)).toBeLessThanOrEqual(slack + 1e-9);
    }
  });

  it("holds the bars' delays on their steps, so the five change on one frame", () => {
    const unit = ruleOf(".docked-eq i", "animation-delay")?.match(/^calc\(var\(--i\) \* ([\d.]+ms)\)$/)?.[1];
    expect(Math.abs(ms(unit) / EQ_STEP - 2)).toBeLessThan(1e-5);
    // The .13s of the style sheet, by 0.6 ms a bar.
    expect(Math.abs(ms(unit) - 130)).toBeLessThan(0.6);
  });

  it("changes the glow only on the bars' steps, both ways, each change within half a step of its place", () => {
    const { frames } = framesOf("dock-haze");
    const period = ms(ruleOf(".docked-glow", "animation-duration"));
    // Alternating: two periods bring it back to its start, so they are a whole number of steps.
    expect(Math.abs(period - 8000)).toBeLessThan(16);
    const cycle = (2 * period) / EQ_STEP;
    expect(Math.abs(cycle - Math.round(cycle))).toBeLessThan(1e-4);
    expect(frames.length).toBe(16);
    frames.forEach(({ offset }, i) => {
      for (const at of [offset * period, 2 * period - offset * period]) {
        const steps = at / EQ_STEP;
        expect(Math.abs(steps - Math.round(steps))).toBeLessThan(1e-3);
      }
      expect(Math.abs(offset * period - (i * period) / 16)).toBeLessThanOrEqual(EQ_STEP / 2 + 1e-3);
    });
  });

  it.each(cases)("$name holds the eased curve's value at the middle of each step and ends where it did", ({ name, curve, end }) => {
    const { frames, end: last } = framesOf(name);
    frames.forEach((frame, i) => {
      // The step of its own grid, wherever the bars' steps moved its change.
      const [start, stop] = [i / frames.length, (i + 1) / frames.length];
      const expected = curve((start + stop) / 2);
      expect(frame.values.transform).toBeCloseTo(expected.transform, 3);
      expect(frame.values.opacity).toBeCloseTo(expected.opacity, 3);
      // Within what the exact motion shows during that step.
      const seen = Array.from({ length: 21 }, (_, k) => curve(start + ((stop - start) * k) / 20).opacity);
      expect(frame.values.opacity).toBeGreaterThanOrEqual(Math.min(...seen) - 1e-3);
      expect(frame.values.opacity).toBeLessThanOrEqual(Math.max(...seen) + 1e-3);
    });
    expect(last).toBe(end);
  });

  it("takes each period and delay from the style sheets", () => {
    expect(cases.map(({ name, period, delays }) => ({ name, period, delays: delays.map((d) => Number(d.toFixed(6))) }))).toEqual([
      { name: "signal-pulse", period: 1.8, delays: [0, 0.2, 0.45, 0.65, 0.85] },
      { name: "dock-haze", period: 8, delays: [0] },
      { name: "dock-eq", period: 1.1, delays: [0, 0.13, 0.26, 0.39, 0.52] },
    ]);
  });

  it.each([
    ["a delay off the grid", "dialogs.css", ".login-signal span:nth-child(3) { height: 34px; animation-delay: .45s; }", ".login-signal span:nth-child(3) { height: 34px; animation-delay: .47s; }", /signal-pulse: the delay 0.47s falls off its grid/],
    ["a period the delays do not fit", "player.css", "animation: dock-eq 1.1s", "animation: dock-eq 1.3s", /dock-eq: the delay 0.13s falls off its grid/],
  ])("refuses to write frames for %s", (_, file, from, to, message) => {
    const read = (name: string) => {
      const text = readFileSync(resolve(__dirname, name), "utf8");
      return name === file ? text.replace(from, to) : text;
    };
    expect(() => render(readAnimations(read))).toThrow(message);
  });

  it("is what its script writes", () => {
    expect(() => execFileSync(process.execPath, [script, "--check"], { stdio: "pipe" })).not.toThrow();
  });
});

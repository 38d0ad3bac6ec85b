import { describe, expect, it } from "vitest";
import { nextChange } from "./heldFrames";

const offsets = [0, 0.25, 0.5, 1];
const timing = { delay: 0, duration: 1000, iterations: Infinity, direction: "normal" as PlaybackDirection };

describe("nextChange", () => {
  it.each([
    ["at the start, the next keyframe", 0, timing, 250],
    ["between keyframes", 300, timing, 500],
    ["exactly on a change, the one after", 500, timing, 1000],
    ["a hair past a change (rounding), the one after", 499.9999999999, timing, 1000],
    ["in a later iteration", 2600, timing, 3000],
    ["before a delay, its end", 100, { ...timing, delay: 400 }, 400],
    ["after a delay, offset by it", 700, { ...timing, delay: 400 }, 900],
    ["alternating, the second iteration runs backwards", 1100, { ...timing, direction: "alternate" as const }, 1500],
    ["alternating, backwards to its turn", 1800, { ...timing, direction: "alternate" as const }, 2000],
    ["reversed, from the end", 100, { ...timing, direction: "reverse" as const }, 500],
    ["alternate-reverse, the first iteration backwards", 600, { ...timing, direction: "alternate-reverse" as const }, 750],
    ["after the last iteration, none", 2000, { ...timing, iterations: 2 }, Infinity],
  ])("%s", (_what, time, t, want) => {
    expect(nextChange(time, offsets, t)).toBeCloseTo(want, 6);
  });
});

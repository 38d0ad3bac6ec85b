// Writes web/src/styles/motion-frames.css: the endless decorative animations as held frames, for
// a page that a CPU rasteriser draws (web/src/styles/heldFrames.ts adds them there).
//
// Without accelerated compositing WebKit repaints and hands over a frame for every change of an
// animated value, and that costs about the same whatever the size of the change. These
// animations move by a fraction of a pixel per display frame, so each is written as frames held
// on a fixed grid: the value of the eased curve at the middle of each step. The bars of one
// animation share its grid (their delays are whole steps, or held on them when within a few
// milliseconds: a display frame falling between two bars' changes would draw each apart), so
// they change together and the page repaints a few times a second instead of sixty. Two
// animations on one screen share one grid's frames the same way (`on`).
//
// The keyframes, durations and delays are read from the style sheets, where they are written
// once; only the grids are chosen here. What the held sheet sets besides the keyframes follows
// them (a period drawn on another's steps, delays held on the grid).
//
//   node web/scripts/motion-frames.mjs          (rewrites the file)
//   node web/scripts/motion-frames.mjs --check  (exit 1 when the file is not what it would write)
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const styles = resolve(dirname(fileURLToPath(import.meta.url)), "../src/styles");
const target = resolve(styles, "motion-frames.css");
const sources = ["motion.css", "player.css", "dialogs.css"];

/** CSS's cubic-bezier(x1, y1, x2, y2), y for x. */
export function cubicBezier(x1, y1, x2, y2) {
  const at = (t, a, b) => 3 * a * t * (1 - t) ** 2 + 3 * b * t * t * (1 - t) + t ** 3;
  return (x) => {
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < 60; i++) {
      const mid = (lo + hi) / 2;
      if (at(mid, x1, x2) < x) lo = mid;
      else hi = mid;
    }
    return at((lo + hi) / 2, y1, y2);
  };
}

export const easeInOut = cubicBezier(0.42, 0, 0.58, 1);

const num = (x, digits = 4) => {
  const text = String(Number(x.toFixed(digits)));
  return text.replace(/^0\./, ".").replace(/^-0\./, "-.");
};

// The grid of each animation, in steps per period, and where its bars' delays may fall off it.
// A bar whose keyframes have no start begins from its own state, given here. An animation drawn
// `on` another one changes on that one's steps, so the two share their frames: its period becomes
// a whole number of those steps (its own steps' values stay), and its changes move to the nearest
// of them. A delay off the grid by less than its slack is held on the grid.
export const grids = {
  "signal-pulse": { steps: 36, slack: 0, own: { transform: "scaleY(1)", opacity: "1" } }, // 50 ms
  // 500 ms: where its opacity changes fastest the glow's centre moves by 1.5 of 255 levels of
  // blue a step and its edge by 1.5 px, blurred over 26; each of its steps repaints a large area.
  // On the bars' steps its period is 7.991 s and a change comes at most 32 ms from its place.
  "dock-haze": { steps: 16, slack: 0, on: "dock-eq" },
  "dock-eq": { steps: 17, slack: 0.003 }, // 64.7 ms: the .13s delays fall 0.6 ms per bar after two steps
};

const seconds = (text) => {
  const m = text.trim().match(/^(-?[\d.]+)(m?s)$/);
  if (!m) throw new Error(`not a time: ${text}`);
  return Number(m[1]) / (m[2] === "ms" ? 1000 : 1);
};

const declarationsOf = (body) =>
  Object.fromEntries(
    body
      .split(";")
      .map((d) => d.trim())
      .filter(Boolean)
      .map((d) => [d.slice(0, d.indexOf(":")).trim(), d.slice(d.indexOf(":") + 1).trim()]),
  );

/** The style rules of a sheet without nested blocks, as selector and declarations. */
function rulesOf(text) {
  const plain = text.replace(/\/\*[\s\S]*?\*\//g, "");
  return [...plain.matchAll(/([^{}]+)\{([^{}]*)\}/g)].map(([, selector, body]) => ({
    selector: selector.trim(),
    declarations: declarationsOf(body),
  }));
}

/** The keyframes named `name`: offsets in [0, 1] with their declarations as written. */
function keyframesOf(text, name) {
  const body = text.match(new RegExp(`@keyframes ${name} \\{([\\s\\S]*?)\\n\\}`))?.[1];
  if (!body) throw new Error(`no @keyframes ${name}`);
  const frames = [];
  for (const { selector, declarations } of rulesOf(body)) {
    for (const stop of selector.split(",").map((s) => s.trim())) {
      const offset = stop === "from" ? 0 : stop === "to" ? 1 : Number(stop.replace("%", "")) / 100;
      frames.push({ offset, declarations });
    }
  }
  return frames.sort((a, b) => a.offset - b.offset);
}

/** Each endless animation as the style sheets give it: keyframes, period, direction and its bars' delays. */
export function readAnimations(read = (name) => readFileSync(resolve(styles, name), "utf8")) {
  const sheets = sources.map(read);
  const rules = sheets.flatMap(rulesOf);
  return Object.entries(grids).map(([name, grid]) => {
    const owner = rules.find((r) => r.declarations.animation?.split(/\s+/)[0] === name);
    if (!owner) throw new Error(`no rule runs ${name}`);
    const [, duration, ...rest] = owner.declarations.animation.split(/\s+/);
    // The bars: the owner's rule and the rules that refine its selector.
    const bars = rules.filter((r) => r.selector.startsWith(owner.selector));
    const delays = new Set();
    let delayUnit = null;
    for (const { declarations } of bars) {
      const delay = declarations["animation-delay"] ?? owner.declarations["animation-delay"] ?? "0s";
      const calc = delay.match(/^calc\(var\((--[\w-]+)\) \* ([\d.]+m?s)\)$/);
      if (!calc) {
        delays.add(seconds(delay));
        continue;
      }
      delayUnit = { variable: calc[1], unit: seconds(calc[2]) };
      for (const r of bars) if (r.declarations[calc[1]] !== undefined) delays.add(Number(r.declarations[calc[1]]) * seconds(calc[2]));
    }
    let frames = keyframesOf(sheets[0], name);
    if (frames[0].offset > 0) frames = [{ offset: 0, declarations: grid.own }, ...frames];
    if (frames.at(-1).offset < 1) throw new Error(`@keyframes ${name} has no end`);
    return {
      name,
      selector: owner.selector,
      period: seconds(duration),
      alternate: rest.includes("alternate"),
      delays: [...delays].sort((x, y) => x - y),
      delayUnit,
      frames,
      ...grid,
    };
  });
}

/** The eased value of every declaration at `phase` of the period: the curve of the keyframes' segment. */
export function valueAt(frames, phase) {
  const i = Math.max(0, frames.findLastIndex((f) => f.offset <= phase && f.offset < 1));
  const [a, b] = [frames[i], frames[i + 1]];
  const e = easeInOut((phase - a.offset) / (b.offset - a.offset));
  const out = {};
  for (const [key, start] of Object.entries(a.declarations)) {
    // Number by number: both ends name the same functions (translate(-50%) scale(.94) to scale(1.1)).
    const ends = [...b.declarations[key].matchAll(/-?[\d.]+/g)].map(Number);
    let k = 0;
    out[key] = start.replace(/-?[\d.]+/g, (x) => {
      const from = Number(x);
      const to = ends[k++];
      return from === to ? x : num(from + (to - from) * e);
    });
  }
  return out;
}

/**
 * When each animation changes and how long its period lasts as held: `offsets` are the starts of
 * its held frames in [0, 1), `period` in seconds; `rules` are what the held sheet sets besides the
 * keyframes (the period of one drawn on another's steps, delays held on the grid).
 */
export function timingOf(animation, animations) {
  const { name, selector, period, steps, slack, delays, delayUnit, alternate, on } = animation;
  const step = period / steps;
  const rules = [];
  if (!on) {
    for (const delay of delays) {
      if (Math.abs(delay - Math.round(delay / step) * step) > slack + 1e-9) {
        throw new Error(`${name}: the delay ${delay}s falls off its grid of ${steps} steps a period`);
      }
    }
    // Within the slack but off the grid, the bars would change apart, each on a frame of its own.
    if (delays.some((d) => Math.abs(d - Math.round(d / step) * step) > 1e-9)) {
      if (!delayUnit) throw new Error(`${name}: a delay off its grid that is not a multiple of one unit`);
      const unit = Math.round(delayUnit.unit / step) * step;
      rules.push(`${selector} { animation-delay: calc(var(${delayUnit.variable}) * ${num(unit * 1000, 4)}ms); }`);
    }
    return { offsets: Array.from({ length: steps }, (_, i) => i / steps), period, rules };
  }
  const host = animations.find((a) => a.name === on);
  if (!host || host.on) throw new Error(`${name}: no animation ${on} of its own grid to change on`);
  const hostStep = host.period / host.steps;
  for (const delay of delays) {
    if (Math.abs(delay / hostStep - Math.round(delay / hostStep)) > 1e-9) throw new Error(`${name}: the delay ${delay}s falls off ${on}'s steps`);
  }
  // An alternating animation comes back to its start after two periods: that is what must be whole.
  const turns = alternate ? 2 : 1;
  const held = (Math.round((period * turns) / hostStep) / turns) * hostStep;
  const offsets = Array.from({ length: steps }, (_, i) => (Math.round((i * held) / steps / hostStep) * hostStep) / held);
  if (new Set(offsets).size !== steps) throw new Error(`${name}: its steps are shorter than ${on}'s`);
  rules.push(`${selector} { animation-duration: ${num(held * 1000, 4)}ms; }`);
  return { offsets, period: held, rules };
}

function block({ name, steps, frames }, { offsets }) {
  const lines = [`@keyframes ${name} {`];
  for (let i = 0; i < steps; i++) {
    const declarations = Object.entries(valueAt(frames, (i + 0.5) / steps)).map(([k, v]) => `${k}: ${v};`).join(" ");
    lines.push(`  ${num(offsets[i] * 100, 4)}% { ${declarations} animation-timing-function: step-end; }`);
  }
  const end = frames.at(-1).declarations;
  lines.push(`  to { ${Object.entries(end).map(([k, v]) => `${k}: ${v};`).join(" ")} }`);
  lines.push("}");
  return lines.join("\n");
}

export function render(animations = readAnimations()) {
  const timings = animations.map((a) => timingOf(a, animations));
  const head = [
    "/* Written by web/scripts/motion-frames.mjs; edit that, not this. The endless decorative",
    "   animations as frames held on a grid: the eased value at the middle of each step. */",
  ];
  const blocks = animations.map((a, i) => block(a, timings[i])).join("\n\n").split("\n");
  return [...head, "", ...blocks, "", ...timings.flatMap((t) => t.rules), ""].join("\n");
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const text = render();
  if (process.argv.includes("--check")) {
    if (readFileSync(target, "utf8") !== text) {
      console.error(`${target} is not what web/scripts/motion-frames.mjs writes; run it`);
      process.exit(1);
    }
  } else {
    writeFileSync(target, text);
  }
}

// Writes web/src/styles/motion-frames.css: the endless decorative animations as held frames.
//
// Without accelerated compositing (a machine with only a CPU rasteriser) WebKit repaints and
// hands over a frame for every change of an animated value, and that costs about the same
// whatever the size of the change. These animations move by a fraction of a pixel per display
// frame, so each is written as frames held on a fixed grid: the value of the eased curve at the
// middle of each step. The bars of one animation share its grid (their delays are whole steps,
// or within a few milliseconds of them, less than a display frame), so they change together and
// the page repaints a few times a second instead of sixty.
//
//   node web/scripts/motion-frames.mjs          (rewrites the file)
//   node web/scripts/motion-frames.mjs --check  (exit 1 when the file is not what it would write)
import { readFileSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const target = fileURLToPath(new URL("../src/styles/motion-frames.css", import.meta.url));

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

// Each animation: its period, the steps a period is held in (the delays the style sheet gives
// it fall on whole steps), and its eased value at a point of the period, as declarations.
export const animations = [
  {
    name: "signal-pulse",
    period: 1.8,
    steps: 36, // 50 ms: the delays .2s, .45s, .65s and .85s are whole steps
    // One segment, from the bar's own state to scaleY(.55) and opacity .5.
    at: (phase) => {
      const e = easeInOut(phase);
      return { transform: `scaleY(${num(1 - 0.45 * e)})`, opacity: num(1 - 0.5 * e) };
    },
    end: { transform: "scaleY(.55)", opacity: ".5" },
  },
  {
    name: "dock-haze",
    period: 8,
    steps: 40, // 200 ms: less than a pixel and about one level of colour apart
    at: (phase) => {
      const e = easeInOut(phase);
      return { opacity: num(0.5 + 0.4 * e), transform: `translate(-50%) scale(${num(0.94 + 0.16 * e)})` };
    },
    end: { opacity: ".9", transform: "translate(-50%) scale(1.1)" },
  },
  {
    name: "dock-eq",
    period: 1.1,
    steps: 17, // 64.7 ms: the .13s delays fall 0.6 ms per bar after two steps
    // Two segments: up to full height at half the period, and back.
    at: (phase) => {
      const e = phase < 0.5 ? easeInOut(phase / 0.5) : 1 - easeInOut((phase - 0.5) / 0.5);
      return { transform: `scaleY(${num(0.45 + 0.55 * e)})`, opacity: num(0.5 + 0.5 * e) };
    },
    end: { transform: "scaleY(.45)", opacity: ".5" },
  },
];

function block({ name, steps, at, end }) {
  const lines = [`@keyframes ${name} {`];
  for (let i = 0; i < steps; i++) {
    const values = at((i + 0.5) / steps);
    const declarations = Object.entries(values).map(([k, v]) => `${k}: ${v};`).join(" ");
    lines.push(`  ${num((i / steps) * 100, 4)}% { ${declarations} animation-timing-function: step-end; }`);
  }
  lines.push(`  to { ${Object.entries(end).map(([k, v]) => `${k}: ${v};`).join(" ")} }`);
  lines.push("}");
  return lines.join("\n");
}

export function render() {
  const head = [
    "/* Written by web/scripts/motion-frames.mjs; edit that, not this. The endless decorative",
    "   animations as frames held on a grid: the eased value at the middle of each step. */",
  ];
  return [...head, "", ...animations.map(block).join("\n\n").split("\n"), ""].join("\n");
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

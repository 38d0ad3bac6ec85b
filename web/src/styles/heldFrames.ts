import heldFrames from "./motion-frames.css?inline";

/**
 * The class the shell gives the root element, before any of the page's scripts run, when the
 * machine has only a CPU rasteriser (whether or not WebKit then composites: later releases do).
 */
export const CPU_RASTER_CLASS = "cpu-raster";

/** The animations the held sheet replaces, by their keyframes' names. */
export const HELD_ANIMATIONS: ReadonlySet<string> = new Set([...heldFrames.matchAll(/@keyframes ([\w-]+)/g)].map((m) => m[1]));

/**
 * Where a CPU rasteriser draws the page, the endless decorative animations run as held frames:
 * keyframes of the same names, later in the document, so they replace the smooth ones and the
 * animated elements repaint a few times a second instead of every display frame. Elsewhere the
 * smooth keyframes stand.
 */
export function holdFramesWhereCpuDraws(doc: Document = document): void {
  if (!doc.documentElement.classList.contains(CPU_RASTER_CLASS)) return;
  const style = doc.createElement("style");
  style.id = "held-frames";
  style.textContent = heldFrames;
  doc.head.append(style);
  stepHeldAnimations(doc);
}

interface Timing {
  delay: number;
  duration: number;
  iterations: number;
  direction: PlaybackDirection;
}

/**
 * The local time after `time` at which an animation's held value next changes: at one of its
 * keyframes' `offsets` (in [0, 1]; mirrored in an iteration that runs backwards), or where an
 * iteration begins; Infinity once it has ended.
 */
export function nextChange(time: number, offsets: readonly number[], timing: Timing): number {
  const { delay, duration, iterations, direction } = timing;
  if (time < delay) return delay;
  if (!(duration > 0)) return Infinity;
  const active = time - delay;
  if (active >= iterations * duration) return Infinity;
  const iteration = Math.floor(active / duration);
  const progress = active / duration - iteration;
  const reversed =
    direction === "reverse" || (direction === "alternate" && iteration % 2 === 1) || (direction === "alternate-reverse" && iteration % 2 === 0);
  const points = offsets.map((o) => (reversed ? 1 - o : o));
  // A change a hair ahead of `progress` is the one just drawn (the sum above rounds).
  const next = Math.min(1, ...points.filter((p) => p > progress + 1e-9));
  return delay + (iteration + next) * duration;
}

/** Milliseconds past a change that a timer firing early still sets. */
const CHANGE_MARGIN = 0.01;

interface Held {
  animation: CSSAnimation;
  target: Element;
  /** Timeline time at which the animation's local time is 0. */
  origin: number;
  offsets: number[];
  timing: Timing;
  due: number;
}

/**
 * WebKit updates the page at the display's rate while any animation runs on the document's
 * timeline, held frames or not, and on a CPU rasteriser those updates cost more than the held
 * frames' own repaints. So each held animation is paused once it starts, taken off the timeline
 * (a change of its time is then a style change like any other), and moved on by a timer at its
 * next change to the time it would show there; animations on one grid change in the same task.
 * A hidden page is left where it is and catches up when shown.
 */
function stepHeldAnimations(doc: Document): void {
  const view = doc.defaultView;
  if (!view) return;
  const held = new Map<CSSAnimation, Held>();
  let timer: number | undefined;

  const now = () => view.performance.now();
  const step = () => {
    timer = undefined;
    const at = now();
    for (const h of held.values()) {
      if (h.animation.playState === "idle" || !h.target.isConnected) {
        held.delete(h.animation);
        continue;
      }
      // Grid mates' changes fall within rounding of each other.
      if (h.due - (at - h.origin) > 1) continue;
      // Never the change's own instant, which rounds to either side of it.
      const time = Math.max(at - h.origin, h.due + CHANGE_MARGIN);
      h.animation.currentTime = time;
      h.due = nextChange(time, h.offsets, h.timing);
    }
    schedule();
  };
  const schedule = () => {
    if (timer !== undefined) view.clearTimeout(timer);
    timer = undefined;
    if (doc.hidden || held.size === 0) return;
    const at = now();
    let wait = Infinity;
    for (const h of held.values()) wait = Math.min(wait, h.due - (at - h.origin));
    if (wait < Infinity) timer = view.setTimeout(step, Math.max(0, wait));
  };

  doc.addEventListener(
    "animationstart",
    (event) => {
      if (!HELD_ANIMATIONS.has(event.animationName)) return;
      const target = event.target as Element;
      for (const animation of target.getAnimations()) {
        if (!(animation instanceof CSSAnimation) || animation.animationName !== event.animationName || held.has(animation)) continue;
        const effect = animation.effect as KeyframeEffect | null;
        const local = Number(animation.currentTime);
        if (!effect || !Number.isFinite(local)) continue;
        const origin = animation.startTime !== null ? Number(animation.startTime) : now() - local;
        const computed = effect.getComputedTiming();
        const timing: Timing = {
          delay: computed.delay ?? 0,
          duration: Number(computed.duration),
          iterations: computed.iterations ?? 1,
          direction: computed.direction ?? "normal",
        };
        const offsets = [...new Set(effect.getKeyframes().map((k) => k.computedOffset))];
        animation.pause();
        animation.timeline = null;
        animation.currentTime = local;
        held.set(animation, { animation, target, origin, offsets, timing, due: nextChange(local, offsets, timing) });
      }
      schedule();
    },
    true,
  );
  doc.addEventListener("visibilitychange", () => {
    if (!doc.hidden) for (const h of held.values()) h.due = Math.min(h.due, now() - h.origin);
    schedule();
  });
}

/**
 * The one place where the player works around its web engine's media pipeline.
 *
 * WebKitGTK's GStreamer pipeline, when the sound server answers late as playback starts or
 * resumes (an idle-suspended sink waking up, a server that is busy, stopped for a moment or
 * restarting), can report playing with data ready (readyState 4, no error) while its position
 * never moves, silent or not. A seek on that element silences it for good, and another pause and
 * play leaves it stuck; reloading the source, putting the position back once the metadata is in
 * and playing again does start it. So after each play request the position is watched: playing,
 * with data, and not past the point it resumed from for a while is a stall, repaired by a reload,
 * a few times at most; then the track is shown paused where it was.
 *
 * The first play of a pipeline that has sat prerolled waits about as long as it sat before it
 * sounds or moves (30 s loaded, 30 s of silence), whatever the sound server; and when the sound
 * server goes away (a restart), the element reports a network error although its source is fine,
 * with its position at 0. Both are repaired the same way.
 *
 * A reload that meets the sound server before it is back gets the engine's next-best audio sink,
 * which plays on silently; the web process refuses that sink with an error
 * (entry 5 of src/shell/platform/gtk/webkit_compat.h), so such a reload fails and is tried
 * again a little later, while the count of tries lasts.
 */

export const CHECK_MS = 250;
/** How long a position may sit still while the element says it plays and has data. */
export const STALL_MS = 2000;
export const MAX_REPAIRS = 3;
/** A failed reload waits this much longer each time before the next: the sound server may be restarting. */
export const RETRY_MS = 1500;
/** Seconds past the resume point that count as moving on. */
const ADVANCE = 0.25;
const HAVE_CURRENT_DATA = 2;

export interface StallRepairHooks {
  /** Whether `el` is still the current track's element. */
  isCurrent(el: HTMLMediaElement): boolean;
  /** Whether the player still wants to play (a pause during a reload ends the repair). */
  wantsPlay(): boolean;
  /** A repair reloads `el`, to go on from `seconds`. */
  reloading(el: HTMLMediaElement, seconds: number): void;
  /** Repairs did not start it: show the track paused at `seconds`. */
  giveUp(el: HTMLMediaElement, seconds: number): void;
}

export interface StallRepair {
  /** A play request was made on `el`. */
  played(el: HTMLMediaElement): void;
  /** The position of `el` was set on purpose: it resumes from there. */
  seeked(el: HTMLMediaElement, seconds: number): void;
  /** `el` reported its position. */
  reported(el: HTMLMediaElement, seconds: number): void;
  /** `el` has loaded its metadata: the position a repair must put back, or null. */
  loaded(el: HTMLMediaElement): number | null;
  /**
   * `el` reported an error while it had data, last at `seconds`: whether a repair reloads it (else
   * the source itself failed, or repairs did not help).
   */
  failed(el: HTMLMediaElement, seconds: number): boolean;
  /** While a reload is under way, the element's time reports are not the track's position. */
  reloading(el: HTMLMediaElement): boolean;
  /** `el` is discarded: nothing here may keep it alive. */
  released(el: HTMLMediaElement): void;
  dispose(): void;
}

interface Watch {
  el: HTMLMediaElement;
  from: number;
  repairs: number;
  stuckSince: number | null;
  phase: "watching" | "reloading";
  /** When a failed reload is tried again. */
  retryAt: number | null;
}

export function createStallRepair(hooks: StallRepairHooks): StallRepair {
  let watch: Watch | null = null;
  // Kept apart from the watch: a pause during a reload ends the watch, not the restore.
  let restore: { el: HTMLMediaElement; at: number } | null = null;
  // After giving up, a stalled element may read 0; the next play resumes from here instead.
  let gaveUp: { el: HTMLMediaElement; at: number } | null = null;
  let timer: ReturnType<typeof setInterval> | null = null;
  // The furthest the current element got since it was last played or sought: as its sound server
  // goes away it reports 0, just before its error.
  let reached: { el: HTMLMediaElement; at: number } | null = null;

  const end = () => {
    watch = null;
    if (timer !== null) clearInterval(timer);
    timer = null;
  };

  const reload = (w: Watch) => {
    w.retryAt = null;
    w.repairs++;
    w.phase = "reloading";
    w.stuckSince = null;
    restore = { el: w.el, at: w.from };
    hooks.reloading(w.el, w.from);
    w.el.load();
    timer ??= setInterval(tick, CHECK_MS);
  };

  // After an error: at once the first time, then later each time.
  const reloadAfterError = (w: Watch) => {
    const wait = RETRY_MS * w.repairs;
    if (wait === 0) return reload(w);
    w.phase = "reloading";
    w.stuckSince = null;
    w.retryAt = Date.now() + wait;
    restore = { el: w.el, at: w.from };
    hooks.reloading(w.el, w.from);
    timer ??= setInterval(tick, CHECK_MS);
  };

  const tick = () => {
    const w = watch;
    if (!w || !hooks.isCurrent(w.el)) return end();
    const el = w.el;
    if (w.phase === "reloading") {
      if (!hooks.wantsPlay()) end();
      else if (w.retryAt !== null && Date.now() >= w.retryAt) reload(w);
      return;
    }
    // Paused, refused or really at its end; or moving: nothing to repair.
    if (el.paused || el.ended || el.currentTime > w.from + ADVANCE) return end();
    if (el.readyState < HAVE_CURRENT_DATA || el.seeking) {
      w.stuckSince = null;
      return;
    }
    const now = Date.now();
    if (w.stuckSince === null) w.stuckSince = now;
    if (now - w.stuckSince < STALL_MS) return;
    if (w.repairs >= MAX_REPAIRS) {
      end();
      gaveUp = { el, at: w.from };
      hooks.giveUp(el, w.from);
      return;
    }
    reload(w);
  };

  return {
    played(el) {
      if (watch?.el === el && (watch.phase === "reloading" || el.currentTime <= watch.from + ADVANCE)) {
        // The repair's own play, or one more request before the first moved on: same episode.
        watch.phase = "watching";
        watch.stuckSince = null;
      } else {
        const from = gaveUp?.el === el ? gaveUp.at : el.ended ? 0 : el.currentTime;
        watch = { el, from, repairs: 0, stuckSince: null, phase: "watching", retryAt: null };
      }
      gaveUp = null;
      reached = { el, at: watch.from };
      timer ??= setInterval(tick, CHECK_MS);
    },
    reported(el, seconds) {
      if (reached?.el !== el) reached = { el, at: seconds };
      else reached.at = Math.max(reached.at, seconds);
    },
    seeked(el, seconds) {
      reached = { el, at: seconds };
      if (watch?.el === el) {
        watch.from = seconds;
        watch.stuckSince = null;
      }
      if (restore?.el === el) restore.at = seconds;
      if (gaveUp?.el === el) gaveUp = null;
    },
    failed(el, seconds) {
      if (!hooks.isCurrent(el)) return false;
      // A repair's own reload that fails has no data yet; it is the same episode.
      const repairing = restore?.el === el;
      if (!repairing && el.readyState < HAVE_CURRENT_DATA) return false;
      const at = repairing ? restore!.at : Math.max(seconds, reached?.el === el ? reached.at : 0);
      // A stalled element may have reported less than the point it resumed from.
      if (watch?.el === el) watch.from = Math.max(watch.from, at);
      else watch = { el, from: at, repairs: 0, stuckSince: null, phase: "watching", retryAt: null };
      if (watch.repairs >= MAX_REPAIRS) {
        end();
        restore = null;
        return false;
      }
      reloadAfterError(watch);
      return true;
    },
    loaded(el) {
      if (restore?.el !== el) return null;
      const at = restore.at;
      restore = null;
      return at;
    },
    reloading: (el) => restore?.el === el,
    released(el) {
      if (reached?.el === el) reached = null;
      if (watch?.el === el) end();
      if (restore?.el === el) restore = null;
      if (gaveUp?.el === el) gaveUp = null;
    },
    dispose() {
      end();
      reached = null;
      restore = null;
      gaveUp = null;
    },
  };
}

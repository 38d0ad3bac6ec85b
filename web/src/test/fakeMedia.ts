// jsdom's media elements cannot play. This stands in for the parts of the
// HTML media element that the player relies on, as the standard describes
// them: play() clears `paused` at once and answers with a promise; pause()
// sets it and rejects pending play promises with AbortError; a volume outside
// 0..1 throws IndexSizeError; play() on an ended element starts over; the ready state follows
// what has loaded (1 with the metadata, 4 once `dataReady`) and load() empties it again.

interface MediaState {
  paused: boolean;
  currentTime: number;
  duration: number;
  readyState: number;
  volume: number;
  ended: boolean;
  /** load() calls made while the element had no source: the element let its media go. */
  emptied: number;
  /** load() calls made while it had one: the element started over on its source. */
  reloads: number;
  pending: { resolve(): void; reject(e: unknown): void }[];
  playCalls: number;
}

export type PlayPolicy = "allow" | "refuse" | "hold";

export interface FakeMedia {
  /** What the next play() answers: resolves, NotAllowedError, or nothing yet. */
  policy: PlayPolicy;
  state(el: HTMLMediaElement): MediaState;
  /** Answers every held play request of the element. */
  settle(el: HTMLMediaElement, outcome: "allow" | "refuse"): void;
  loadMetadata(el: HTMLMediaElement, duration: number): void;
  /** Enough is loaded to play on (readyState 4). */
  dataReady(el: HTMLMediaElement): void;
  /** The length as the element learns more of the file. */
  durationChange(el: HTMLMediaElement, duration: number): void;
  timeUpdate(el: HTMLMediaElement, seconds: number): void;
  end(el: HTMLMediaElement): void;
  restore(): void;
}

function domError(name: string): DOMException {
  return new DOMException(name, name);
}

export function installFakeMedia(): FakeMedia {
  const proto = HTMLMediaElement.prototype;
  const states = new WeakMap<HTMLMediaElement, MediaState>();
  const saved = new Map<string, PropertyDescriptor | undefined>();
  const stateOf = (el: HTMLMediaElement): MediaState => {
    let s = states.get(el);
    if (!s) {
      s = { paused: true, currentTime: 0, duration: NaN, readyState: 0, volume: 1, ended: false, emptied: 0, reloads: 0, pending: [], playCalls: 0 };
      states.set(el, s);
    }
    return s;
  };
  const define = (name: string, descriptor: PropertyDescriptor) => {
    saved.set(name, Object.getOwnPropertyDescriptor(proto, name));
    Object.defineProperty(proto, name, { configurable: true, ...descriptor });
  };

  const fake: FakeMedia = {
    policy: "allow",
    state: stateOf,
    settle(el, outcome) {
      const s = stateOf(el);
      const pending = s.pending.splice(0);
      for (const p of pending) {
        if (outcome === "allow") p.resolve();
        else {
          s.paused = true;
          p.reject(domError("NotAllowedError"));
        }
      }
    },
    loadMetadata(el, duration) {
      const s = stateOf(el);
      s.duration = duration;
      s.readyState = Math.max(s.readyState, 1);
      el.dispatchEvent(new Event("durationchange"));
      el.dispatchEvent(new Event("loadedmetadata"));
    },
    dataReady(el) {
      stateOf(el).readyState = 4;
      el.dispatchEvent(new Event("canplaythrough"));
    },
    durationChange(el, duration) {
      stateOf(el).duration = duration;
      el.dispatchEvent(new Event("durationchange"));
    },
    timeUpdate(el, seconds) {
      stateOf(el).currentTime = seconds;
      el.dispatchEvent(new Event("timeupdate"));
    },
    end(el) {
      const s = stateOf(el);
      s.currentTime = Number.isFinite(s.duration) ? s.duration : s.currentTime;
      s.ended = true;
      s.paused = true;
      el.dispatchEvent(new Event("ended"));
    },
    restore() {
      for (const [name, descriptor] of saved) {
        if (descriptor) Object.defineProperty(proto, name, descriptor);
        else delete (proto as unknown as Record<string, unknown>)[name];
      }
    },
  };

  define("paused", { get(this: HTMLMediaElement) { return stateOf(this).paused; } });
  define("ended", { get(this: HTMLMediaElement) { return stateOf(this).ended; } });
  define("duration", { get(this: HTMLMediaElement) { return stateOf(this).duration; } });
  define("readyState", { get(this: HTMLMediaElement) { return stateOf(this).readyState; } });
  define("seeking", { get: () => false });
  define("currentTime", {
    get(this: HTMLMediaElement) { return stateOf(this).currentTime; },
    set(this: HTMLMediaElement, v: number) {
      const s = stateOf(this);
      s.currentTime = v;
      s.ended = false;
    },
  });
  define("volume", {
    get(this: HTMLMediaElement) { return stateOf(this).volume; },
    set(this: HTMLMediaElement, v: number) {
      if (!(v >= 0 && v <= 1)) throw domError("IndexSizeError");
      stateOf(this).volume = v;
    },
  });
  define("play", {
    value(this: HTMLMediaElement) {
      const s = stateOf(this);
      s.playCalls++;
      if (fake.policy === "refuse") return Promise.reject(domError("NotAllowedError"));
      if (s.ended) {
        s.ended = false;
        s.currentTime = 0;
      }
      s.paused = false;
      if (fake.policy === "allow") return Promise.resolve();
      return new Promise<void>((resolve, reject) => s.pending.push({ resolve, reject }));
    },
  });
  define("pause", {
    value(this: HTMLMediaElement) {
      const s = stateOf(this);
      s.paused = true;
      for (const p of s.pending.splice(0)) p.reject(domError("AbortError"));
    },
  });
  // The media element load algorithm: pending plays are aborted and the element starts over,
  // with nothing to play when it has no source.
  define("load", {
    value(this: HTMLMediaElement) {
      const s = stateOf(this);
      for (const p of s.pending.splice(0)) p.reject(domError("AbortError"));
      s.paused = true;
      s.ended = false;
      s.currentTime = 0;
      const hadLength = !Number.isNaN(s.duration);
      s.duration = NaN;
      s.readyState = 0;
      if (!this.hasAttribute("src")) s.emptied++;
      else s.reloads++;
      if (hadLength) this.dispatchEvent(new Event("durationchange"));
    },
  });
  return fake;
}

import { useSyncExternalStore } from "react";

/**
 * The play position. It changes several times a second while a track plays, and only the time
 * labels and the seek sliders show it, so it lives outside React state: a report reaches those
 * readers and nothing else.
 */
export interface PlayTime {
  get(): number;
  set(seconds: number): void;
  subscribe(listener: () => void): () => void;
}

export function createPlayTime(initial = 0): PlayTime {
  let seconds = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => seconds,
    set(next) {
      if (Object.is(next, seconds)) return;
      seconds = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

/** The position as the reader shows it: a report that leaves the text as it was renders nothing. */
export function usePlayTimeText(time: PlayTime, format: (seconds: number) => string): string {
  return useSyncExternalStore(time.subscribe, () => format(time.get()));
}

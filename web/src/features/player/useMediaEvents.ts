import { useEffect, useRef } from "react";
import { listen, type UnlistenFn } from "../../shell";
import { useLatest } from "../../ui/useLatest";

export interface MediaEventHandlers {
  togglePlay(): void;
  next(): void;
  previous(): void;
}

const EVENTS: [string, keyof MediaEventHandlers][] = [
  ["media-toggle-play", "togglePlay"],
  ["media-next", "next"],
  ["media-previous", "previous"],
];

/**
 * The OS media buttons. Subscribed once for the component's life; the
 * handlers read the player state of the moment through a ref, so a press is
 * never lost in a gap between dropping one subscription and making the next.
 */
export function useMediaEvents(handlers: MediaEventHandlers): void {
  const current = useRef(handlers);
  useLatest(current, handlers);

  useEffect(() => {
    let active = true;
    const subscriptions: Promise<UnlistenFn | null>[] = EVENTS.map(([event, name]) =>
      listen(event, () => {
        if (active) current.current[name]();
      }).catch(() => null),
    );
    return () => {
      active = false;
      // A removal waits for its subscription to have been made.
      for (const pending of subscriptions) {
        void pending.then((unlisten) => unlisten?.().catch(() => undefined));
      }
    };
  }, []);
}

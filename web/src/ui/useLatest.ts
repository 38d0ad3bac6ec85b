import { useLayoutEffect, type RefObject } from "react";

/**
 * Keeps `ref.current` at `value` as of the last committed render, for callbacks that outlive a
 * render (events, timers, answers, subscriptions) and keep one identity. Written as the render
 * commits, before the passive effects and any later event read it, so a render React throws away
 * never reaches it. The ref is the caller's own `useRef`: it may be made before the value exists.
 */
export function useLatest<T>(ref: RefObject<T>, value: T): void {
  useLayoutEffect(() => {
    ref.current = value;
  });
}

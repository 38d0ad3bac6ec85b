import { useCallback, useLayoutEffect, useRef } from "react";

export interface ViewScroll {
  box: React.RefObject<HTMLDivElement | null>;
  /** Call before switching views: scrolls the box to its top while the old view still fills it. */
  toTop(): void;
}

/**
 * The views share one scroll box, and each view opens at its top. The move is made before the
 * switch, as a real scroll over the old view: a shorter view that merely clamps the offset
 * leaves WebKit's composited top-bar controls undrawn until the next scroll.
 */
export function useViewScrollReset(viewKey: string): ViewScroll {
  const box = useRef<HTMLDivElement | null>(null);
  const toTop = useCallback(() => {
    const el = box.current;
    if (el && el.scrollTop !== 0) el.scrollTop = 0;
  }, []);
  // For view changes that did not go through toTop.
  useLayoutEffect(toTop, [viewKey, toTop]);
  return { box, toTop };
}

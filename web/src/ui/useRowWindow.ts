import { useCallback, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from "react";

// Lists up to this many rows are drawn whole: they cost little, and they stay exactly as they were.
export const DRAW_WHOLE_UP_TO = 200;
// Rows drawn beyond each edge of the scrolled area, so a quick scroll finds them drawn.
const OVERSCAN = 12;
// Rows drawn before the first measurement, enough to fill a tall window.
const FIRST_ROWS = 40;

export interface RowWindow {
  /** The drawn rows are [first, last) of the list. */
  first: number;
  last: number;
  /** Padding on the list standing in for the rows that are not drawn; undefined when all are. */
  style: CSSProperties | undefined;
}

function scrollParentOf(el: HTMLElement): HTMLElement | null {
  for (let parent = el.parentElement; parent; parent = parent.parentElement) {
    const overflow = getComputedStyle(parent).overflowY;
    if (overflow === "auto" || overflow === "scroll") return parent;
  }
  return null;
}

// The distance from one row's top to the next one's, margins included. All rows of a list have
// the same box, so two drawn rows tell it for the rest.
function rowPitchOf(list: HTMLElement): number | null {
  const rows = list.children;
  const first = rows[0] as HTMLElement | undefined;
  const second = rows[1] as HTMLElement | undefined;
  if (!first) return null;
  if (second) {
    const pitch = second.getBoundingClientRect().top - first.getBoundingClientRect().top;
    if (pitch > 0) return pitch;
  }
  const height = first.getBoundingClientRect().height + parseFloat(getComputedStyle(first).marginBottom || "0");
  return height > 0 ? height : null;
}

/**
 * Which rows of a long list to draw: those in the scrolled area and a few either side, with the
 * list padded so its height, the scroll bar and every row's place stay those of the whole list.
 */
export function useRowWindow(count: number, listRef: RefObject<HTMLElement | null>): RowWindow {
  const whole = count <= DRAW_WHOLE_UP_TO;
  const [range, setRange] = useState({ first: 0, last: FIRST_ROWS, pitch: 0 });
  const countRef = useRef(count);
  countRef.current = count;

  const measure = useCallback(() => {
    const list = listRef.current;
    const n = countRef.current;
    if (!list || n <= DRAW_WHOLE_UP_TO) return;
    const pitch = rowPitchOf(list);
    if (pitch === null) return;
    const scroller = scrollParentOf(list);
    const area = scroller ? scroller.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
    const top = Math.max(area.top, 0);
    const bottom = Math.min(area.bottom, window.innerHeight);
    // Row i starts at the list's top plus i pitches, drawn or not.
    const listTop = list.getBoundingClientRect().top;
    const first = Math.min(n, Math.max(0, Math.floor((top - listTop) / pitch) - OVERSCAN));
    const last = Math.min(n, Math.max(first, Math.ceil((bottom - listTop) / pitch) + OVERSCAN));
    setRange((old) => (old.first === first && old.last === last && old.pitch === pitch ? old : { first, last, pitch }));
  }, [listRef]);

  useLayoutEffect(() => {
    if (whole) return;
    const list = listRef.current;
    if (!list) return;
    measure();
    const scroller = scrollParentOf(list);
    const target: HTMLElement | Window = scroller ?? window;
    target.addEventListener("scroll", measure, { passive: true });
    window.addEventListener("resize", measure);
    const resized = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    if (scroller) resized?.observe(scroller);
    return () => {
      target.removeEventListener("scroll", measure);
      window.removeEventListener("resize", measure);
      resized?.disconnect();
    };
  }, [whole, listRef, measure]);

  // A new length (a search, a reload) moves the rows under the scrolled area.
  useLayoutEffect(() => {
    if (!whole) measure();
  }, [count, whole, measure]);

  if (whole) return { first: 0, last: count, style: undefined };
  const first = Math.min(range.first, count);
  const last = Math.min(Math.max(range.last, first), count);
  const pitch = range.pitch;
  return {
    first,
    last,
    style: pitch > 0 ? { paddingTop: first * pitch, paddingBottom: (count - last) * pitch } : undefined,
  };
}

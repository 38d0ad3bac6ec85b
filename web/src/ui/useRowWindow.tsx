import { Fragment, useCallback, useLayoutEffect, useRef, useState, type CSSProperties, type FocusEvent, type ReactNode, type RefObject } from "react";
import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";
import { useLatest } from "./useLatest";

// Lists up to this many rows are drawn whole: they cost little, and they stay exactly as they were.
export const DRAW_WHOLE_UP_TO = 200;
// Rows drawn beyond each edge of the scrolled area, so a quick scroll finds them drawn.
const OVERSCAN = 12;
// The row pitch assumed until a drawn row tells the real one.
const FIRST_PITCH = 64;

interface DrawnRow {
  index: number;
  /** Height of the undrawn rows between this row and the one drawn before it (0 when adjacent). */
  gapBefore: number;
}

export interface RowBox {
  top: number;
  height: number;
}

export interface RowWindow {
  /** The drawn rows in list order, each keyed by `keyOf` and led by the filler for the undrawn rows before it. */
  drawRows: (drawRow: (index: number) => ReactNode) => ReactNode[];
  /** Padding on the list standing in for the rows that are not drawn; undefined when all are. */
  style: CSSProperties | undefined;
  /** For the list element: the row holding the focus stays drawn while it holds it. */
  onFocus: (event: FocusEvent<HTMLElement>) => void;
  onBlur: (event: FocusEvent<HTMLElement>) => void;
  /** Where row `index` stands in viewport coordinates, drawn or not; null while unknown. */
  placeOf: (index: number) => RowBox | null;
}

interface Metrics {
  pitch: number;
  height: number;
  margin: number;
}

// The filler standing in for undrawn rows between a kept focused row and the rest.
const GAP_MARK = "aria-hidden";
function isRow(el: Element): boolean {
  return el.getAttribute(GAP_MARK) !== "true";
}

function scrollParentOf(el: HTMLElement): HTMLElement | null {
  for (let parent = el.parentElement; parent; parent = parent.parentElement) {
    const overflow = getComputedStyle(parent).overflowY;
    if (overflow === "auto" || overflow === "scroll") return parent;
  }
  return null;
}

// Layout sizes (offsets), not boxes on screen: an opening dialog is scaled by its animation, and
// its boxes would make every row short.
function metricsOf(list: HTMLElement, scroller: HTMLElement, drawn: readonly DrawnRow[]): Metrics | null {
  const rows = [...list.children].filter(isRow) as HTMLElement[];
  const first = rows[0];
  if (!first || first.offsetHeight <= 0) return null;
  let pitch = 0;
  if (rows[1] && drawn[1] && drawn[1].index === drawn[0]!.index + 1) pitch = rows[1].offsetTop - first.offsetTop;
  if (pitch <= 0) pitch = first.offsetHeight + parseFloat(getComputedStyle(first).marginBottom || "0");
  const listBox = list.getBoundingClientRect();
  const scrollerBox = scroller.getBoundingClientRect();
  const scale = scroller.offsetHeight > 0 && scrollerBox.height > 0 ? scrollerBox.height / scroller.offsetHeight : 1;
  const margin = (listBox.top - scrollerBox.top) / scale + scroller.scrollTop - scroller.clientTop;
  return { pitch, height: first.offsetHeight, margin: Math.round(margin) };
}

function sameMetrics(a: Metrics | null, b: Metrics): boolean {
  return a !== null && Math.abs(a.pitch - b.pitch) < 0.01 && a.height === b.height && a.margin === b.margin;
}

/**
 * Which rows of a long list to draw: those in the scrolled area and a few either side, with the
 * list padded so its height, the scroll bar and every row's place stay those of the whole list.
 * `keyOf` names a row across changes of the list, so a focused row is followed when it moves.
 */
export function useRowWindow(
  count: number,
  listRef: RefObject<HTMLElement | null>,
  keyOf: (index: number) => string,
): RowWindow {
  const whole = count <= DRAW_WHOLE_UP_TO;
  const [metrics, setMetrics] = useState<Metrics | null>(null);
  const [focusedKey, setFocusedKey] = useState<string | null>(null);
  const scrollerRef = useRef<HTMLElement | null>(null);
  const drawnRef = useRef<DrawnRow[]>([]);

  let focusedIndex = -1;
  if (focusedKey !== null && !whole) {
    for (let i = 0; i < count; i++) {
      if (keyOf(i) === focusedKey) {
        focusedIndex = i;
        break;
      }
    }
  }
  const pitch = metrics?.pitch ?? FIRST_PITCH;
  const estimateSize = useCallback(() => pitch, [pitch]);
  // The focused row and its neighbours stay drawn, so Tab and Shift+Tab find the next row.
  const rangeExtractor = useCallback(
    (range: Range) => {
      const indexes = defaultRangeExtractor(range);
      if (focusedIndex < 0) return indexes;
      const kept = [focusedIndex - 1, focusedIndex, focusedIndex + 1].filter((i) => i >= 0 && i < range.count);
      return [...new Set([...indexes, ...kept])].sort((a, b) => a - b);
    },
    [focusedIndex],
  );
  // eslint-disable-next-line react-hooks/incompatible-library -- the page is not built by React Compiler, and nothing here memoises what the virtualizer hands out
  const virtualizer = useVirtualizer<HTMLElement, HTMLElement>({
    count,
    enabled: !whole,
    getScrollElement: () => {
      const list = listRef.current;
      if (list && !scrollerRef.current?.contains(list)) scrollerRef.current = scrollParentOf(list);
      return scrollerRef.current;
    },
    estimateSize,
    overscan: OVERSCAN,
    scrollMargin: metrics?.margin ?? 0,
    rangeExtractor,
    useFlushSync: false,
  });

  let rows: DrawnRow[];
  let style: CSSProperties | undefined;
  if (whole) {
    rows = Array.from({ length: count }, (_, index) => ({ index, gapBefore: 0 }));
    style = undefined;
  } else {
    const items = virtualizer.getVirtualItems();
    rows = items.map((item, k) => ({
      index: item.index,
      gapBefore: k === 0 ? 0 : (item.index - items[k - 1]!.index - 1) * pitch,
    }));
    const firstIndex = items[0]?.index ?? 0;
    const lastIndex = items.length > 0 ? items[items.length - 1]!.index + 1 : 0;
    style = metrics ? { paddingTop: firstIndex * pitch, paddingBottom: (count - lastIndex) * pitch } : undefined;
  }
  useLatest(drawnRef, rows);

  useLayoutEffect(() => {
    virtualizer.measure();
  }, [virtualizer, pitch]);

  const remeasure = useCallback(() => {
    const list = listRef.current;
    const scroller = scrollerRef.current;
    if (!list || !scroller || drawnRef.current.length === 0) return;
    const next = metricsOf(list, scroller, drawnRef.current);
    if (next) setMetrics((old) => (sameMetrics(old, next) ? old : next));
  }, [listRef]);

  // Every render may move the list (a header above it, a new length), so it is measured after each.
  useLayoutEffect(() => {
    if (!whole) remeasure();
  });
  useLayoutEffect(() => {
    if (whole || typeof ResizeObserver !== "function") return;
    const list = listRef.current;
    if (!list) return;
    const observer = new ResizeObserver(remeasure);
    observer.observe(list);
    if (scrollerRef.current) observer.observe(scrollerRef.current);
    return () => observer.disconnect();
  }, [whole, listRef, remeasure]);

  const onFocus = useCallback(
    (event: FocusEvent<HTMLElement>) => {
      const list = event.currentTarget;
      let row: Element | null = event.target;
      while (row && row.parentElement !== list) row = row.parentElement;
      if (!row) return;
      const drawn = drawnRef.current[[...list.children].filter(isRow).indexOf(row)];
      setFocusedKey(drawn ? keyOf(drawn.index) : null);
    },
    [keyOf],
  );
  const onBlur = useCallback((event: FocusEvent<HTMLElement>) => {
    const next = event.relatedTarget;
    if (!(next instanceof Node) || !event.currentTarget.contains(next)) setFocusedKey(null);
  }, []);

  const placeOf = useCallback(
    (index: number): RowBox | null => {
      const list = listRef.current;
      if (!list || !metrics || index < 0 || index >= count) return null;
      return { top: list.getBoundingClientRect().top + index * metrics.pitch, height: metrics.height };
    },
    [listRef, metrics, count],
  );

  const drawRows = (drawRow: (index: number) => ReactNode) =>
    rows.map(({ index, gapBefore }) => (
      <Fragment key={keyOf(index)}>
        {gapBefore > 0 && <li aria-hidden style={{ height: gapBefore, margin: 0, padding: 0, border: 0 }} />}
        {drawRow(index)}
      </Fragment>
    ));
  return { drawRows, style, onFocus, onBlur, placeOf };
}

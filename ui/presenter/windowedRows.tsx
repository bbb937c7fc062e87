import { useCallback, useLayoutEffect, useRef, type FocusEvent, type ReactNode, type RefObject } from 'react';
import {
  defaultRangeExtractor,
  observeElementRect,
  useVirtualizer,
  type Range,
  type Rect,
  type Virtualizer,
} from '@tanstack/react-virtual';

/**
 * A long class lists hundreds of questions, and every row holds a live heap
 * and dozens of nodes: only the rows in view, and a few on either side, are
 * in the document. The rows stay direct children of the list in normal flow
 * (spacers stand in for the others), so the list's styles, margins and the
 * browser's own scroll anchoring work as for a full list.
 */

/** Rows kept in the document beyond each edge of the view. */
export const OVERSCAN_ROWS = 6;

/** What a row receives to be measured: its index and a ref for its element. */
export interface RowSlot {
  index: number;
  measure: (element: HTMLElement | null) => void;
}

/**
 * The room a row takes in the flow, from the end of the row before to the
 * end of its own bottom margin. Sibling margins collapse, so a top margin
 * counts only by what it adds to the bottom margin of the row above.
 */
export function rowSpan(height: number, marginTop: number, marginBottom: number, first: boolean): number {
  return height + marginBottom + Math.max(0, marginTop - (first ? 0 : marginBottom));
}

/** A list without a layout of its own yet (or in a document that lays nothing out) shows a window's height of rows. */
function observeListRect(instance: Virtualizer<HTMLElement, HTMLElement>, report: (rect: Rect) => void) {
  return observeElementRect(instance, (rect) =>
    report(rect.height > 0 ? rect : { width: rect.width, height: window.innerHeight }),
  );
}

interface Options<T> {
  scroller: RefObject<HTMLElement | null>;
  items: readonly T[];
  keyOf: (item: T) => string;
  estimate: number;
  /** A row to keep in the document wherever the list is scrolled (the remote's selection). */
  keep?: string | null;
  render: (item: T, slot: RowSlot) => ReactNode;
}

export function useWindowedRows<T>({ scroller, items, keyOf, estimate, keep = null, render }: Options<T>) {
  // The bottom margin the rows were last measured with; spacers carry it so that they collapse like a row.
  const rowGap = useRef(0);
  // A row that holds the focus stays, so that the keyboard and screen readers never lose their place.
  const focused = useRef<string | null>(null);

  const keepIndexes = useCallback(
    (range: Range) => {
      const shown = defaultRangeExtractor(range);
      const extra = [focused.current, keep]
        .map((id) => (id === null ? -1 : items.findIndex((item) => keyOf(item) === id)))
        .filter((i) => i >= 0 && !shown.includes(i));
      return extra.length === 0 ? shown : [...shown, ...extra].sort((a, b) => a - b);
    },
    // a new extractor makes the virtualizer pick its rows again
    [keep, items, keyOf],
  );
  const itemKey = useCallback((index: number) => keyOf(items[index]), [items, keyOf]);

  const virtualizer = useVirtualizer<HTMLElement, HTMLElement>({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => estimate,
    overscan: OVERSCAN_ROWS,
    observeElementRect: observeListRect,
    getItemKey: itemKey,
    rangeExtractor: keepIndexes,
    measureElement: (element, _entry, instance) => {
      const style = getComputedStyle(element);
      const below = parseFloat(style.marginBottom) || 0;
      if (!element.classList.contains('is-leaving')) rowGap.current = below;
      const first = instance.indexFromElement(element) === 0;
      return rowSpan(element.offsetHeight, parseFloat(style.marginTop) || 0, below, first);
    },
  });
  // Content that changes above the view is held in place by the browser's scroll anchoring, as in a full list.
  virtualizer.shouldAdjustScrollPositionOnItemSizeChange = () => false;

  // A row's margins change with its state (reactions, leaving) without a resize: measure the shown rows again.
  useLayoutEffect(() => {
    virtualizer.elementsCache.forEach((element) => element.isConnected && virtualizer.measureElement(element));
  });

  const onFocus = (e: FocusEvent<HTMLElement>) => {
    const row = e.target instanceof Element ? e.target.closest<HTMLElement>('[data-index]') : null;
    focused.current = row?.dataset.id ?? null;
  };
  const onBlur = (e: FocusEvent<HTMLElement>) => {
    const next = e.relatedTarget;
    if (!(next instanceof Node) || !e.currentTarget.contains(next)) focused.current = null;
  };

  const rows = virtualizer.getVirtualItems();
  const gap = rowGap.current;
  const nodes: ReactNode[] = [];
  let end = 0;
  for (const row of rows) {
    const space = row.start - end;
    if (space > 0) {
      nodes.push(
        <div
          key={`gap-${row.key}`}
          className="aq-chat-gap"
          aria-hidden="true"
          style={{ height: Math.max(0, space - gap), marginBottom: gap }}
        />,
      );
    }
    nodes.push(render(items[row.index], { index: row.index, measure: virtualizer.measureElement }));
    end = row.end;
  }
  const after = virtualizer.getTotalSize() - end;
  if (rows.length > 0 && after > 0) {
    nodes.push(<div key="gap-end" className="aq-chat-gap" aria-hidden="true" style={{ height: after }} />);
  }
  return { rows: nodes, onFocus, onBlur };
}

// Window side of the overlay: one chain of show/hide operations, and a hit-test
// loop that makes the window click-through everywhere except over the card.
import type { Monitor, PhysicalPosition, PhysicalSize } from '../shell/bridge';
import { isDragging } from './dragFlag';
import { RECHECK_PASSES, watchPage, type PageWatch } from './pageWatch';

export const POLL_INTERVAL_MS = 60;
/** After this many passes with the cursor and the page unchanged (about a second)… */
export const STILL_PASSES = 16;
/** …passes come this far apart until either moves again. A hand reaching for the
 * card moves for longer than this, so the loop is back to its rhythm before it arrives. */
export const STILL_POLL_INTERVAL_MS = 180;

export interface OverlayWindowApi {
  show(): Promise<void>;
  hide(): Promise<void>;
  setAlwaysOnTop(on: boolean): Promise<void>;
  setIgnoreCursorEvents(ignore: boolean): Promise<void>;
  setPosition(p: PhysicalPosition): Promise<void>;
  setSize(s: PhysicalSize): Promise<void>;
  setVisibleOnAllWorkspaces(on: boolean): Promise<void>;
  outerPosition(): Promise<PhysicalPosition>;
  scaleFactor(): Promise<number>;
  currentMonitor(): Promise<Monitor | null>;
  primaryMonitor(): Promise<Monitor | null>;
}

export interface DriverDeps {
  win: OverlayWindowApi;
  cursorPosition(): Promise<PhysicalPosition>;
  isMac: boolean;
  doc: Document;
}

/** Whether the page point (CSS pixels from the window's top-left) is over the card. */
export function isInteractiveAt(doc: Document, x: number, y: number): boolean {
  if (isDragging()) return true;
  const el = doc.elementFromPoint(x, y);
  if (!el || el === doc.documentElement || el === doc.body || el.id === 'root') return false;
  return !el.classList.contains('aq-presenter');
}

/** Physical cursor position to page coordinates, taking the window's origin as the page's. */
export function pagePoint(cursor: PhysicalPosition, outer: PhysicalPosition, scale: number) {
  return { x: (cursor.x - outer.x) / scale, y: (cursor.y - outer.y) / scale };
}

export function createOverlayDriver({ win, cursorPosition, isMac, doc }: DriverDeps) {
  let polling = false;
  // Each started loop gets its own number; a pass still in flight when the loop
  // was stopped (and maybe restarted) sees a newer number and does not reschedule.
  let run = 0;
  let pending: ReturnType<typeof setTimeout> | undefined;
  let applied: boolean | undefined;
  let chain: Promise<void> = Promise.resolve();
  // the last decision, kept while the point and the page stay as they were
  let watch: PageWatch | null = null;
  let last: { x: number; y: number; interactive: boolean; age: number } | null = null;
  // passes in a row that found the cursor where it was and the page unchanged
  let still = 0;
  let geometry: { outer: PhysicalPosition; scale: number } | null = null;

  const enqueue = (steps: () => Promise<void>) => {
    chain = chain.then(steps).catch((error: unknown) => console.error('[layer]', error));
    return chain;
  };

  async function setIgnore(ignore: boolean) {
    if (applied === ignore) return;
    applied = ignore;
    await win.setIgnoreCursorEvents(ignore);
  }

  async function pass(): Promise<void> {
    try {
      // While everything rests, only the cursor is asked for; the window's place and
      // scale come along again on every real look and as soon as anything moves.
      const known = still >= STILL_PASSES && last !== null && last.age < RECHECK_PASSES ? geometry : null;
      const [cursor, outer, scale] = known
        ? [await cursorPosition(), known.outer, known.scale]
        : await Promise.all([cursorPosition(), win.outerPosition(), win.scaleFactor()]);
      geometry = { outer, scale };
      const { x, y } = pagePoint(cursor, outer, scale);
      const changed = watch === null || watch.changed();
      const moved = changed || last === null || last.x !== x || last.y !== y;
      still = moved ? 0 : still + 1;
      if (moved || last === null || last.age >= RECHECK_PASSES) {
        last = { x, y, interactive: isInteractiveAt(doc, x, y), age: 0 };
      } else {
        last.age += 1;
      }
      await setIgnore(!last.interactive);
    } catch {
      // a failed pass is skipped; the loop keeps its rhythm
    }
  }

  async function loop(mine: number) {
    await pass();
    if (polling && mine === run) {
      const pause = still >= STILL_PASSES ? STILL_POLL_INTERVAL_MS : POLL_INTERVAL_MS;
      pending = setTimeout(() => void loop(mine), pause);
    }
  }

  const show = () =>
    enqueue(async () => {
      const monitor = (await win.currentMonitor()) ?? (await win.primaryMonitor());
      if (monitor) {
        await win.setPosition(monitor.position);
        await win.setSize(monitor.size);
      }
      applied = undefined;
      await setIgnore(true);
      await win.show();
      // A window shown again may get a fresh input region from the window
      // manager; the next pass sends click-through again and the host applies it anew.
      applied = undefined;
      geometry = null;
      still = 0;
      await win.setAlwaysOnTop(true);
      if (isMac) await win.setVisibleOnAllWorkspaces(true);
      if (!polling) {
        polling = true;
        watch = watchPage(doc);
        last = null;
        still = 0;
        run += 1;
        void loop(run);
      }
    });

  const hide = () =>
    enqueue(async () => {
      polling = false;
      run += 1;
      clearTimeout(pending);
      pending = undefined;
      watch?.stop();
      watch = null;
      await win.hide();
    });

  return { show, hide, pass, isPolling: () => polling, settled: () => chain };
}

export type OverlayDriver = ReturnType<typeof createOverlayDriver>;

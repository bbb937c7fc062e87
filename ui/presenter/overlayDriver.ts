// Window side of the overlay: one chain of show/hide operations, and a hit-test
// loop that makes the window click-through everywhere except over the card.
import type { Monitor, PhysicalPosition, PhysicalSize } from '../shell/bridge';
import { isDragging } from './dragFlag';
import { RECHECK_PASSES, watchPage, type PageWatch } from './pageWatch';

export const POLL_INTERVAL_MS = 60;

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
      const [cursor, outer, scale] = await Promise.all([cursorPosition(), win.outerPosition(), win.scaleFactor()]);
      const { x, y } = pagePoint(cursor, outer, scale);
      const changed = watch === null || watch.changed();
      if (changed || last === null || last.x !== x || last.y !== y || last.age >= RECHECK_PASSES) {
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
    if (polling && mine === run) pending = setTimeout(() => void loop(mine), POLL_INTERVAL_MS);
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
      await win.setAlwaysOnTop(true);
      if (isMac) await win.setVisibleOnAllWorkspaces(true);
      if (!polling) {
        polling = true;
        watch = watchPage(doc);
        last = null;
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

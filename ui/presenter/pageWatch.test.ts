import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  createOverlayDriver,
  POLL_INTERVAL_MS,
  STILL_PASSES,
  STILL_POLL_INTERVAL_MS,
  type OverlayWindowApi,
} from './overlayDriver';
import { RECHECK_PASSES, watchPage, type PageWatch } from './pageWatch';

const fire = (target: EventTarget, type: string, init: Record<string, unknown> = {}) => {
  const event = new Event(type, { bubbles: true });
  Object.assign(event, { pseudoElement: '', ...init });
  target.dispatchEvent(event);
};
const flush = () => new Promise((r) => setTimeout(r, 0));

describe('page watch', () => {
  let watch: PageWatch;
  let box: HTMLDivElement;
  beforeEach(() => {
    box = document.createElement('div');
    document.body.append(box);
    watch = watchPage(document);
    watch.changed(); // starts dirty
  });
  afterEach(() => {
    watch.stop();
    box.remove();
  });

  it('reports nothing while the page stands still', () => {
    expect(watch.changed()).toBe(false);
    expect(watch.changed()).toBe(false);
  });

  it.each([
    ['a child added', () => box.append(document.createElement('span'))],
    ['a class changed', () => box.classList.add('is-hidden')],
    ['a text changed', () => box.append('x')],
    ['the drag flag set', () => (document.documentElement.dataset.aqDragging = '1')],
    ['a scroll inside the page', () => box.dispatchEvent(new Event('scroll'))],
    ['a focus change', () => fire(box, 'focusin')],
    ['a window resize', () => window.dispatchEvent(new Event('resize'))],
  ])('sees %s once, even before the observer has reported it', (_name, change) => {
    change();
    expect(watch.changed()).toBe(true);
    expect(watch.changed()).toBe(false);
    delete document.documentElement.dataset.aqDragging;
  });

  it('keeps reporting while a transition or a finite animation runs, and once more when it ends', () => {
    fire(box, 'transitionrun', { propertyName: 'opacity' });
    fire(box, 'animationstart', { animationName: 'aq-enter' });
    expect(watch.changed()).toBe(true);
    expect(watch.changed()).toBe(true);
    fire(box, 'transitionend', { propertyName: 'opacity' });
    expect(watch.changed()).toBe(true); // the animation still runs
    fire(box, 'animationend', { animationName: 'aq-enter' });
    expect(watch.changed()).toBe(true); // the final state
    expect(watch.changed()).toBe(false);
  });

  it('treats a cancelled transition as ended', () => {
    fire(box, 'transitionrun', { propertyName: 'transform' });
    fire(box, 'transitioncancel', { propertyName: 'transform' });
    watch.changed();
    expect(watch.changed()).toBe(false);
  });

  it('lets an endless animation start without keeping the watch busy', () => {
    const hint = document.createElement('div');
    box.append(hint);
    watch.changed();
    Object.assign(hint, {
      getAnimations: () => [
        { animationName: 'aq-hint-in', effect: { getTiming: () => ({ iterations: 1 }) } },
        { animationName: 'aq-hint-bob', effect: { getTiming: () => ({ iterations: Infinity }) } },
      ],
    });
    fire(hint, 'animationstart', { animationName: 'aq-hint-bob' });
    expect(watch.changed()).toBe(true);
    expect(watch.changed()).toBe(false);
    fire(hint, 'animationstart', { animationName: 'aq-hint-in' });
    watch.changed();
    expect(watch.changed()).toBe(true); // the finite one is in flight
  });

  it('forgets a running transition of an element that left the page', async () => {
    const item = document.createElement('div');
    box.append(item);
    fire(item, 'transitionrun', { propertyName: 'height' });
    item.remove();
    await flush();
    expect(watch.changed()).toBe(true);
    expect(watch.changed()).toBe(false);
  });

  it('stops watching when stopped', () => {
    watch.stop();
    watch.changed();
    box.classList.add('later');
    fire(box, 'transitionrun', { propertyName: 'opacity' });
    expect(watch.changed()).toBe(false);
  });
});

describe('hit-test loop with a still cursor', () => {
  const ok = () => Promise.resolve();
  let ignore: boolean[];
  let win: OverlayWindowApi;
  let under: Element;
  let card: HTMLButtonElement;
  let from: ReturnType<typeof vi.fn>;

  beforeEach(() => {
    vi.useFakeTimers();
    ignore = [];
    win = {
      show: ok,
      hide: ok,
      setAlwaysOnTop: ok,
      setPosition: ok,
      setSize: ok,
      setVisibleOnAllWorkspaces: ok,
      setIgnoreCursorEvents: (on: boolean) => {
        ignore.push(on);
        return ok();
      },
      outerPosition: () => Promise.resolve({ x: 0, y: 0 }),
      scaleFactor: () => Promise.resolve(1),
      currentMonitor: () => Promise.resolve(null),
      primaryMonitor: () => Promise.resolve(null),
    };
    card = document.createElement('button');
    card.className = 'aq-widget';
    document.body.append(card);
    under = document.body;
    from = vi.fn(() => under);
    (document as unknown as { elementFromPoint: unknown }).elementFromPoint = from;
  });
  afterEach(() => {
    vi.useRealTimers();
    card.remove();
    delete (document as unknown as { elementFromPoint?: unknown }).elementFromPoint;
  });

  it('asks the page again only after a change, and still follows every change', async () => {
    const driver = createOverlayDriver({
      win,
      cursorPosition: () => Promise.resolve({ x: 50, y: 50 }),
      isMac: false,
      doc: document,
    });
    await driver.show();
    await vi.advanceTimersByTimeAsync(60 * 5);
    expect(from).toHaveBeenCalledTimes(1);
    // the show's own request, then the first pass sends it again after showing
    expect(ignore).toEqual([true, true]);

    // the card slides under the still cursor: the next pass sees it
    under = card;
    card.classList.add('is-moved');
    await vi.advanceTimersByTimeAsync(60);
    expect(from).toHaveBeenCalledTimes(2);
    expect(ignore).toEqual([true, true, false]);

    await vi.advanceTimersByTimeAsync(60 * 5);
    expect(from).toHaveBeenCalledTimes(2);

    // a scrolling list can move the card away without touching the DOM
    under = document.body;
    document.body.dispatchEvent(new Event('scroll'));
    await vi.advanceTimersByTimeAsync(60);
    expect(ignore).toEqual([true, true, false, true]);
    await driver.hide();
  });

  it('takes a real look at least every so many passes', async () => {
    const driver = createOverlayDriver({
      win,
      cursorPosition: () => Promise.resolve({ x: 50, y: 50 }),
      isMac: false,
      doc: document,
    });
    await driver.show();
    // the resting cursor also spaces the passes out, once STILL_PASSES have gone by
    await vi.advanceTimersByTimeAsync(60 * (RECHECK_PASSES + 1) + STILL_POLL_INTERVAL_MS);
    expect(from).toHaveBeenCalledTimes(2);
    await driver.hide();
  });

  it('thins out passes while the cursor rests and keeps its rhythm again once it moves', async () => {
    let cursor = { x: 50, y: 50 };
    let passes = 0;
    const cursorPosition = () => {
      passes += 1;
      return Promise.resolve(cursor);
    };
    let places = 0;
    const outerPosition = win.outerPosition;
    win.outerPosition = () => {
      places += 1;
      return outerPosition();
    };
    const driver = createOverlayDriver({ win, cursorPosition, isMac: false, doc: document });
    await driver.show();
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * (STILL_PASSES + 2));
    let before = passes;
    let placesBefore = places;
    await vi.advanceTimersByTimeAsync(STILL_POLL_INTERVAL_MS * 4);
    expect(passes - before).toBe(4);
    // resting passes ask for the cursor only; at most the periodic real look asks for the window's place
    expect(places - placesBefore).toBeLessThanOrEqual(1);
    // the next pass sees the move, and the ones after it come at the usual interval
    cursor = { x: 300, y: 50 };
    await vi.advanceTimersByTimeAsync(STILL_POLL_INTERVAL_MS);
    before = passes;
    placesBefore = places;
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * 5);
    expect(passes - before).toBe(5);
    expect(places - placesBefore).toBe(5);
    // a page change under a resting cursor counts as a move too
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * (STILL_PASSES + 2));
    card.classList.add('is-moved');
    await vi.advanceTimersByTimeAsync(STILL_POLL_INTERVAL_MS);
    before = passes;
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * 5);
    expect(passes - before).toBe(5);
    await driver.hide();
  });

  it('asks again when the cursor moves', async () => {
    let x = 50;
    const driver = createOverlayDriver({
      win,
      cursorPosition: () => Promise.resolve({ x, y: 50 }),
      isMac: false,
      doc: document,
    });
    await driver.show();
    await vi.advanceTimersByTimeAsync(60);
    x = 51;
    await vi.advanceTimersByTimeAsync(60);
    expect(from).toHaveBeenCalledTimes(2);
    await driver.hide();
  });
});

import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Snapshot } from '@quillora/model/types';
import { createOverlayDriver, isInteractiveAt, pagePoint, POLL_INTERVAL_MS } from './overlayDriver';
import { snapshot } from './testSnapshot';

const shell = vi.hoisted(() => {
  const calls: string[] = [];
  const handlers = new Map<string, (payload: unknown) => void>();
  const record = (name: string) => (arg?: unknown) => {
    calls.push(arg === undefined ? name : `${name} ${JSON.stringify(arg)}`);
    return Promise.resolve();
  };
  return {
    calls,
    handlers,
    emitTo: vi.fn((_label: string, _event: string, _payload?: unknown) => Promise.resolve()),
    listen: vi.fn((event: string, handler: (payload: unknown) => void) => {
      handlers.set(event, handler);
      return Promise.resolve(() => handlers.delete(event));
    }),
    cursorPosition: vi.fn(() => Promise.resolve({ x: 0, y: 0 })),
    appWindow: {
      show: record('show'),
      hide: record('hide'),
      setAlwaysOnTop: record('setAlwaysOnTop'),
      setIgnoreCursorEvents: record('setIgnoreCursorEvents'),
      setPosition: record('setPosition'),
      setSize: record('setSize'),
      setVisibleOnAllWorkspaces: record('setVisibleOnAllWorkspaces'),
      outerPosition: vi.fn(() => Promise.resolve({ x: 0, y: 0 })),
      scaleFactor: vi.fn(() => Promise.resolve(1)),
      currentMonitor: vi.fn(() =>
        Promise.resolve({
          name: 'm',
          position: { x: 1920, y: 0 },
          size: { width: 2560, height: 1440 },
          scaleFactor: 1,
        }),
      ),
      primaryMonitor: vi.fn(() => Promise.resolve(null)),
    },
  };
});
vi.mock('../shell/bridge', () => ({ ...shell, inDesktopHost: true }));

const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });

beforeEach(() => {
  shell.calls.length = 0;
  Element.prototype.scrollTo = function scrollTo() {};
});
afterEach(() => {
  cleanup();
  document.documentElement.removeAttribute('data-aq-dragging');
});

describe('OverlayApp', () => {
  it('hides at start, announces itself, and shows and hides only when `shown` changes', async () => {
    vi.resetModules();
    const { OverlayApp } = await import('./OverlayApp');
    render(<OverlayApp />);
    await settle();
    expect(shell.calls).toEqual(['hide']);
    expect(shell.emitTo).toHaveBeenCalledWith('control', 'lab:command', { type: 'overlay-ready' });
    const push = (s: Snapshot) => act(() => shell.handlers.get('lab:state')!(s));

    push(snapshot({ overlayVisible: false }));
    await settle();
    expect(shell.calls).toEqual(['hide']);
    expect(document.querySelector('.aq-presenter')).not.toBeNull();

    shell.calls.length = 0;
    push(snapshot());
    push(snapshot({ questions: [] }));
    await settle();
    expect(shell.calls.slice(0, 5)).toEqual([
      'setPosition {"x":1920,"y":0}',
      'setSize {"width":2560,"height":1440}',
      'setIgnoreCursorEvents true',
      'show',
      'setAlwaysOnTop true',
    ]);
    expect(shell.calls.filter((c) => c === 'show')).toHaveLength(1);

    shell.calls.length = 0;
    push(snapshot({ session: null }));
    await settle();
    expect(shell.calls).toEqual(['hide']);
    expect(document.querySelector('.aq-presenter')).toBeNull();
  });

  it('sends the layer’s commands to the control window', async () => {
    vi.resetModules();
    // The fresh module graph has no language store yet: the page's entry installs one.
    const { installLanguageStore } = await import('@quillora/model/i18n/active');
    const { createLanguageStore } = await import('@quillora/model/i18n/store');
    const { loadTeacherCatalogue, teacherEnglish } = await import('@quillora/model/i18n/teacherCatalogues');
    installLanguageStore(createLanguageStore(teacherEnglish(), loadTeacherCatalogue));
    const { OverlayApp } = await import('./OverlayApp');
    render(<OverlayApp />);
    await settle();
    act(() => shell.handlers.get('lab:state')!(snapshot()));
    act(() => document.querySelector<HTMLElement>('.aq-end')!.click());
    act(() =>
      Array.from(document.querySelectorAll<HTMLElement>('.aq-btn'))
        .find((b) => b.textContent === 'End session')!
        .click(),
    );
    expect(shell.emitTo).toHaveBeenLastCalledWith('control', 'lab:command', { type: 'end-session' });
  });
});

describe('overlay driver', () => {
  function fakeWindow(fail?: string) {
    const calls: string[] = [];
    const op = (name: string) => (arg?: unknown) => {
      calls.push(arg === undefined ? name : `${name} ${JSON.stringify(arg)}`);
      return name === fail ? Promise.reject(new Error(`${name} failed`)) : Promise.resolve();
    };
    return {
      calls,
      win: {
        show: op('show'),
        hide: op('hide'),
        setAlwaysOnTop: op('setAlwaysOnTop'),
        setIgnoreCursorEvents: op('setIgnoreCursorEvents'),
        setPosition: op('setPosition'),
        setSize: op('setSize'),
        setVisibleOnAllWorkspaces: op('setVisibleOnAllWorkspaces'),
        outerPosition: () => Promise.resolve({ x: 100, y: 0 }),
        scaleFactor: () => Promise.resolve(1.5),
        currentMonitor: () => Promise.resolve(null),
        primaryMonitor: () => Promise.resolve(null),
      },
    };
  }

  it('runs show, hide and show in order and ends shown with the loop running', async () => {
    const { calls, win } = fakeWindow();
    const driver = createOverlayDriver({
      win,
      cursorPosition: () => Promise.resolve({ x: 0, y: 0 }),
      isMac: true,
      doc: document,
    });
    void driver.show();
    void driver.hide();
    await driver.show();
    expect(calls.filter((c) => !c.startsWith('setIgnore'))).toEqual([
      'show',
      'setAlwaysOnTop true',
      'setVisibleOnAllWorkspaces true',
      'hide',
      'show',
      'setAlwaysOnTop true',
      'setVisibleOnAllWorkspaces true',
    ]);
    // each show forgets the applied state, so its "ignore" always reaches the window
    expect(calls.filter((c) => c === 'setIgnoreCursorEvents true').length).toBeGreaterThanOrEqual(2);
    expect(driver.isPolling()).toBe(true);
    await driver.hide();
    expect(driver.isPolling()).toBe(false);
  });

  it('logs a failed step with "[layer]", skips the rest of that operation and goes on', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { calls, win } = fakeWindow('show');
    const driver = createOverlayDriver({
      win,
      cursorPosition: () => Promise.resolve({ x: 0, y: 0 }),
      isMac: false,
      doc: document,
    });
    void driver.show();
    await driver.hide();
    expect(calls).toEqual(['setIgnoreCursorEvents true', 'show', 'hide']);
    expect(error).toHaveBeenCalledWith('[layer]', expect.any(Error));
    error.mockRestore();
  });

  it('switches the ignore state only on a change, from the cursor over the page', async () => {
    const { calls, win } = fakeWindow();
    const card = document.createElement('button');
    document.body.append(card);
    let over: Element | null = null;
    const doc = {
      elementFromPoint: vi.fn(() => over),
      documentElement: document.documentElement,
      body: document.body,
    } as unknown as Document;
    const driver = createOverlayDriver({
      win,
      cursorPosition: () => Promise.resolve({ x: 400, y: 150 }),
      isMac: false,
      doc,
    });
    await driver.pass();
    await driver.pass();
    over = card;
    await driver.pass();
    await driver.pass();
    expect(calls).toEqual(['setIgnoreCursorEvents true', 'setIgnoreCursorEvents false']);
    // 150 % scaling: 300 physical pixels right of the window's edge is x = 200
    expect(doc.elementFromPoint).toHaveBeenCalledWith(200, 100);
    card.remove();
  });
  it('keeps one hit-test loop when the window is hidden and shown during a slow pass', async () => {
    vi.useFakeTimers();
    try {
      const { win } = fakeWindow();
      let release: (() => void) | undefined;
      let calls = 0;
      const cursorPosition = () => {
        calls += 1;
        // the very first pass hangs until released: a slow platform answer
        if (calls === 1) return new Promise<{ x: number; y: number }>((r) => (release = () => r({ x: 0, y: 0 })));
        return Promise.resolve({ x: 0, y: 0 });
      };
      const driver = createOverlayDriver({ win, cursorPosition, isMac: false, doc: document });
      await driver.show();
      await driver.hide();
      await driver.show();
      release!();
      await vi.advanceTimersByTimeAsync(0);
      const before = calls;
      await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * 10);
      // one loop makes one pass per interval; two would make twice as many
      expect(calls - before).toBe(10);
      await driver.hide();
      const stopped = calls;
      await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * 5);
      expect(calls).toBe(stopped);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('hit test', () => {
  it.each([
    ['nothing', () => null, false],
    ['the document', () => document.documentElement, false],
    ['the body', () => document.body, false],
    ['#root', () => Object.assign(document.createElement('div'), { id: 'root' }), false],
    [
      'the presenter container',
      () => Object.assign(document.createElement('div'), { className: 'aq aq-presenter' }),
      false,
    ],
    ['the card', () => Object.assign(document.createElement('button'), { className: 'aq-widget' }), true],
  ])('over %s the point is interactive: %s', (_name, element, expected) => {
    const doc = {
      elementFromPoint: () => element(),
      documentElement: document.documentElement,
      body: document.body,
    } as unknown as Document;
    expect(isInteractiveAt(doc, 1, 1)).toBe(expected);
  });
  it('is interactive anywhere during a drag', () => {
    document.documentElement.dataset.aqDragging = '1';
    const doc = { elementFromPoint: () => null } as unknown as Document;
    expect(isInteractiveAt(doc, 1, 1)).toBe(true);
  });
  it('maps physical cursor pixels to page pixels', () => {
    expect(pagePoint({ x: 2220, y: 300 }, { x: 1920, y: 0 }, 1.5)).toEqual({ x: 200, y: 200 });
  });
});

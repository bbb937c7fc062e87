import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { waitFor } from '@testing-library/react';

// The entry runs once when its module loads; each case loads it afresh in a
// page of its own making: with or without #root, inside the host or not, with
// a safe or an unsafe configuration, and with application modules that record
// whether they were loaded at all.

const SAFE = {
  supabaseUrl: 'https://proj.supabase.co',
  key: 'sb_publishable_x',
  studentUrl: 'https://students.example',
};
const UNSAFE_REASON = 'Only the Quillora Pro Supabase project is allowed.';

interface Page {
  root?: boolean;
  label?: string; // inside the host when set
  safe?: boolean;
  failing?: 'ControlApp' | 'OverlayApp' | 'WebShell';
}

let loaded: string[];
let overlayClassAtCheck: boolean[];

function app(name: string, failing: Page['failing']) {
  return () => {
    loaded.push(name);
    if (failing === name) throw new Error(`${name} could not be loaded`);
    return { [name]: () => <p>{name} rendered</p> };
  };
}

async function openPage({ root = true, label, safe = true, failing }: Page) {
  vi.resetModules();
  document.documentElement.className = '';
  document.body.innerHTML = root ? '<div id="root"></div>' : '';
  if (label) window.__QUILLORA_SHELL__ = { label };
  else delete window.__QUILLORA_SHELL__;
  vi.doMock('./config', async (original) => {
    const real = await original<typeof import('./config')>();
    return {
      ...real,
      uiConfig: safe ? SAFE : { ...SAFE, supabaseUrl: 'https://evil.example' },
      // A fixed build profile: no page here asks a backend for its addresses.
      buildProfile: { ...real.buildProfile, studentUrlFromBackend: false },
      guardConfig: (config: typeof SAFE) => {
        overlayClassAtCheck.push(document.documentElement.classList.contains('overlay'));
        const verdict = config === SAFE ? { ok: true } : { ok: false, reason: UNSAFE_REASON };
        return { verdict, studentUrl: config.studentUrl };
      },
    };
  });
  vi.doMock('../control/ControlApp', app('ControlApp', failing));
  vi.doMock('../presenter/OverlayApp', app('OverlayApp', failing));
  vi.doMock('../web/WebShell', app('WebShell', failing));
  await import('./main');
}

/** Lets the entry's promise chain run out. */
const settle = () => new Promise((r) => setTimeout(r, 50));

describe('the entry', () => {
  let errors: ReturnType<typeof vi.spyOn>;

  beforeEach(() => {
    loaded = [];
    overlayClassAtCheck = [];
    errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });
  afterEach(() => {
    errors.mockRestore();
    delete window.__QUILLORA_SHELL__;
    vi.doUnmock('./config');
  });

  it.each([
    ['a plain browser', undefined, 'WebShell'],
    ['the control window', 'control', 'ControlApp'],
    ['the overlay window', 'overlay', 'OverlayApp'],
    ['a host window with another label', 'sidebar', 'ControlApp'],
  ])('with a safe configuration, %s loads and renders only its application', async (_where, label, name) => {
    await openPage({ label });
    await waitFor(() => expect(document.getElementById('root')).toHaveTextContent(`${name} rendered`));
    expect(loaded).toEqual([name]);
    expect(document.documentElement.classList.contains('overlay')).toBe(label === 'overlay');
  });

  it.each([
    ['a plain browser', undefined],
    ['the control window', 'control'],
  ])('with an unsafe configuration, %s shows the blocked screen and loads no application', async (_where, label) => {
    await openPage({ label, safe: false });
    await waitFor(() => expect(document.getElementById('root')).toHaveTextContent('App blocked: unsafe configuration'));
    const root = document.getElementById('root')!;
    expect(root).toHaveTextContent(UNSAFE_REASON);
    const title = [...root.querySelectorAll('div')].find((d) => d.textContent === 'App blocked: unsafe configuration')!;
    expect(title).toHaveClass('font-semibold', 'text-rose-700');
    expect(title.nextElementSibling).toHaveClass('mt-2', 'text-sm', 'text-zinc-600');
    await settle();
    expect(loaded).toEqual([]);
  });

  it('with an unsafe configuration, the overlay window renders nothing but stays transparent', async () => {
    await openPage({ label: 'overlay', safe: false });
    await waitFor(() => expect(overlayClassAtCheck).toEqual([true]));
    await settle();
    expect(document.getElementById('root')).toBeEmptyDOMElement();
    expect(document.documentElement).toHaveClass('overlay');
    expect(loaded).toEqual([]);
  });

  it('marks the overlay window before the configuration is checked, and only the overlay', async () => {
    await openPage({ label: 'overlay' });
    await openPage({ label: 'control' });
    await openPage({});
    await waitFor(() => expect(overlayClassAtCheck).toEqual([true, false, false]));
  });

  it('stops with "#root not found" when the page has no root: nothing checked, loaded or rendered', async () => {
    await openPage({ root: false, label: 'control' });
    await waitFor(() => expect(errors).toHaveBeenCalled());
    expect(errors.mock.calls[0][0]).toEqual(new Error('#root not found'));
    expect(overlayClassAtCheck).toEqual([]);
    expect(loaded).toEqual([]);
    expect(document.body).toBeEmptyDOMElement();
  });

  it.each([
    ['control', 'ControlApp'],
    ['overlay', 'OverlayApp'],
  ] as const)('logs a failed load of the %s application and leaves the page empty', async (label, name) => {
    await openPage({ label, failing: name });
    await waitFor(() => expect(errors).toHaveBeenCalled());
    // The failure itself is what is logged (the test runner wraps a failing module in an error of its own).
    const logged = errors.mock.calls[0][0] as Error & { cause?: unknown };
    expect(logged).toBeInstanceOf(Error);
    expect(String(logged.cause ?? logged)).toContain(`${name} could not be loaded`);
    expect(loaded).toEqual([name]);
    expect(document.getElementById('root')).toBeEmptyDOMElement();
  });
});

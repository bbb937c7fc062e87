// The overlay window in the real host under the test display, with a class
// running on the local backend: it covers the monitor above everything, lets
// clicks beside the card through to the window underneath while the card
// itself takes them, hides and shows with the Snapshots, and gets its state
// back after a reload.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { promisify } from 'node:util';
import { test, expect } from '@playwright/test';
import { sleep, waitUntil } from '../lib/env.mjs';
import { attachDiagnostics, launchHost, makeProfile, type Host } from '../lib/host.mjs';
import { OVERLAY_TITLE, cardState, clickOverlay, overlayCode, startClass } from '../lib/teacher.mjs';
import { activateWindow, clickAt, findWindow, keyChord, mouseMove, windowsByName } from '../lib/x11.mjs';

const run = promisify(execFile);
test.describe.configure({ mode: 'serial' });
test.setTimeout(120_000);

let profile: ReturnType<typeof makeProfile>;
let host: Host;
let control: any;
let overlay: any;
let code: string;
let under: ChildProcess | null = null;
let underOut = '';

const overlayWindow = () => findWindow(OVERLAY_TITLE, { pid: host.child.pid });
const presses = () => (underOut.match(/^ButtonPress event/gm) ?? []).length;
const panelOpen = () => overlay.evaluate(() => !!document.querySelector('.aq-panel:not(.is-closed)'));

/** Where the collapsed card sits on the screen, in X pixels. */
async function cardCentre() {
  const win = await overlayWindow();
  const box = await overlay.evaluate(() => {
    const el = document.querySelector('.aq-widget')!;
    const r = el.getBoundingClientRect();
    const zoom = Number.parseFloat(getComputedStyle(el.closest('.aq-presenter')!).zoom) || 1;
    // engines differ on whether rectangles inside a zoomed box are zoomed already
    for (const f of [1, zoom]) {
      const x = (r.left + r.width / 2) * f;
      const y = (r.top + r.height / 2) * f;
      const hit = document.elementFromPoint(x, y);
      if (hit && (hit === el || el.contains(hit))) return { x: Math.round(x), y: Math.round(y) };
    }
    return null;
  });
  expect(box, 'the card is on view').not.toBeNull();
  return { x: win!.x + box.x, y: win!.y + box.y };
}

/**
 * Counts, in the overlay page, the hit-test passes: each asks the host for the
 * cursor position once. Only watches the page's messages; changes nothing in them.
 */
async function countPasses() {
  await overlay.evaluate(() => {
    const w = window as any;
    if (w.__passes !== undefined) return;
    const transport = w.qt.webChannelTransport;
    const send = transport.send.bind(transport);
    w.__passes = 0;
    transport.send = (message: unknown) => {
      if (/"cursorPosition"/.test(typeof message === 'string' ? message : JSON.stringify(message))) w.__passes += 1;
      return send(message);
    };
  });
}

/**
 * Rests the pointer on a spot until the hit-test loop has surely acted on it, then
 * clicks. Passes never overlap and the host answers in order, so once a pass that
 * started after the move has finished, and the host has answered the next one,
 * the click-through state for the spot is in place, however loaded the machine is.
 */
async function restAndClick(x: number, y: number) {
  await mouseMove(x - 5, y - 5);
  await sleep(50);
  await mouseMove(x, y);
  const seen = await overlay.evaluate(() => (window as any).__passes as number);
  await overlay.waitForFunction(
    (n: number) => (window as any).__passes >= n + 3,
    { timeout: 15_000, polling: 20 },
    seen,
  );
  await clickAt(x, y);
  await sleep(300);
}

test.beforeAll(async () => {
  profile = makeProfile();
  host = await launchHost({ profile });
  control = await host.control();
  overlay = await host.overlay();
  await countPasses();
  code = await startClass(control, overlay);
  await waitUntil(async () => (await overlayWindow())?.viewable, { what: 'the overlay to appear' });
});

test.afterAll(async () => {
  under?.kill();
  await host?.kill();
  profile?.remove();
});

test.afterEach(async ({}, info) => {
  if (info.status !== info.expectedStatus) await attachDiagnostics(info, host, control);
});

test('covers the whole monitor and stays above other windows', async () => {
  const { stdout: root } = await run('xwininfo', ['-root']);
  const screen = {
    width: Number(/Width:\s+(\d+)/.exec(root)![1]),
    height: Number(/Height:\s+(\d+)/.exec(root)![1]),
  };
  const win = await overlayWindow();
  expect(win).toMatchObject({ x: 0, y: 0, width: screen.width, height: screen.height, viewable: true });
  const { stdout: state } = await run('xprop', ['-id', win!.id, '_NET_WM_STATE']);
  expect(state).toContain('_NET_WM_STATE_ABOVE');

  // A window that takes every click, across the whole screen, brought to the front.
  // line-buffered: the clicks must show up while xev runs
  under = spawn('stdbuf', ['-oL', 'xev', '-geometry', `${screen.width}x${screen.height}+0+0`, '-event', 'button'], {
    stdio: ['ignore', 'pipe', 'ignore'],
    env: process.env,
  });
  under.stdout!.on('data', (chunk: Buffer) => (underOut += chunk));
  const [underId] = await waitUntil(
    async () => {
      const ids = await windowsByName('Event Tester');
      return ids.length > 0 ? ids : null;
    },
    { what: 'the window underneath' },
  );
  await activateWindow(underId);
  await sleep(500);
  const { stdout: stacking } = await run('xprop', ['-root', '_NET_CLIENT_LIST_STACKING']);
  const order = stacking
    .split('#')[1]
    .split(',')
    .map((id) => Number.parseInt(id, 16));
  expect(order.indexOf(Number.parseInt(win!.id, 10))).toBeGreaterThan(order.indexOf(Number.parseInt(underId, 10)));
  expect((await overlayWindow())?.viewable).toBe(true);
});

test('a click beside the card reaches the window underneath; a click on the card opens the panel', async () => {
  expect(await panelOpen()).toBe(false);
  const card = await cardCentre();

  // well left of the card and of where the panel opens
  const before = presses();
  await restAndClick(300, 540);
  await waitUntil(() => presses() === before + 1, { what: 'the click to reach the window underneath' });
  expect(await panelOpen()).toBe(false);

  await restAndClick(card.x, card.y);
  await overlay.waitForSelector('.aq-panel:not(.is-closed)', { timeout: 5000 });
  expect(presses()).toBe(before + 1);

  // the open panel takes clicks too, and the area beside it still lets them through
  await clickOverlay(overlay, '.aq-tabs [role="tab"]', 'Answered');
  await overlay.waitForSelector('.aq-tabs .aq-tab.is-active:nth-child(2)', { timeout: 5000 });
  expect(presses()).toBe(before + 1);
  await restAndClick(300, 540);
  await waitUntil(() => presses() === before + 2, { what: 'a second click to pass beside the panel' });
  expect(await panelOpen()).toBe(true);
});

test('hides and shows with the Snapshots, keeping the card as it was', async () => {
  expect(await panelOpen()).toBe(true);
  await keyChord('ctrl+alt+a');
  await waitUntil(async () => (await overlayWindow())?.viewable === false, { what: 'the overlay to hide' });
  expect(await overlay.evaluate(() => document.querySelector('.aq-presenter') !== null)).toBe(true);

  // with the overlay hidden (and its loop stopped), even the spot under the panel belongs to the window underneath
  const before = presses();
  await clickAt(1700, 540);
  await waitUntil(() => presses() === before + 1, { what: 'the click to reach the window underneath' });

  await keyChord('ctrl+alt+a');
  await waitUntil(async () => (await overlayWindow())?.viewable, { what: 'the overlay to come back' });
  expect(await panelOpen()).toBe(true);
  expect(await overlay.evaluate(() => document.querySelector('.aq-tab.is-active')?.textContent?.trim())).toMatch(
    /^Answered/,
  );
  // the panel holds the spot again
  await restAndClick(1700, 540);
  expect(presses()).toBe(before + 1);
});

test('after a reload the overlay announces itself and gets the running class back', async () => {
  await overlay.reload();
  expect(await overlayCode(overlay)).toBe(code);
  await waitUntil(async () => (await overlayWindow())?.viewable, { what: 'the overlay to show again' });
  // a fresh layer: collapsed, and the card takes clicks again
  expect((await cardState(overlay)).expanded).toBe(false);
  await countPasses();
  const card = await cardCentre();
  const before = presses();
  await restAndClick(card.x, card.y);
  await overlay.waitForSelector('.aq-panel:not(.is-closed)', { timeout: 5000 });
  expect(presses()).toBe(before);
});

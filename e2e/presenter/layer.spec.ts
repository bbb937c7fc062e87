import { test, expect, type Page } from '@playwright/test';
import type { ChildProcess } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { harnessUrl, startHarness } from './harness';
import { listRows } from '../lib/rows.mjs';

const shots = resolve(import.meta.dirname, '../../screenshots');
mkdirSync(shots, { recursive: true });

let vite: ChildProcess;
test.beforeAll(async () => {
  vite = await startHarness();
});
test.afterAll(() => {
  vite?.kill();
});

test.use({ viewport: { width: 1920, height: 1080 } });

async function open(page: Page, query = '', storage: Record<string, string> = {}) {
  await page.addInitScript(
    (items) => {
      if (sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      localStorage.clear();
      for (const [k, v] of Object.entries(items)) localStorage.setItem(`quillora-prototypes.${k}`, v);
    },
    { 'remote-hint-seen': '1', ...storage },
  );
  await page.goto(harnessUrl(query));
  await page.locator('.aq-widget').waitFor();
  await page.locator('.aq-widget svg').waitFor();
}
const panelOpen = (page: Page) => page.locator('.aq-panel:not(.is-closed)');
const stored = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(`quillora-prototypes.${k}`), key);

test('card drag: 4 px stays a click, 5 px moves the card and keeps its spot', async ({ page }) => {
  await open(page);
  const card = page.locator('.aq-widget');
  const box = (await card.boundingBox())!;
  const x = box.x + 40;
  const y = box.y + 40;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x - 4, y, { steps: 2 });
  await page.mouse.up();
  await expect(panelOpen(page)).toHaveCount(1);
  expect(await stored(page, 'widget-pos')).toBeNull();

  await page.reload();
  await page.locator('.aq-widget svg').waitFor();
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x - 3, y - 4, { steps: 2 }); // 5 px in a straight line
  expect(await page.evaluate(() => document.documentElement.dataset.aqDragging)).toBe('1');
  await page.mouse.move(x - 403, y + 196, { steps: 8 });
  await page.mouse.up();
  await expect(panelOpen(page)).toHaveCount(0);
  expect(await page.evaluate(() => document.documentElement.dataset.aqDragging)).toBeUndefined();
  const pos = JSON.parse((await stored(page, 'widget-pos'))!);
  // 1920 − 24·0.8 − 276·0.8 = 1680 screen px from the left at scale 0.8, moved 403 px: 1680 − 403 = 1277
  expect(pos).toEqual({ x: Math.round((1680 - 403) / 0.8), y: Math.round((24 * 0.8 + 196) / 0.8) });
  const moved = (await card.boundingBox())!;
  expect(Math.round(moved.x)).toBe(Math.round(box.x - 403));
  await page.screenshot({ path: `${shots}/presenter-card-moved.png` });

  await page.reload();
  await page.locator('.aq-widget svg').waitFor();
  expect(Math.round((await card.boundingBox())!.x)).toBe(Math.round(moved.x));
});

test('width handle at scale 0.8: pointer drag and arrow keys', async ({ page }) => {
  await open(page);
  await page.locator('.aq-widget').click();
  await expect(page.locator('.aq-resize')).toBeVisible();
  const width = () => page.locator('.aq-panel').evaluate((el) => el.getBoundingClientRect().width);
  expect(await width()).toBeCloseTo(440 * 0.8, 0);
  const handle = (await page.locator('.aq-resize').boundingBox())!;
  const x = handle.x + handle.width / 2;
  const y = handle.y + handle.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x - 100, y, { steps: 5 });
  expect(await page.evaluate(() => document.documentElement.dataset.aqDragging)).toBe('1');
  await page.mouse.up();
  expect(await stored(page, 'panel-width')).toBe('565');
  expect(await width()).toBeCloseTo(565 * 0.8, 0);

  await page.locator('.aq-resize').focus();
  await page.keyboard.press('ArrowLeft');
  expect(await stored(page, 'panel-width')).toBe('585');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  expect(await stored(page, 'panel-width')).toBe('545');
  await page.locator('.aq-resize').dblclick();
  expect(await stored(page, 'panel-width')).toBe('440');

  await page.locator('.aq-widget').evaluate(() => {});
  await page.getByRole('button', { name: 'Close the questions' }).click();
  await expect(page.locator('.aq-resize')).toBeHidden();
});

test('auto-scroll starts only with 6 items that overflow, and pauses 10 s after a wheel turn', async ({ page }) => {
  await page.clock.install();
  await open(page, 'questions=5', { 'question-size': '7' });
  await page.locator('.aq-widget').click();
  const list = page.locator('.aq-chat.is-live');
  const container = page.locator('.aq-presenter');
  await page.mouse.move(10, 10);
  await page.clock.runFor(2000);
  // five questions that overflow: no auto-scroll
  expect(await list.evaluate((el) => el.scrollHeight - el.clientHeight)).toBeGreaterThan(4);
  await expect(container).not.toHaveClass(/aq-autoscrolling/);

  // six short ones that fit at the smallest text size: none either
  const smaller = page.getByRole('button', { name: 'Make the questions smaller' });
  for (let i = 0; i < 7; i++) await smaller.click();
  await page.mouse.move(10, 10);
  await page.evaluate(() =>
    window.__harness.set({ questions: window.__harness.makeQuestions(6, 100).map((q) => ({ ...q, body: 'Hi?' })) }),
  );
  await page.clock.runFor(2000);
  expect(await list.evaluate((el) => el.scrollHeight - el.clientHeight)).toBeLessThanOrEqual(4);
  await expect(container).not.toHaveClass(/aq-autoscrolling/);

  await page.evaluate(() => window.__harness.setQuestions(14));
  await list.evaluate((el) => (el.scrollTop = 0));
  await page.clock.runFor(2000);
  await expect(container).toHaveClass(/aq-autoscrolling/);
  const before = await list.evaluate((el) => el.scrollTop);
  await page.clock.runFor(2000);
  const after = await list.evaluate((el) => el.scrollTop);
  // normal speed: 26 px per second
  expect(after - before).toBeGreaterThan(40);
  expect(after - before).toBeLessThan(60);
  await page.screenshot({ path: `${shots}/presenter-autoscroll.png` });

  await list.dispatchEvent('wheel', { deltaY: 40 });
  await page.clock.runFor(100);
  await expect(container).not.toHaveClass(/aq-autoscrolling/);
  const paused = await list.evaluate((el) => el.scrollTop);
  await page.clock.runFor(9500);
  await expect(container).not.toHaveClass(/aq-autoscrolling/);
  expect(await list.evaluate((el) => el.scrollTop)).toBe(paused);
  await page.clock.runFor(1000);
  await expect(container).toHaveClass(/aq-autoscrolling/);

  // the pointer resting on the list stops it at once
  const box = (await list.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.clock.runFor(100);
  await expect(container).not.toHaveClass(/aq-autoscrolling/);
});

for (const theme of ['dark', 'light'] as const) {
  test(`${theme} theme: panel, poll and dialogs`, async ({ page }) => {
    await open(page, `questions=7&theme=${theme}`, { 'remote-hint-seen': '0' });
    await page.evaluate(() =>
      window.__harness.set({
        reactions: { q7: { like: 2, love: 5, wow: 2, think: 1 } },
        poll: {
          poll: {
            id: 'p1',
            status: 'closed',
            question: 'Which topic next?',
            options: ['Fractions', 'Decimals', 'Percentages'],
            counts: [3, 3, 1],
            total: 7,
          },
          busy: false,
          error: null,
        },
      }),
    );
    await page.evaluate(() =>
      window.__harness.set({
        poll: {
          poll: {
            id: 'p2',
            status: 'open',
            question: 'Ready for the quiz?',
            options: ['Yes', 'No'],
            counts: [5, 1],
            total: 6,
          },
          busy: false,
          error: null,
        },
      }),
    );
    await expect(panelOpen(page)).toHaveCount(1);
    const bg = await page.locator('.aq-panel').evaluate((el) => getComputedStyle(el).backgroundColor);
    expect(bg).toBe(theme === 'light' ? 'rgb(255, 255, 255)' : 'rgb(17, 24, 39)');
    await page.waitForTimeout(400);
    await page.screenshot({ path: `${shots}/presenter-panel-${theme}.png` });
    await page.getByRole('button', { name: 'End session' }).click();
    await page.waitForTimeout(300);
    await page.screenshot({ path: `${shots}/presenter-end-dialog-${theme}.png` });
    await page.keyboard.press('Escape');
    await page.evaluate(() =>
      window.__harness.set({
        remote: {
          url: 'http://127.0.0.1:54321/r/0123456789abcdef0123456789abcdef',
          creating: false,
          error: null,
          last: null,
        },
      }),
    );
    await page.getByRole('button', { name: 'Phone remote' }).click();
    await page.waitForTimeout(300);
    await page.screenshot({ path: `${shots}/presenter-remote-${theme}.png` });
  });
}

test('300 open questions: only rows near the view are in the document; the oldest is a scroll away', async ({
  page,
}) => {
  await open(page, 'questions=300');
  await page.locator('.aq-widget').click();
  await expect(panelOpen(page)).toHaveCount(1);
  const list = page.locator('.aq-chat.is-live');
  const rows = list.locator(':scope > .aq-msg');
  const row = (n: number) => list.locator(`:scope > .aq-msg[data-id="q${n}"]`);
  await expect(page.locator('.aq-tab.is-active .aq-tab-count')).toHaveText('300');
  // chat-like: the newest question is on view at the bottom
  await expect(row(300)).toBeInViewport();
  await expect(row(1)).toHaveCount(0);
  const bounded = async () => {
    const n = await rows.count();
    expect(n).toBeGreaterThan(3);
    expect(n).toBeLessThanOrEqual(40);
  };
  await bounded();
  await page.waitForTimeout(300);
  await page.screenshot({ path: `${shots}/presenter-long-list-bottom.png` });
  // read a view at a time, every question is there once, in order, and the list is put back at its bottom
  const all = await listRows(page, 'live');
  expect(all.map((r) => r.id)).toEqual(Array.from({ length: 300 }, (_, i) => `q${i + 1}`));
  await expect(row(300)).toBeInViewport();

  // The teacher scrolls up with the wheel until the first question shows.
  const box = (await list.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  for (let i = 0; i < 200 && (await list.evaluate((el) => el.scrollTop)) > 0; i++) {
    await page.mouse.wheel(0, -2000);
    await page.waitForTimeout(30);
  }
  await expect(row(1)).toBeInViewport();
  await expect(row(1)).toHaveAttribute('aria-label', /: Question number 1\?\. \d+ votes$/);
  expect(await list.evaluate((el) => el.scrollTop)).toBe(0);
  await expect(row(300)).toHaveCount(0);
  await bounded();
  await page.screenshot({ path: `${shots}/presenter-long-list-top.png` });

  // Tab moves through the rows in order, past the bottom of the view.
  await row(1).focus();
  // its own buttons first, then the next row's
  const reached = ['q1'];
  for (let i = 0; i < 60 && !reached.includes('q12'); i++) {
    await page.keyboard.press('Tab');
    const id = await page.evaluate(() => document.activeElement?.closest<HTMLElement>('.aq-msg')?.dataset.id ?? '');
    if (reached.at(-1) !== id) reached.push(id);
  }
  expect(reached).toEqual(Array.from({ length: 12 }, (_, i) => `q${i + 1}`));
  await expect(row(12)).toBeInViewport();

  // A focused row stays in the document while the list scrolls far from it.
  await row(12).focus();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const bottom = (el: HTMLElement) => el.scrollHeight - el.scrollTop - el.clientHeight < 1;
  for (let i = 0; i < 200 && !(await list.evaluate(bottom)); i++) {
    await page.mouse.wheel(0, 2000);
    await page.waitForTimeout(30);
  }
  await expect(row(300)).toBeInViewport();
  await expect(row(12)).toBeFocused();
  await expect(row(11)).toHaveCount(0);
  await bounded();

  // At the bottom, a new question enters with its animation and the list follows it.
  await page.evaluate(() => window.__harness.setQuestions(301));
  await expect(row(301)).toHaveClass(/is-entering/);
  await expect(row(301)).toBeInViewport();
  await expect(row(12)).toBeFocused();
});

test('300 open questions: the phone remote reaches a question whose row was out of the document', async ({ page }) => {
  await open(page, 'questions=300');
  await page.locator('.aq-widget').click();
  const list = page.locator('.aq-chat.is-live');
  const row = (n: number) => list.locator(`:scope > .aq-msg[data-id="q${n}"]`);
  await expect(row(300)).toBeInViewport();
  await expect(row(1)).toHaveCount(0);
  const command = (seq: number, name: string) =>
    page.evaluate(
      ([s, c]) =>
        window.__harness.set({
          remote: { ...window.__harness.snapshot().remote, last: { seq: s as number, command: c as 'down' } },
        }),
      [seq, name] as const,
    );
  // "down" without a selection selects the oldest question, at the far end of the list
  await command(1, 'down');
  await expect(row(1)).toHaveClass(/aq-remote-selected/);
  await expect(row(1)).toBeInViewport();
  await expect(list.locator('.aq-remote-selected')).toHaveCount(1);
  await command(2, 'down');
  await expect(row(2)).toHaveClass(/aq-remote-selected/);
  await expect(list.locator('.aq-remote-selected')).toHaveCount(1);
  expect(await list.locator(':scope > .aq-msg').count()).toBeLessThanOrEqual(40);
  // "answer" marks the selected row the way the teacher's click does
  await command(3, 'answer');
  await expect(row(2)).toHaveClass(/is-done/);
  await expect(row(3)).toHaveClass(/aq-remote-selected/);
  await expect
    .poll(() => page.evaluate(() => window.__harness.sent.at(-1)))
    .toEqual({
      type: 'set-status',
      id: 'q2',
      status: 'answered',
    });
});

test('narrow panel: 380 px and 330 px rules', async ({ page }) => {
  await open(page, 'questions=4', { 'panel-width': '300', 'remote-hint-seen': '0' });
  await page.locator('.aq-widget').click();
  await expect(page.locator('.aq-panel')).toHaveClass(/is-narrow/);
  await expect(page.locator('.aq-panel')).toHaveClass(/is-narrower/);
  expect(await page.locator('.aq-head').evaluate((el) => getComputedStyle(el).flexDirection)).toBe('column');
  expect(await page.locator('.aq-tabs').evaluate((el) => getComputedStyle(el).columnGap)).toBe('10px');
  expect(
    parseFloat(
      await page
        .locator('.aq-textsize-btn')
        .first()
        .evaluate((el) => getComputedStyle(el).width),
    ),
  ).toBeCloseTo(24, 0);
  await page.screenshot({ path: `${shots}/presenter-narrow-300.png` });

  await page.locator('.aq-resize').focus();
  for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowLeft'); // 380
  await expect(page.locator('.aq-panel')).toHaveClass(/is-narrow/);
  await expect(page.locator('.aq-panel')).not.toHaveClass(/is-narrower/);
  expect(await page.locator('.aq-tabs').evaluate((el) => getComputedStyle(el).columnGap)).toBe('16px');
  await page.screenshot({ path: `${shots}/presenter-narrow-380.png` });
  await page.keyboard.press('ArrowLeft'); // 400
  await expect(page.locator('.aq-panel')).not.toHaveClass(/is-narrow/);
});

test('join screen at 1920 × 1080', async ({ page }) => {
  await open(page);
  await page.locator('.aq-widget').click();
  await page.getByRole('button', { name: 'Show the QR code and join code full screen' }).click();
  const card = page.getByRole('dialog', { name: 'Join the Q&A' });
  await expect(card).toBeVisible();
  await expect(card.locator('.aq-join-code')).toHaveText('K7Q-2XM');
  const box = (await card.boundingBox())!;
  expect(box.width).toBeLessThanOrEqual(1920);
  expect(box.height).toBeLessThanOrEqual(1080);
  await page.waitForTimeout(300);
  await page.screenshot({ path: `${shots}/presenter-join-1920.png` });
  await page.mouse.click(5, 5);
  await expect(card).toHaveCount(0);
  await expect(panelOpen(page)).toHaveCount(1);
});

test('a 640 × 480 viewport draws the card at 0.45', async ({ page }) => {
  await page.setViewportSize({ width: 640, height: 480 });
  await open(page);
  const box = (await page.locator('.aq-widget').boundingBox())!;
  expect(box.width).toBeCloseTo(276 * 0.45, 0);
});

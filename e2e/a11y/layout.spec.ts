// Legibility and reach on the screens harness (stand-in controller, real
// Chromium): the projected join code stays in its box in any font, the panel's
// head and tabs fit at every allowed width, the remote tip covers nothing, an
// open poll leaves room for questions, and the control window's class screens
// pass axe in both themes.
import { test, expect, type Page } from '@playwright/test';
import { startHarness } from '../control/harness.mjs';
import { expectNoViolations } from './axe';
import { rect, type Rect } from './geometry';

let harness: Awaited<ReturnType<typeof startHarness>>;
test.beforeAll(async () => {
  harness = await startHarness();
});
test.afterAll(async () => {
  await harness?.stop();
});

const presenterUrl = (query = '') => harness.url('start').replace(/screens\.html.*/, `presenter.html${query}`);

async function openPresenter(
  page: Page,
  size: { width: number; height: number },
  storage: Record<string, string> = {},
  query = '',
) {
  await page.setViewportSize(size);
  await page.addInitScript((s) => {
    for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
  }, storage);
  await page.goto(presenterUrl(query));
  await page.waitForSelector('.aq-widget');
}

const overlaps = (a: Rect, b: Rect) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

const SIZES_PROJECTED = [
  { width: 1920, height: 1080 },
  { width: 1280, height: 720 },
];

test('the join code stays inside its box, whatever its letters and the screen', async ({ page }) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await openPresenter(page, SIZES_PROJECTED[0]);
  for (const code of ['K7Q2XM', 'WMWHMW', 'MMMMMM']) {
    for (const size of SIZES_PROJECTED) {
      const where = `${code} at ${size.width}×${size.height}`;
      await page.setViewportSize(size);
      await page.evaluate(
        (c) => window.__harness.set({ session: { ...window.__harness.snapshot().session!, code: c } }),
        code,
      );
      if ((await page.locator('.aq-panel.is-closed').count()) > 0) await page.locator('.aq-widget').click();
      await page.locator('.aq-qr-btn').click();
      // The fit follows the fonts as they load, so the box is given a moment to settle.
      await expect
        .poll(
          async () => {
            const box = await rect(page, '.aq-join-code');
            const text = await rect(page, '.aq-join-code > span');
            return text.right > text.left && text.left >= box.left && text.right <= box.right;
          },
          { message: `${where}: the text inside its box`, timeout: 3000 },
        )
        .toBe(true);
      const box = await rect(page, '.aq-join-code');
      // and not a box that grew past its card
      expect(box.right, where).toBeLessThanOrEqual((await rect(page, '.aq-join-card')).right);
      await page.keyboard.press('Escape');
      await expect(page.locator('.aq-join-card')).toHaveCount(0);
    }
  }
});

test('head and tabs stay inside the panel at every width, and the remote tip covers nothing', async ({ page }) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await openPresenter(page, { width: 1280, height: 720 }, {}, '?questions=12');
  for (const width of [240, 260, 280, 297, 300, 330, 380, 440]) {
    const where = `${width} px`;
    await page.evaluate((w) => localStorage.setItem('quillora-prototypes.panel-width', String(w)), width);
    await page.reload();
    await page.locator('.aq-widget').click();
    await page.waitForSelector('.aq-panel:not(.is-closed)');
    expect(
      await page
        .locator('.aq-panel')
        .evaluate(
          (el) =>
            el.getBoundingClientRect().width /
            (Number(getComputedStyle(el.parentElement!).getPropertyValue('--aq-scale')) || 1),
        ),
    ).toBeCloseTo(width, 0);
    const outside = await page.evaluate(() => {
      const panel = document.querySelector('.aq-panel')!.getBoundingClientRect();
      return Array.from(document.querySelectorAll<HTMLElement>('.aq-head *, .aq-tabs *'))
        .filter((el) => {
          const r = el.getBoundingClientRect();
          return r.width > 0 && (r.left < panel.left - 0.5 || r.right > panel.right + 0.5);
        })
        .map((el) => el.className || el.tagName);
    });
    expect(outside, where).toEqual([]);
    const bar = await rect(page, '.aq-tabs');
    for (const button of ['.aq-textsize-btn.is-small', '.aq-textsize-btn.is-big', '.aq-autoscroll-btn']) {
      const b = await rect(page, button);
      expect(b.top >= bar.top && b.bottom <= bar.bottom, `${button} inside the tabs bar at ${where}`).toBe(true);
    }
    const hint = await rect(page, '.aq-remote-hint');
    for (const covered of [
      '.aq-qr-btn',
      '.aq-head .aq-status',
      '.aq-code-field',
      '.aq-join-url',
      '.aq-close',
      '.aq-swap',
      '.aq-remote-btn',
      '.aq-head-title',
    ]) {
      expect(overlaps(hint, await rect(page, covered)), `the tip covers ${covered} at ${where}`).toBe(false);
    }
  }
});

test('an open poll at 1280×720 beside the remote tip, hidden and waiting questions keeps every part in view', async ({
  page,
}) => {
  await openPresenter(page, { width: 1280, height: 720 });
  await page.evaluate(() => {
    const questions = window.__harness.makeQuestions(8).map((q, i) => ({
      ...q,
      body: `Short question ${i + 1}?`,
      votes_count: 0,
      status: i === 7 ? 'hidden' : q.status,
    }));
    window.__harness.set({
      questions,
      pendingCount: 2,
      poll: {
        poll: {
          id: 'p1',
          status: 'open',
          question: 'Which sort is stable?',
          options: ['Merge sort', 'Quick sort', 'Heap sort', 'Selection sort'],
          counts: [5, 3, 2, 1],
          total: 11,
        },
        busy: false,
        error: null,
      },
    });
  });
  await page.waitForSelector('.aq-panel:not(.is-closed) .aq-pp');
  await page.waitForSelector('.aq-review-count');
  const room = await page.evaluate(() => {
    const list = document.querySelector<HTMLElement>('.aq-chat.is-live')!;
    const items = Array.from(list.querySelectorAll<HTMLElement>(':scope > .aq-msg'));
    // from the top of one item to the bottom of the next
    const two = items[1].offsetTop + items[1].offsetHeight - items[0].offsetTop;
    return { visible: list.clientHeight, two, top: items[0].offsetTop };
  });
  expect(room.visible).toBeGreaterThanOrEqual(room.two + room.top);
  // The poll keeps its head and question above the tabs, not a strip under them.
  const poll = await rect(page, '.aq-pp');
  const question = await rect(page, '.aq-pp-q');
  const tabs = await rect(page, '.aq-tabs');
  expect(poll.bottom).toBeLessThanOrEqual(tabs.top + 1);
  expect(question.bottom).toBeLessThanOrEqual(poll.bottom);
  // The way to end the class stays inside the panel.
  const panel = await rect(page, '.aq-panel');
  const end = await rect(page, '.aq-end');
  expect(end.bottom).toBeLessThanOrEqual(panel.bottom);
});

test.describe('the class screens of the control window', () => {
  test('the error line is on view at 1280×720 without scrolling, in an alert region', async ({ page }) => {
    await page.setViewportSize({ width: 1280, height: 720 });
    await page.goto(harness.url('progress-remote'));
    const error = page.locator('[role="alert"] .aq-pstart-error');
    await expect(error).toHaveText('Your session has expired. Please reload the page.');
    const r = await rect(page, '[role="alert"] .aq-pstart-error');
    expect(await page.evaluate(() => window.scrollY)).toBe(0);
    expect(r.bottom).toBeLessThanOrEqual(720);
  });

  for (const theme of ['dark', 'light']) {
    test(`the class screens pass axe, ${theme} theme`, async ({ page }) => {
      await page.emulateMedia({ reducedMotion: 'reduce' });
      for (const screen of ['progress', 'progress-remote', 'progress-errors', 'progress-replies', 'quit']) {
        await page.goto(harness.url(screen, theme));
        await page.waitForSelector('.aq-pstart');
        for (const size of [
          { width: 1280, height: 720 },
          { width: 390, height: 844 },
        ]) {
          await page.setViewportSize(size);
          await expectNoViolations(page, `${screen} (${theme}) at ${size.width}×${size.height}`);
        }
      }
    });
  }
});

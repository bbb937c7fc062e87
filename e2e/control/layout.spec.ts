// The teacher screens' styles in real Chromium: the narrow-window rules, the
// theme switch without a reload, and reduced motion. Uses the screens harness
// (a stand-in controller), so no backend is needed.
import { test, expect, type Page } from '@playwright/test';
import { startHarness } from './harness.mjs';

let harness: Awaited<ReturnType<typeof startHarness>>;

test.beforeAll(async () => {
  harness = await startHarness();
});
test.afterAll(async () => {
  await harness?.stop();
});

async function open(page: Page, screen: string, width: number, theme = 'dark') {
  await page.setViewportSize({ width, height: 900 });
  await page.goto(harness.url(screen, theme));
  await page.waitForSelector('.aq, .web-slide');
}

const box = async (page: Page, selector: string) => {
  const found = await page.locator(selector).first().boundingBox();
  if (!found) throw new Error(`${selector} has no box`);
  return found;
};

test.describe('narrow windows', () => {
  for (const [width, height] of [
    [520, 72],
    [521, 92],
  ]) {
    test(`the big button is ${height} px high at ${width} px`, async ({ page }) => {
      await open(page, 'start', width);
      expect((await box(page, '.aq-pstart-btn')).height).toBe(height);
    });
  }

  for (const [width, stacked] of [
    [560, true],
    [561, false],
  ] as const) {
    test(`the remote panel ${stacked ? 'stacks' : 'is a row'} at ${width} px`, async ({ page }) => {
      await open(page, 'progress', width);
      const icon = await box(page, '.aq-ip-remote-icon');
      const title = await box(page, '.aq-ip-remote-title');
      expect(title.y > icon.y + icon.height).toBe(stacked);
    });
  }

  for (const [width, columns] of [
    [600, 1],
    [601, 2],
  ]) {
    test(`the poll answers take ${columns} column(s) at ${width} px`, async ({ page }) => {
      await open(page, 'progress', width);
      const first = await box(page, '[aria-label="Answer 1"]');
      const second = await box(page, '[aria-label="Answer 2"]');
      expect(second.y === first.y ? 2 : 1).toBe(columns);
    });
  }

  for (const [width, ownRow] of [
    [640, true],
    [641, false],
  ] as const) {
    test(`past-class numbers ${ownRow ? 'take their own row' : 'share the row'} at ${width} px`, async ({ page }) => {
      await open(page, 'past', width);
      await page.getByRole('button', { name: 'Past classes' }).click();
      const when = await box(page, '.aq-past-when');
      const nums = await box(page, '.aq-past-nums');
      expect(nums.y >= when.y + when.height).toBe(ownRow);
    });
  }

  for (const [width, pushed] of [
    [700, true],
    [701, false],
  ] as const) {
    test(`the slide text is ${pushed ? 'full width and pushed down' : 'a column'} at ${width} px`, async ({ page }) => {
      await open(page, 'web-live', width);
      const text = await box(page, '.web-slide-text');
      const heading = await box(page, '.web-slide-title');
      expect(heading.y >= 900 * 0.6).toBe(pushed);
      // as a column it is at most 55% of the window wide; full width is wider than that
      expect(text.width > width * 0.55 + 1).toBe(pushed);
    });
  }

  test('a join code never breaks across lines', async ({ page }) => {
    await open(page, 'web-live', 420);
    const code = page.locator('.web-slide-line b').nth(1);
    const rects = await code.evaluate((el) => el.getClientRects().length);
    expect(rects).toBe(1);
  });
});

test('the theme switch recolours the screen without a reload', async ({ page }) => {
  await open(page, 'start', 1280);
  const colours = () =>
    page.evaluate(() => ({
      screen: getComputedStyle(document.querySelector('.aq-pstart')!).backgroundColor,
      link: getComputedStyle(document.querySelector('.aq-past-link')!).color,
      page: getComputedStyle(document.documentElement).backgroundColor,
    }));
  expect(await colours()).toEqual({ screen: 'rgb(15, 23, 42)', link: 'rgb(201, 210, 222)', page: 'rgb(15, 23, 42)' });
  const marker = await page.evaluate(() => ((window as unknown as { marker: number }).marker = Math.random()));
  await page.getByRole('switch', { name: 'Light theme' }).click();
  // colours fade over a short transition
  await expect
    .poll(colours)
    .toEqual({ screen: 'rgb(248, 250, 252)', link: 'rgb(71, 85, 105)', page: 'rgb(15, 23, 42)' });
  expect(await page.evaluate(() => (window as unknown as { marker: number }).marker)).toBe(marker);
});

test('reduced motion makes the switch, the big button and the poll bars change instantly', async ({ page }) => {
  const durations = () =>
    page.evaluate(() =>
      ['.aq-knob', '.aq-pstart-btn', '.aq-pc-fill', '.aq-switch']
        .map((selector) => document.querySelector(selector))
        .filter((el): el is Element => el !== null)
        .map((el) => parseFloat(getComputedStyle(el).transitionDuration)),
    );
  await open(page, 'progress-remote', 1280);
  expect(Math.min(...(await durations()))).toBeGreaterThan(0.1);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  for (const seconds of await durations()) expect(seconds).toBeLessThanOrEqual(0.001);
  await open(page, 'start', 1280);
  const start = await durations();
  expect(start.length).toBe(3);
  for (const seconds of start) expect(seconds).toBeLessThanOrEqual(0.001);
});

// Moderation across the real pieces: the teacher's browser shell hides and
// reviews, two students' pages in their own browser contexts follow it through
// the real local backend. The second student's socket is read frame by frame:
// a question waiting for review must never reach it.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type Browser, type Page } from '@playwright/test';
import { PHONE } from '../lib/phones.mjs';
import { openCardPanel } from './card';

test.describe.configure({ mode: 'serial' });

const HIDDEN = 'Why is this lesson so boring?';
const WAITING = 'Can we talk about the trip to the science museum?';

let teacher: Page;
let asker: Page;
let other: Page;
/** Every text frame the other student's page received on any socket. */
const otherFrames: string[] = [];

async function studentPage(browser: Browser, code: string, frames?: string[]): Promise<Page> {
  const page = await (await browser.newContext(PHONE)).newPage();
  if (frames) {
    page.on('websocket', (socket) =>
      socket.on('framereceived', ({ payload }) =>
        frames.push(typeof payload === 'string' ? payload : payload.toString()),
      ),
    );
  }
  await page.goto(`/s/${code}`);
  await expect(page.getByText('Live', { exact: true })).toBeVisible({ timeout: 20_000 });
  return page;
}

async function ask(page: Page, text: string) {
  await page.getByLabel('Ask a question').fill(text);
  await page.getByRole('button', { name: 'Send' }).click();
}

// Set QUILLORA_SCREENSHOTS to a folder to keep a picture of each moderation screen for review.
const SHOTS = process.env.QUILLORA_SCREENSHOTS;
async function shot(page: Page, name: string) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, `${name}.png`) });
}

const openList = (page: Page) => page.getByRole('list', { name: 'Open questions, most voted first' });

test.beforeAll(async ({ browser }) => {
  teacher = await (await browser.newContext({ viewport: { width: 1366, height: 900 } })).newPage();
  teacher.on('pageerror', (error) => console.error('[teacher]', error.message));
  await teacher.goto('/app/');
  await teacher.getByRole('button', { name: 'Start class' }).click({ timeout: 20_000 });
  const code = ((await teacher.locator('.web-slide-line b').nth(1).textContent()) ?? '').replace('-', '');
  expect(code).toMatch(/^[A-Z0-9]{6}$/);
  asker = await studentPage(browser, code);
  other = await studentPage(browser, code, otherFrames);
});

test.afterAll(async () => {
  for (const page of [teacher, asker, other]) await page?.context().close();
});

test("a question hidden from the panel leaves the students' pages, and Undo brings it back", async () => {
  await ask(asker, HIDDEN);
  await expect(openList(other)).toContainText(HIDDEN);
  await openCardPanel(teacher);
  await teacher.getByRole('button', { name: `Hide: ${HIDDEN}` }).click();
  await expect(other.getByText(HIDDEN)).toHaveCount(0);
  await expect(asker.getByText(HIDDEN)).toHaveCount(0);
  await teacher.getByRole('button', { name: 'Hidden 1' }).click();
  await shot(teacher, 'panel-hidden-group');
  await teacher.getByRole('button', { name: 'Undo' }).click();
  await expect(openList(other)).toContainText(HIDDEN);
});

test('with review on, only the asker sees a new question, marked waiting, until the teacher shows it', async () => {
  await teacher.getByRole('button', { name: /^Moderation/ }).click();
  const dialog = teacher.getByRole('dialog', { name: 'Moderation' });
  await dialog.getByRole('switch', { name: 'Review questions before they show' }).click();
  await expect(dialog.getByRole('switch', { name: 'Review questions before they show' })).toHaveAttribute(
    'aria-checked',
    'true',
  );
  await dialog.getByRole('button', { name: 'Close' }).click();

  await ask(asker, WAITING);
  await expect(asker.locator('li.sq-question', { hasText: WAITING })).toContainText('Waiting for the teacher');
  await shot(asker, 'student-waiting');
  // the overlay (the projected panel) says only how many wait
  await expect(teacher.locator('.aq-review-count')).toHaveText('1 to review');
  await expect(teacher.locator('.aq-panel').getByText(WAITING)).toHaveCount(0);
  await expect(teacher.getByRole('button', { name: 'Moderation: 1 to review' })).toBeVisible();
  await other.reload();
  await expect(other.getByText('Live', { exact: true })).toBeVisible({ timeout: 20_000 });
  await expect(other.getByText(WAITING)).toHaveCount(0);

  await teacher.getByRole('button', { name: 'Moderation: 1 to review' }).click();
  await shot(teacher, 'shell-review-dialog');
  await dialog.getByRole('button', { name: `Show: ${WAITING}` }).click();
  await expect(openList(other)).toContainText(WAITING);
  await expect(asker.getByText('Waiting for the teacher')).toHaveCount(0);
  await expect(teacher.locator('.aq-review-count')).toHaveCount(0);

  // before "Show", no frame the other student's socket received carried the text
  const shownAt = otherFrames.findIndex((frame) => frame.includes(WAITING));
  expect(shownAt).toBeGreaterThan(-1);
  const beforeShow = otherFrames.slice(0, shownAt);
  expect(beforeShow.length).toBeGreaterThan(0);
  expect(beforeShow.some((frame) => frame.includes(WAITING))).toBe(false);
  expect(otherFrames[shownAt]).toContain('question_upserted');

  await dialog.getByRole('switch', { name: 'Review questions before they show' }).click();
});

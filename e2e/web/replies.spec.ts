// Replies and the class spreadsheet in the browser shell against the real local
// backend: the teacher replies from the dialog, a student's page shows it, and
// the downloaded spreadsheet holds every cell as the class has it.
import { readFileSync } from 'node:fs';
import { expect, test, type Page } from '@playwright/test';
import { parse } from 'csv-parse/sync';
import { joinOnPhone } from '../lib/phones.mjs';
import { openCardPanel } from './card';

test.describe.configure({ mode: 'serial' });

const ASKED = '=1+2, "why", or\nnot?';
const REPLY = 'Λόγω διάθλασης — see https://example.org/optics';

let teacher: Page;
let student: Page;

test.beforeAll(async ({ browser }) => {
  teacher = await (
    await browser.newContext({ acceptDownloads: true, viewport: { width: 1366, height: 900 } })
  ).newPage();
  teacher.on('pageerror', (error) => console.error('[teacher]', error.message));
  await teacher.goto('/app/');
  await teacher.getByRole('button', { name: 'Start class' }).click({ timeout: 20_000 });
  const code = ((await teacher.locator('.web-slide-line b').nth(1).textContent()) ?? '').replace('-', '');
  student = await joinOnPhone(browser, code);
  await student.getByLabel('Ask a question').fill(ASKED);
  await student.getByRole('button', { name: 'Send' }).click();
  await expect(student.getByText('Question sent.')).toBeVisible();
});

test.afterAll(async () => {
  for (const page of [teacher, student]) await page?.context().close();
});

test('a reply written in the dialog reaches the student; the card shows only its mark', async () => {
  await teacher.getByRole('button', { name: 'Replies and spreadsheet' }).click();
  const dialog = teacher.getByRole('dialog', { name: 'Replies' });
  await dialog.getByRole('button', { name: /^Reply: / }).click();
  await dialog.getByRole('textbox', { name: /^Reply to: / }).fill(REPLY);
  await dialog.getByRole('button', { name: 'Save reply' }).click();
  await expect(dialog.getByText(REPLY)).toBeVisible();

  const row = student.locator('li.sq-question', { hasText: 'why' });
  await expect(row.getByText("Teacher's reply")).toBeVisible();
  await expect(row.getByRole('link')).toHaveAttribute('href', 'https://example.org/optics');
  await expect(student.locator('.sq-reply-notice')).toHaveText(/The teacher answered your question/);

  await dialog.getByRole('button', { name: 'Close' }).click();
  await openCardPanel(teacher);
  await teacher
    .getByRole('tab', { name: /Answered/ })
    .click()
    .catch(() => {});
  const mark = teacher.locator('.aq-presenter').getByRole('button', { name: 'Reply' });
  await expect(mark).toHaveAttribute('aria-expanded', 'false');
  await expect(teacher.locator('.aq-presenter .aq-msg-reply')).toBeHidden();
});

test('the spreadsheet downloads with the reply and every cell as written', async () => {
  await teacher.keyboard.press('Escape');
  await teacher.getByRole('button', { name: 'Replies and spreadsheet' }).click();
  const dialog = teacher.getByRole('dialog', { name: 'Replies' });
  const [download] = await Promise.all([
    teacher.waitForEvent('download'),
    dialog.getByRole('button', { name: 'Download spreadsheet' }).click(),
  ]);
  expect(download.suggestedFilename()).toMatch(
    /^Quillora spreadsheet \d{4}-\d\d-\d\d \d\d\.\d\d [A-Z0-9]{3}-[A-Z0-9]{3}\.csv$/,
  );
  const bytes = readFileSync(await download.path());
  expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
  const rows = parse(bytes.subarray(3).toString('utf8')) as string[][];
  expect(rows[0][0]).toBe('Question');
  expect(rows[1][0]).toBe(`'${ASKED}`);
  expect(rows[1][1]).toBe('Answered');
  expect(rows[1].at(-1)).toBe(REPLY);
  expect(rows[1][8]).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$/);
  expect(rows[2].every((c) => c === '')).toBe(true);
  expect(rows[3].slice(0, 6)).toEqual(['Poll', 'Kind', 'Option', 'Count', 'Percentage', 'Correct']);
});

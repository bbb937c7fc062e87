// The browser shell in a real Chromium tab against the real local backend,
// which serves the built UI under /app/. Students are other anonymous users
// of the client library.
import { readFileSync } from 'node:fs';
import { test, expect, type Page } from '@playwright/test';
import WebSocket from 'ws';
import { API_URL } from '../lib/env.mjs';
import { Student } from '../lib/students.mjs';
import { waitForCard } from '../lib/teacher.mjs';
import { endFromPanel, openCardPanel } from './card';
import { query } from '../lib/db.mjs';

test.describe.configure({ mode: 'serial' });

// Node 20 has no WebSocket of its own; the students' client library needs one.
(globalThis as { WebSocket?: unknown }).WebSocket ??= WebSocket;

const TIP = 'Tip: keep this tab open during class. Closing it does not end the session.';
const QUESTION = 'How does a recursive function know when to stop?';

let page: Page;
let code = '';
const students: Student[] = [];

test.beforeAll(async ({ browser }) => {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1366, height: 900 } });
  page = await context.newPage();
  page.on('pageerror', (error) => console.error('[page]', error.message));
});

test.afterAll(async () => {
  await Promise.all(students.map((student) => student.close()));
  await page?.context().close();
});

async function student(): Promise<Student> {
  const s = await Student.create();
  students.push(s);
  await s.join(code);
  return s;
}

const pollDialog = () => page.getByRole('dialog', { name: 'Quick poll' });
const barTexts = () => pollDialog().locator('.aq-pc-bar').allTextContents();

test('starts a class and shows how to join', async () => {
  await page.goto('/app/');
  await expect(page.getByRole('heading', { name: 'Ready when you are.' })).toBeVisible({ timeout: 20_000 });
  await expect(page.getByText(TIP)).toBeVisible();
  await page.getByRole('button', { name: 'Start class' }).click();
  await expect(page.getByRole('heading', { name: 'Live Q&A' })).toBeVisible({ timeout: 20_000 });
  const bold = page.locator('.web-slide-line b');
  await expect(bold.nth(0)).toHaveText(`${new URL(API_URL).host}/join`);
  code = (await bold.nth(1).textContent()) ?? '';
  expect(code).toMatch(/^[A-Z0-9]{3}-[A-Z0-9]{3}$/);
  await expect(page.getByText(TIP)).toHaveCount(0);
});

test('a student asks, another votes, and the card shows it', async () => {
  const asker = await student();
  const voter = await student();
  const asked = await asker.ask(QUESTION);
  await voter.vote(asked.id);
  await openCardPanel(page);
  await waitForCard(page, (card: { live: Array<{ text: string; votes: number }> }) =>
    card.live.some((item) => item.text === QUESTION && item.votes === 1),
  );
});

test('a poll launched from the dialog closes it, and its results update live', async () => {
  await page.getByRole('button', { name: 'Quick poll' }).click();
  await expect(pollDialog()).toBeVisible();
  await pollDialog().getByLabel('Question', { exact: true }).fill('Is recursion clear?');
  await pollDialog().getByRole('button', { name: 'Yes / No' }).click();
  await pollDialog().getByRole('button', { name: 'Launch poll' }).click();
  await expect(pollDialog()).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Poll in progress' })).toBeVisible();

  const [first, second] = students;
  const poll = await first.currentPoll();
  expect(poll).toMatchObject({ status: 'open', question: 'Is recursion clear?', options: ['Yes', 'No'] });
  await first.votePoll(poll.id, 0);

  await page.getByRole('button', { name: 'Poll in progress' }).click();
  await expect(pollDialog().getByText('Live poll')).toBeVisible();
  await expect(pollDialog().getByText('1 vote', { exact: true })).toBeVisible();
  await expect.poll(barTexts).toEqual(['Yes1 · 100%', 'No0 · 0%']);
  // the open dialog follows new votes
  await second.votePoll(poll.id, 1);
  await expect(pollDialog().getByText('2 votes', { exact: true })).toBeVisible();
  await expect.poll(barTexts).toEqual(['Yes1 · 50%', 'No1 · 50%']);

  await pollDialog().getByRole('button', { name: 'Close poll' }).click();
  await expect(pollDialog().getByText('Last poll')).toBeVisible();
  await pollDialog().getByLabel('Question', { exact: true }).press('Escape');
  await expect(pollDialog()).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Quick poll' })).toBeVisible();
});

test('a rating and an open-text poll launched from the dialog show what students answered', async () => {
  const [first, second] = students;
  const answer = (student: Student, pollId: string, a: { rating?: number; text?: string }) =>
    student.rpc('answer_poll', {
      p_poll_id: pollId,
      p_options: null,
      p_rating: a.rating ?? null,
      p_text: a.text ?? null,
      p_lang: 'en',
    });

  await page.getByRole('button', { name: 'Quick poll' }).click();
  await pollDialog().getByLabel('Rating', { exact: true }).check();
  await pollDialog().getByLabel('Question', { exact: true }).fill('How clear was recursion?');
  await pollDialog().getByRole('button', { name: 'Launch poll' }).click();
  await expect(pollDialog()).toHaveCount(0);
  const rating = await first.currentPoll();
  expect(rating).toMatchObject({ status: 'open', kind: 'rating', question: 'How clear was recursion?' });
  await answer(first, rating.id, { rating: 4 });
  await answer(second, rating.id, { rating: 5 });
  await page.getByRole('button', { name: 'Poll in progress' }).click();
  await expect(pollDialog().getByText('Mean 4.5')).toBeVisible();
  await pollDialog().getByRole('button', { name: 'Close poll' }).click();
  await expect(pollDialog().getByText('Last poll')).toBeVisible();

  await pollDialog().getByLabel('Open text', { exact: true }).check();
  await pollDialog().getByLabel('Question', { exact: true }).fill('One word for recursion?');
  await pollDialog().getByRole('button', { name: 'Launch poll' }).click();
  await expect(pollDialog()).toHaveCount(0);
  const text = await first.currentPoll();
  expect(text).toMatchObject({ status: 'open', kind: 'text' });
  await answer(first, text.id, { text: 'Elegant' });
  await answer(second, text.id, { text: 'elegant' });
  await page.getByRole('button', { name: 'Poll in progress' }).click();
  await expect(
    pollDialog()
      .getByRole('listitem')
      .filter({ hasText: /elegant/i })
      .first(),
  ).toContainText('2');
  await pollDialog().getByRole('button', { name: 'Close poll' }).click();
  await pollDialog().getByLabel('Question', { exact: true }).press('Escape');
  await expect(pollDialog()).toHaveCount(0);
});

test('a failed launch keeps the dialog open with the reason', async () => {
  await page.getByRole('button', { name: 'Quick poll' }).click();
  await pollDialog().getByLabel('Question', { exact: true }).fill('Same twice?');
  await pollDialog().getByRole('textbox', { name: 'Answer 1' }).fill('Maybe');
  await pollDialog().getByRole('textbox', { name: 'Answer 2' }).fill(' maybe ');
  await pollDialog().getByRole('button', { name: 'Launch poll' }).click();
  await expect(pollDialog().getByRole('alert')).toHaveText('Two answers are the same.');
  await expect(pollDialog()).toBeVisible();
  await pollDialog().getByRole('button', { name: 'Close' }).click();
  await expect(pollDialog()).toHaveCount(0);
});

test('"Use your phone as a remote" shows a QR code of the remote address', async () => {
  await page.getByRole('button', { name: 'Use your phone as a remote', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Phone remote' });
  await expect(dialog).toBeVisible();
  const qr = dialog.getByRole('img', { name: /^QR code for / });
  await expect(qr).toHaveAttribute(
    'aria-label',
    new RegExp(`^QR code for ${API_URL.replace(/[.]/g, '\\.')}/r/[0-9a-f]{32}$`),
  );
  await expect(qr.locator('svg')).toHaveCount(1);
  await dialog.getByRole('button', { name: 'Done' }).click();
  await expect(dialog).toHaveCount(0);
});

test('"End session" leads to the ended screen', async () => {
  await endFromPanel(page);
  await expect(page.getByRole('heading', { name: 'Class ended.' })).toBeVisible({ timeout: 20_000 });
  await expect(page.locator('.aq-pstart-sub')).toHaveText(
    `1 question saved. Code ${code} no longer works for students.`,
  );
  await expect(page.getByText(TIP)).toBeVisible();
});

test("the PDF report downloads with the class's name", async () => {
  const [row] = await query(
    "select created_at from public.sessions where code = :'code' order by created_at desc limit 1",
    {
      code: code.replace('-', ''),
    },
  );
  const expected = await page.evaluate(
    ([iso, shown]) => {
      const d = new Date(iso);
      const two = (n: number) => String(n).padStart(2, '0');
      return `Quillora report ${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}.${two(d.getMinutes())} ${shown}.pdf`;
    },
    [new Date(row.created_at).toISOString(), code],
  );
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('button', { name: 'Download PDF report' }).click(),
  ]);
  expect(download.suggestedFilename()).toBe(expected);
  const path = await download.path();
  expect(readFileSync(path).subarray(0, 5).toString('latin1')).toBe('%PDF-');
  await expect(page.getByRole('button', { name: 'Saved ✓' })).toBeVisible();
  await expect(page.getByText('Saved in your Downloads folder.')).toBeVisible();
});

test('past classes list the class', async () => {
  await page.getByRole('button', { name: 'Past classes' }).click();
  const item = page.getByRole('listitem').filter({ hasText: code });
  await expect(item).toHaveCount(1, { timeout: 20_000 });
  await expect(item.locator('.aq-past-nums')).toHaveText('1 question · 0 answered · 1 vote');
  await expect(item.locator('.aq-past-gone')).toHaveText(/^Deleted on \d{1,2} [A-Z][a-z]{2} \d{4}$/);
});

test('a past class is deleted once the confirmation that names it is accepted', async () => {
  const [{ id }] = await query("select id from public.sessions where code = :'code' order by created_at desc limit 1", {
    code: code.replace('-', ''),
  });
  const item = page.getByRole('listitem').filter({ hasText: code });
  await item.getByRole('button', { name: /^Delete class of/ }).click();
  const dialog = page.getByRole('alertdialog', { name: 'Delete this class?' });
  await expect(dialog).toContainText(`code ${code} · 1 question`);
  await dialog.getByRole('button', { name: 'Delete class' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(item).toHaveCount(0);
  expect(
    await query(
      "select (select count(*) from public.sessions where id = :'id') + (select count(*) from public.questions where session_id = :'id') as n",
      { id },
    ),
  ).toEqual([{ n: 0 }]);
});

// Accessibility walk through a real class in the browser shell and the student
// app, against the real local backend: every screen, dialog and menu there is,
// in both themes and at a projector-like and a phone-like size, scanned with
// axe-core (WCAG 2.1 A and AA). The keyboard walks of the presenter dialogs
// check that focus lands inside and goes back to the opener.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test, expect, type Browser, type Page } from '@playwright/test';
import WebSocket from 'ws';
import { API_URL, ROOT } from '../lib/env.mjs';
import { Student } from '../lib/students.mjs';
import { expectNoViolations } from './axe';

test.skip(!existsSync(join(ROOT, 'build/backend/server/quillora-backend')), 'the local backend is not built');
test.setTimeout(240_000);

(globalThis as { WebSocket?: unknown }).WebSocket ??= WebSocket;

const SIZES = [
  { width: 1280, height: 720 },
  { width: 390, height: 844 },
];
type Theme = 'dark' | 'light';

async function teacherPage(browser: Browser, theme: Theme): Promise<Page> {
  const context = await browser.newContext({
    baseURL: API_URL,
    viewport: SIZES[0],
    reducedMotion: 'reduce',
    colorScheme: theme,
  });
  await context.addInitScript((t) => {
    if (!localStorage.getItem('quillora-prototypes.theme')) localStorage.setItem('quillora-prototypes.theme', t);
  }, theme);
  const page = await context.newPage();
  page.on('pageerror', (error) => console.error('[page]', error.message));
  return page;
}

/** Scans the page as it stands at each size. */
async function scan(page: Page, where: string) {
  for (const size of SIZES) {
    await page.setViewportSize(size);
    // one frame for the layer's zoom and the panel's width classes
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await expectNoViolations(page, `${where} at ${size.width}×${size.height}`, { soft: true });
  }
  await page.setViewportSize(SIZES[0]);
}

const focused = (page: Page) =>
  page.evaluate(
    () => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent?.trim() ?? '',
  );

/** Opens a dialog from the keyboard, checks where the focus lands, closes it with `closeKey`, and checks the focus is back. */
async function keyboardDialog(page: Page, opener: string, inside: string, closeKey: string) {
  const button = page.locator(opener);
  await button.focus();
  await page.keyboard.press('Enter');
  await expect.poll(() => focused(page)).toBe(inside);
  await page.keyboard.press(closeKey);
  await expect(page.locator('.aq-scrim')).toHaveCount(0);
  await expect
    .poll(() => page.evaluate((sel) => document.activeElement === document.querySelector(sel), opener))
    .toBe(true);
}

for (const theme of ['dark', 'light'] as const) {
  test(`a class in the browser shell and the student app, ${theme} theme`, async ({ browser }) => {
    const page = await teacherPage(browser, theme);
    const students: Student[] = [];
    try {
      await page.goto('/app/');
      await expect(page.getByRole('heading', { name: 'Ready when you are.' })).toBeVisible({ timeout: 20_000 });
      await expect(page.locator('.aq-pstart')).toHaveClass(theme === 'light' ? /aq-light/ : /^(?!.*aq-light)/);
      await scan(page, 'start screen');

      await page.getByRole('button', { name: 'Past classes' }).click();
      await expect(page.locator('.aq-past-list, .aq-ac-note').first()).toBeVisible({ timeout: 20_000 });
      await scan(page, 'past classes');
      await page.getByRole('button', { name: 'Back' }).click();

      await page.getByRole('button', { name: 'Start class' }).click();
      await expect(page.getByRole('heading', { name: 'Live Q&A' })).toBeVisible({ timeout: 20_000 });
      const code = ((await page.locator('.web-slide-line b').nth(1).textContent()) ?? '').replace('-', '');
      await scan(page, 'live slide with the collapsed card');

      for (let i = 0; i < 2; i++) {
        const s = await Student.create();
        students.push(s);
        await s.join(code);
      }
      const [asker, voter] = students;
      const first = await asker.ask('How does a recursive function know when to stop?');
      await asker.ask('Could you show the base case again?');
      await voter.vote(first.id);
      await voter.react(first.id, 'like');

      await page.locator('.aq-widget').click();
      await expect(page.locator('.aq-chat.is-live .aq-msg')).toHaveCount(2, { timeout: 20_000 });
      await scan(page, 'open panel, live questions');

      await page.locator('.aq-msg-action').first().click();
      await expect(page.locator('.aq-chat.is-live .aq-msg')).toHaveCount(1, { timeout: 20_000 });
      await page.getByRole('tab', { name: /Answered/ }).click();
      await expect(page.locator('.aq-msg.is-answered')).toHaveCount(1);
      await scan(page, 'open panel, answered questions');
      await page.getByRole('tab', { name: /Live/ }).click();

      // Each dialog of the layer: scanned open, and walked with the keyboard.
      await page.locator('.aq-qr-btn').click();
      await expect(page.locator('.aq-join-card')).toBeVisible();
      await scan(page, 'join screen');
      await page.keyboard.press('Escape');
      await keyboardDialog(page, '.aq-qr-btn', 'Close the join screen', 'Enter');

      await page.locator('.aq-foot .aq-end').click();
      await scan(page, 'end-session dialog');
      await page.keyboard.press('Escape');
      await keyboardDialog(page, '.aq-foot .aq-end', 'Cancel', 'Escape');

      await page.locator('.aq-remote-btn').click();
      await expect(page.locator('.aq-remote-qr svg')).toBeVisible({ timeout: 20_000 });
      await scan(page, 'phone-remote dialog');
      await page.getByRole('button', { name: 'Done' }).click();
      await keyboardDialog(page, '.aq-remote-btn', 'Done', 'Escape');
      const token = await page.evaluate(() => {
        const key = Object.keys(localStorage).find((k) => k.startsWith('quillora-prototypes.remote.'));
        return key ? localStorage.getItem(key) : null;
      });
      expect(token).toBeTruthy();

      // The collapsed card's menus and controls come with the panel; the speed menu shows on focus.
      await page.locator('.aq-autoscroll-btn').focus();
      await expect(page.locator('.aq-speed-menu')).toBeVisible();
      await scan(page, 'auto-scroll speed menu');

      await page.getByRole('button', { name: 'Quick poll' }).click();
      const dialog = page.getByRole('dialog', { name: 'Quick poll' });
      await expect(dialog).toBeVisible();
      await scan(page, 'poll composer');
      await dialog.getByLabel('Question', { exact: true }).fill('Is recursion clear?');
      await dialog.getByRole('button', { name: 'Yes / No' }).click();
      await dialog.getByRole('button', { name: 'Launch poll' }).click();
      await expect(dialog).toHaveCount(0);
      const poll = await asker.currentPoll();
      await asker.votePoll(poll.id, 0);
      await expect(page.locator('.aq-pp-total')).toHaveText('1 vote', { timeout: 20_000 });
      await scan(page, 'open panel with a live poll');
      await page.getByRole('button', { name: 'Poll in progress' }).click();
      await scan(page, 'poll dialog with live results');

      // The student app's pages, on a phone, in the same theme.
      const phone = await browser.newContext({
        baseURL: API_URL,
        viewport: SIZES[1],
        reducedMotion: 'reduce',
        colorScheme: theme,
      });
      try {
        const student = await phone.newPage();
        await student.goto('/join');
        await expect(student.getByRole('heading').first()).toBeVisible({ timeout: 20_000 });
        await scan(student, 'student join page');
        await student.goto(`/s/${code}`);
        await expect(student.locator('.sq-question').first()).toBeVisible({ timeout: 20_000 });
        await expect(student.locator('.sq-poll')).toBeVisible();
        await scan(student, 'student class page with a poll');
        await student.goto(`/r/${token}`);
        await expect(student.getByRole('button').first()).toBeVisible({ timeout: 20_000 });
        await scan(student, 'phone remote page');
        await student.goto('/r/0123456789abcdef0123456789abcdef');
        await expect(student.locator('.sq-card').first()).toBeVisible({ timeout: 20_000 });
        await scan(student, 'phone remote page with an unknown code');
      } finally {
        await phone.close();
      }

      await dialog.getByRole('button', { name: 'Close poll' }).click();
      await expect(dialog.getByText('Last poll')).toBeVisible({ timeout: 20_000 });
      await scan(page, 'poll dialog with the last results');
      await dialog.getByRole('button', { name: 'Close', exact: true }).click();

      await page.locator('.aq-foot .aq-end').click();
      await page.getByRole('alertdialog').getByRole('button', { name: 'End session' }).click();
      await expect(page.getByRole('heading', { name: 'Class ended.' })).toBeVisible({ timeout: 20_000 });
      await scan(page, 'ended screen');
      await page.getByRole('button', { name: 'Past classes' }).click();
      await expect(page.locator('.aq-past-list li').first()).toBeVisible({ timeout: 20_000 });
      await scan(page, 'past classes with the ended class');
    } finally {
      await Promise.all(students.map((s) => s.close()));
      await page.context().close();
    }
  });
}

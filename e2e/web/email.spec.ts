// Sending a class report by e-mail from the browser shell, against the real
// local backend, which writes each accepted e-mail into .local/outbox.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test, expect, type Page } from '@playwright/test';
import { OUTBOX, waitUntil } from '../lib/env.mjs';
import { endFromPanel } from './card';

test.describe.configure({ mode: 'serial' });

let page: Page;
let code = '';
const recipient = `teacher-${Date.now()}@school.org`;

const outbox = (): string[] => {
  try {
    return readdirSync(OUTBOX);
  } catch {
    return [];
  }
};

test.beforeAll(async ({ browser }) => {
  page = await browser.newPage({ viewport: { width: 1366, height: 900 } });
  await page.goto('/app/');
  await page.getByRole('button', { name: 'Start class' }).click({ timeout: 20_000 });
  code = (await page.locator('.web-slide-line b').nth(1).textContent({ timeout: 20_000 })) ?? '';
  await endFromPanel(page);
  await expect(page.getByRole('heading', { name: 'Class ended.' })).toBeVisible({ timeout: 20_000 });
});

test.afterAll(async () => {
  await page?.close();
});

test("the ended screen's form reports refused addresses under the field", async () => {
  const field = page.getByRole('textbox', { name: 'Email address' });
  const note = page.locator('.aq-email .aq-ac-note');
  await expect(note).toHaveText('To send to more people, separate the addresses with a comma.');
  for (const [typed, message] of [
    ['not an address', 'Check the email address.'],
    ['a@school.org, b@school.org, c@school.org, d@school.org', 'You can send to up to 3 addresses at a time.'],
  ]) {
    await field.fill(typed);
    await field.press('Enter');
    await expect(note).toHaveText(message);
    await expect(note).toHaveClass(/is-error/);
    await expect(field).toHaveValue(typed);
  }
  await field.press('End');
  await field.type(' ');
  await expect(note).toHaveText('To send to more people, separate the addresses with a comma.');
});

test('a sent report lands in the outbox and the address is remembered', async () => {
  const field = page.getByRole('textbox', { name: 'Email address' });
  const before = new Set(outbox());
  await field.fill(`  ${recipient} `);
  await page.getByRole('button', { name: 'Send' }).click();
  await expect(page.locator('.aq-email .aq-ac-note')).toHaveText(`Report sent to ${recipient}.`, { timeout: 20_000 });
  const written = await waitUntil(
    () => {
      const fresh = outbox().filter((name) => !before.has(name) && name.endsWith('.eml'));
      return fresh.length ? fresh.map((name) => join(OUTBOX, name)) : null;
    },
    { what: 'the report e-mail in the outbox' },
  );
  const mail = written.map((file) => readFileSync(file, 'utf8')).find((text) => text.includes(recipient));
  expect(mail).toBeDefined();
  expect(mail).toContain(code);

  // a later page starts the past-classes form with the address that was sent
  await page.reload();
  await page.getByRole('button', { name: 'Past classes' }).click({ timeout: 20_000 });
  const item = page.getByRole('listitem').filter({ hasText: code });
  await item.getByRole('button', { name: 'Email' }).click();
  await expect(item.getByRole('textbox', { name: 'Email address' })).toHaveValue(recipient);
});

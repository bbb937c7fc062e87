// The browser shell on a bad network: the link is cut or the server restarts at
// each phase of a class, and once it is back the tab reaches the right screen
// by itself, without a reload, with the lists equal to the database.
import { test, expect, type Page, type Route } from '@playwright/test';
import WebSocket from 'ws';
import { Student } from '../lib/students.mjs';
import { cardState } from '../lib/teacher.mjs';
import { waitUntil } from '../lib/env.mjs';
import { classId, insertQuestion, shownBodies, startServer, stopServer } from '../lib/backendControl.mjs';
import { endFromPanel, openCardPanel } from './card';

test.describe.configure({ mode: 'serial' });
test.setTimeout(90_000);

(globalThis as { WebSocket?: unknown }).WebSocket ??= WebSocket;

const RECONNECTING = 'Reconnecting to the server…';
const cut = (route: Route) => route.abort('internetdisconnected');
const sessionsTable = (url: URL) => url.pathname.endsWith('/rest/v1/sessions');

let page: Page;
let code = '';
let sessionId = '';
const students: Student[] = [];

test.beforeAll(async ({ browser }) => {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1366, height: 900 } });
  page = await context.newPage();
  page.on('pageerror', (error) => console.error('[page]', error.message));
});

test.afterAll(async () => {
  await startServer();
  await Promise.all(students.map((s) => s.close()));
  await page?.context().close();
});

/** The card's questions equal the database's, once the link is back. */
async function cardEqualsDatabase(what: string) {
  await openCardPanel(page);
  let last: unknown;
  await waitUntil(
    async () => {
      const card = await cardState(page);
      const shown = [...card.live.map((q: { text: string }) => q.text), ...card.answered].sort();
      const truth = await shownBodies(sessionId);
      last = { shown, truth };
      return JSON.stringify(shown) === JSON.stringify(truth) && new Set(shown).size === shown.length;
    },
    { timeout: 30_000, what: `${what}: the card to equal the database (${JSON.stringify(last)})` },
  );
}

test('no network at the first sign-in: the tab says so, then signs in by itself and starts', async () => {
  await page.route('**/auth/v1/signup**', cut);
  await page.goto('/app/');
  await expect(page.getByRole('status')).toHaveText(RECONNECTING, { timeout: 20_000 });
  await expect(page.getByRole('alert')).toHaveText("Can't reach the server. Check the connection and reload the page.");
  await page.unroute('**/auth/v1/signup**');
  const start = page.getByRole('button', { name: 'Start class' });
  await expect(start).toBeEnabled({ timeout: 20_000 });
  await expect(page.getByRole('status')).toHaveCount(0);
  await start.click();
  await expect(page.getByRole('heading', { name: 'Live Q&A' })).toBeVisible({ timeout: 20_000 });
  code = (await page.locator('.web-slide-line b').nth(1).textContent()) ?? '';
  sessionId = await classId(code);
});

test('the restore fails at start-up: the start waits, then the running class comes back by itself', async () => {
  // long enough to outlast the client library's own quick retries of a read
  let refused = 0;
  let until = 0;
  await page.route(sessionsTable, (route) => {
    until ||= Date.now() + 9000;
    if (Date.now() > until) return route.fallback();
    refused++;
    return cut(route);
  });
  // what the start screen said while the restore was failing, read as the page changes
  await page.addInitScript(() => {
    const seen: string[] = [];
    (window as unknown as { __seen: string[] }).__seen = seen;
    new MutationObserver(() => {
      const button = document.querySelector<HTMLButtonElement>('.aq-pstart-btn');
      const status = document.querySelector('[role="status"]')?.textContent ?? '';
      if (button) seen.push(`${button.textContent}|${button.disabled}|${status}`);
    }).observe(document, { childList: true, subtree: true, characterData: true, attributes: true });
  });
  await page.reload();
  await expect(page.getByRole('heading', { name: 'Live Q&A' })).toBeVisible({ timeout: 30_000 });
  await page.unroute(sessionsTable);
  expect(refused).toBeGreaterThanOrEqual(2);
  const seen = await page.evaluate(() => (window as unknown as { __seen: string[] }).__seen);
  expect(seen).toContain(`Starting…|true|${RECONNECTING}`);
  expect(seen.filter((s) => !s.startsWith('Starting…|true'))).toEqual([]);
  expect(await page.locator('.web-slide-line b').nth(1).textContent()).toBe(code);
});

test('the server restarts mid-class while students ask: what they asked meanwhile appears once, without a reload', async () => {
  const asker = await Student.create();
  students.push(asker);
  await asker.join(code);
  await asker.ask('Asked before the server went away?');
  await cardEqualsDatabase('before the drop');

  await stopServer();
  await expect(page.locator('.aq-widget .aq-status')).toHaveText('Reconnecting…', { timeout: 40_000 });
  await insertQuestion(sessionId, 'Asked while the teacher was cut off?');
  await startServer();
  await asker.ask('Asked the moment the server was back?');
  await expect(page.locator('.aq-widget .aq-status')).toHaveText('Live now', { timeout: 30_000 });
  await cardEqualsDatabase('after the restart');
});

test('the teacher goes offline for a while: questions asked meanwhile arrive once the tab is online', async () => {
  const context = page.context();
  await context.setOffline(true);
  await students[0].ask('Asked while the teacher was offline?');
  await page.waitForTimeout(1500);
  await context.setOffline(false);
  await cardEqualsDatabase('after going online');
});

test('End session whose reply is lost after the server ended the class: the tab reaches the ended screen', async () => {
  await page.route('**/rest/v1/rpc/end_session', async (route) => {
    await route.fetch(); // the server commits the end
    await route.abort('internetdisconnected'); // and its answer never arrives
  });
  await endFromPanel(page);
  await expect(page.getByRole('heading', { name: 'Class ended.' })).toBeVisible({ timeout: 30_000 });
  await page.unroute('**/rest/v1/rpc/end_session');
});

test('the report while the server is away fails plainly and works once it is back', async () => {
  await stopServer();
  const report = page.locator('.aq-ac-btn.is-primary');
  await report.click();
  await expect(report).toHaveText('Try again', { timeout: 20_000 });
  await startServer();
  const download = page.waitForEvent('download');
  await report.click();
  expect((await download).suggestedFilename()).toMatch(/\.pdf$/);
});

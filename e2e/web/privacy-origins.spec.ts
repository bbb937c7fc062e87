// Nothing of a class leaves for a third party: every request the browser shell
// and the student app make during a whole class (pages, scripts, styles,
// fonts, images, API calls, sockets) goes to the one origin that serves them.
import { test, expect, type BrowserContext, type Page } from '@playwright/test';
import { API_URL } from '../lib/env.mjs';
import { waitForCard } from '../lib/teacher.mjs';
import { endFromPanel, openCardPanel } from './card';

test.setTimeout(90_000);

const QUESTION = 'Where do the questions of this class go?';
const ORIGIN = new URL(API_URL).origin;
// Addresses a page makes for itself, which no network sees.
const LOCAL_SCHEMES = new Set(['data:', 'blob:', 'about:']);

interface Seen {
  app: string;
  kind: string;
  url: string;
}

function record(context: BrowserContext, app: string, seen: Seen[]): void {
  context.on('request', (request) => seen.push({ app, kind: request.resourceType(), url: request.url() }));
  context.on('page', (page) => watchSockets(page, app, seen));
}

function watchSockets(page: Page, app: string, seen: Seen[]): void {
  page.on('websocket', (socket) => seen.push({ app, kind: 'websocket', url: socket.url() }));
}

/** The origin a request goes to; a socket's ws(s): scheme counts as its http(s): twin. */
function originOf(url: string): string {
  const u = new URL(url);
  if (LOCAL_SCHEMES.has(u.protocol)) return 'local';
  if (u.protocol === 'ws:' || u.protocol === 'wss:') u.protocol = u.protocol === 'ws:' ? 'http:' : 'https:';
  return u.origin;
}

test('a whole class in the browser shell and the student app requests nothing from another origin', async ({
  browser,
}) => {
  const seen: Seen[] = [];
  const teacherContext = await browser.newContext({ viewport: { width: 1366, height: 900 } });
  const phoneContext = await browser.newContext({
    viewport: { width: 390, height: 844 },
    isMobile: true,
    hasTouch: true,
  });
  try {
    record(teacherContext, 'shell', seen);
    record(phoneContext, 'student', seen);
    const shell = await teacherContext.newPage();
    watchSockets(shell, 'shell', seen);
    await shell.goto(`${API_URL}/app/`);
    await expect(shell.getByRole('heading', { name: 'Ready when you are.' })).toBeVisible({ timeout: 20_000 });
    await shell.getByRole('button', { name: 'Start class' }).click();
    await expect(shell.getByRole('heading', { name: 'Live Q&A' })).toBeVisible({ timeout: 20_000 });
    const code = (await shell.locator('.web-slide-line b').nth(1).textContent()) ?? '';
    expect(code).toMatch(/^[A-Z0-9]{3}-[A-Z0-9]{3}$/);

    const phone = await phoneContext.newPage();
    watchSockets(phone, 'student', seen);
    await phone.goto(`${API_URL}/join`);
    await phone.getByLabel('Class code').fill(code);
    await phone.getByRole('button', { name: 'Join' }).click();
    await expect(phone.getByText('Your questions are anonymous.')).toBeVisible({ timeout: 20_000 });
    await phone.getByLabel('Ask a question').fill(QUESTION);
    await phone.getByRole('button', { name: 'Send' }).click();
    await expect(phone.getByText('Question sent.')).toBeVisible();

    await openCardPanel(shell);
    await waitForCard(shell, (card: { live: Array<{ text: string }> }) =>
      card.live.some((item) => item.text === QUESTION),
    );
    await endFromPanel(shell);
    await expect(phone.getByText('This class has ended. Thanks for taking part!')).toBeVisible({ timeout: 20_000 });
    // The screens after the class load too (the past-classes list, the class's summary).
    await shell.waitForLoadState('networkidle');

    for (const app of ['shell', 'student']) {
      const kinds = new Set(seen.filter((s) => s.app === app).map((s) => s.kind));
      for (const kind of ['document', 'script', 'fetch', 'websocket']) {
        expect(kinds.has(kind), `${app} made ${kind} requests that were recorded`).toBe(true);
      }
    }
    const elsewhere = seen.filter((s) => !['local', ORIGIN].includes(originOf(s.url)));
    expect(elsewhere).toEqual([]);
  } finally {
    await teacherContext.close();
    await phoneContext.close();
  }
});

// The student app against a second server of the local backend that keeps a
// hosted Free project's quotas (200 realtime clients, 100 messages and joins a
// second, 30 anonymous sign-ins an hour per address), on the same database as
// the teacher's. A refused join and a dropped class are said in plain words and
// heal by themselves; the network's 31st sign-in reads the sign-in line while a
// returning phone joins on its stored session. And a question whose answer was
// lost on the way is sent again by the page and stored once.
import { expect, test, type Browser, type BrowserContext, type Page } from '@playwright/test';
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import WebSocket from 'ws';
import { query } from '../lib/db.mjs';
import { API_URL, publishableKey, ROOT, Teacher } from './teacher';

const BIN = process.env.QUILLORA_BACKEND_BIN ?? join(ROOT, 'build/backend/server/quillora-backend');
test.skip(!existsSync(BIN), 'the local backend is not built');
test.describe.configure({ mode: 'serial' });

const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
const FREE_CLIENTS = 200;
const BUSY_NOTE = 'Too many people are connected right now. This page reconnects by itself when there is room again.';
const SIGN_IN_LINE =
  'Too many people joined from this network in the last hour. Ask your teacher to raise the sign-in limit.';

let server: ChildProcess | null = null;
let quotaUrl = '';
const teachers: Teacher[] = [];
const fillers: WebSocket[] = [];
let returning: BrowserContext | null = null;

test.beforeAll(async () => {
  // Beside the test run's own server, on the same loopback address and database.
  const host = new URL(API_URL).hostname;
  const port = 55000 + Math.floor(Math.random() * 500);
  quotaUrl = `http://${host}:${port}`;
  server = spawn(
    BIN,
    ['--listen', `${host}:${port}`, '--db', process.env.QUILLORA_PG ?? '', '--root', ROOT, '--hosted-quotas', 'free'],
    { stdio: ['ignore', 'ignore', 'inherit'] },
  );
  await expect
    .poll(async () => (await fetch(`${quotaUrl}/auth/v1/health`).catch(() => null))?.ok ?? false, { timeout: 30_000 })
    .toBe(true);
});

test.afterAll(async () => {
  for (const socket of fillers.splice(0)) socket.close();
  for (const t of teachers.splice(0)) await t.dispose();
  await returning?.close();
  server?.kill('SIGTERM');
});

async function startClass(title: string) {
  const teacher = await Teacher.startClass(title);
  teachers.push(teacher);
  return teacher;
}

async function phoneAt(browser: Browser): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({ ...PHONE, baseURL: quotaUrl });
  return { context, page: await context.newPage() };
}

/** Another realtime client of the project: a socket that has joined a channel. */
function filler(): Promise<WebSocket> {
  const url = `${quotaUrl.replace('http', 'ws')}/realtime/v1/websocket?apikey=${publishableKey()}&vsn=1.0.0`;
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(url);
    socket.on('error', reject);
    socket.on('open', () =>
      socket.send(
        JSON.stringify({
          topic: 'realtime:hall',
          event: 'phx_join',
          payload: { config: { private: false } },
          ref: '1',
          join_ref: '1',
        }),
      ),
    );
    socket.on('message', (data) => {
      const reply = JSON.parse(String(data)) as { event: string; payload: { status: string } };
      if (reply.event !== 'phx_reply') return;
      if (reply.payload.status === 'ok') resolve(socket);
      else reject(new Error(`filler refused: ${String(data)}`));
    });
  });
}

const badge = (page: Page) => page.locator('.sq-live');

test('a project with every client place taken: the page says so, then joins by itself when one frees', async ({
  browser,
}) => {
  const teacher = await startClass('Full house');
  for (let i = 0; i < FREE_CLIENTS; i++) fillers.push(await filler());
  returning = (await phoneAt(browser)).context;
  const page = returning.pages()[0];
  await page.goto(`/s/${teacher.session.code}`);
  await expect(page.getByRole('heading', { name: 'Full house' })).toBeVisible();
  await expect(page.getByText(BUSY_NOTE)).toBeVisible();
  await expect(badge(page)).toHaveText('Busy');

  fillers.pop()!.close();
  await expect(badge(page)).toHaveText('Live', { timeout: 20_000 });
  await expect(page.getByText(BUSY_NOTE)).toHaveCount(0);
  // joined for real: the class's news reaches the page again
  await teacher.createPoll('Back?', ['Yes', 'No']);
  await expect(page.getByText('Back?')).toBeVisible();
  for (const socket of fillers.splice(0)) socket.close();
});

test('a class dropped for too many messages says so and comes back when the platform lets it', async ({ browser }) => {
  const teacher = await startClass('Loud class');
  const { context, page } = await phoneAt(browser);
  await page.goto(`/s/${teacher.session.code}`);
  await expect(badge(page)).toHaveText('Live');
  // Bursts of broadcasts to the class for a few seconds: far past 100 messages a second.
  const flood = (async () => {
    for (let i = 0; i < 10; i++) {
      await query(
        "select count(*) from (select realtime.send(jsonb_build_object('n', n), 'probe', :'topic', true) from generate_series(1, 300) n) x",
        { topic: `session:${teacher.session.id}` },
      );
      await new Promise((r) => setTimeout(r, 300));
    }
  })();
  await expect(page.getByText(BUSY_NOTE)).toBeVisible({ timeout: 10_000 });
  await flood;
  await expect(badge(page)).toHaveText('Live', { timeout: 30_000 });
  await expect(page.getByText(BUSY_NOTE)).toHaveCount(0);
  await context.close();
});

test("the network's 31st sign-in reads the sign-in line; a returning phone joins on its stored session", async ({
  browser,
}) => {
  // Spend what is left of this address's sign-ins, as the rest of a school would.
  for (let i = 0; i < 40; i++) {
    const res = await fetch(`${quotaUrl}/auth/v1/signup`, {
      method: 'POST',
      headers: { apikey: publishableKey(), 'content-type': 'application/json' },
      body: JSON.stringify({ data: {}, gotrue_meta_security: {} }),
    });
    if (res.status === 429) break;
    expect(res.status, `sign-in ${i + 1}`).toBe(200);
  }
  const teacher = await startClass('Morning class');
  const { context, page } = await phoneAt(browser);
  await page.goto(`/s/${teacher.session.code}`);
  await expect(page.getByText(SIGN_IN_LINE)).toBeVisible();

  const phone = returning!.pages()[0];
  const signUps: string[] = [];
  phone.on('request', (r) => r.url().includes('/auth/v1/signup') && signUps.push(r.url()));
  await phone.goto(`/s/${teacher.session.code}`);
  await expect(phone.getByRole('heading', { name: 'Morning class' })).toBeVisible();
  await expect(badge(phone)).toHaveText('Live');
  expect(signUps).toEqual([]);
  await context.close();
});

test('a question whose answer is lost on the way is sent again by the page and stored once', async ({ browser }) => {
  const teacher = await startClass('Flaky wifi');
  const context = await browser.newContext({ ...PHONE, baseURL: API_URL });
  const page = await context.newPage();
  const sent: unknown[] = [];
  await page.route('**/rest/v1/rpc/ask_question', async (route) => {
    sent.push(route.request().postDataJSON());
    if (sent.length > 1) return route.continue();
    // The question reaches the server; its answer never reaches the phone.
    await route.fetch();
    await route.abort('connectionreset');
  });
  await page.goto(`/s/${teacher.session.code}`);
  await expect(badge(page)).toHaveText('Live');
  await page.getByLabel('Ask a question').fill('Does the retry make a second row?');
  await page.getByRole('button', { name: 'Send' }).click();
  await expect(page.getByText('Question sent.')).toBeVisible({ timeout: 15_000 });
  expect(sent).toHaveLength(2);
  const [first, second] = sent as { p_request_id: string }[];
  expect(second.p_request_id).toBe(first.p_request_id);
  const rows = await query("select id from public.questions where session_id = :'sid'", { sid: teacher.session.id });
  expect(rows).toHaveLength(1);
  await expect(page.locator('li.sq-question', { hasText: 'Does the retry make a second row?' })).toHaveCount(1);
  await context.close();
});

test('a question asked with the network down waits, then is sent once when it is back', async ({ browser }) => {
  const teacher = await startClass('No signal');
  const context = await browser.newContext({ ...PHONE, baseURL: API_URL });
  const page = await context.newPage();
  await page.goto(`/s/${teacher.session.code}`);
  await expect(badge(page)).toHaveText('Live');
  await context.setOffline(true);
  await page.getByLabel('Ask a question').fill('Can you hear me now?');
  await page.getByRole('button', { name: 'Send' }).click();
  await expect(
    page.getByText('No connection. Your question will be sent as soon as the connection is back.'),
  ).toBeVisible();
  await context.setOffline(false);
  await expect(page.getByText('Question sent.')).toBeVisible({ timeout: 20_000 });
  await expect
    .poll(async () => (await teacher.questions()).map((q: { body: string }) => q.body))
    .toEqual(['Can you hear me now?']);
  await context.close();
});

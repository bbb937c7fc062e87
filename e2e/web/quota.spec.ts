// The browser shell against the local backend keeping a hosted Free project's
// quotas (the server is swapped for one started with --hosted-quotas free on
// the same address, then put back). A class flooded past the project's
// messages a second is dropped by the platform: the card says the server is at
// its limit and comes back live by itself once the flood stops.
import { expect, test } from '@playwright/test';
import { spawn, type ChildProcess } from 'node:child_process';
import { join } from 'node:path';
import { classId, startServer, stopServer } from '../lib/backendControl.mjs';
import { query } from '../lib/db.mjs';
import { API_URL, ROOT } from '../lib/env.mjs';

test.setTimeout(90_000);

const BIN = process.env.QUILLORA_BACKEND_BIN ?? join(ROOT, 'build/backend/server/quillora-backend');
let quota: ChildProcess | null = null;

test.beforeAll(async () => {
  await stopServer();
  quota = spawn(
    BIN,
    [
      '--listen',
      new URL(API_URL).host,
      '--db',
      process.env.QUILLORA_PG ?? '',
      '--root',
      ROOT,
      '--hosted-quotas',
      'free',
    ],
    { stdio: ['ignore', 'ignore', 'inherit'] },
  );
  await expect
    .poll(async () => (await fetch(`${API_URL}/auth/v1/health`).catch(() => null))?.ok ?? false, { timeout: 30_000 })
    .toBe(true);
});

test.afterAll(async () => {
  if (quota && quota.exitCode === null) {
    const gone = new Promise((r) => quota!.once('exit', r));
    quota.kill('SIGTERM');
    await gone;
  }
  await startServer();
});

test('a class dropped for too many messages: the card says the server is at its limit, then is live again', async ({
  page,
}) => {
  await page.goto('/app/');
  const start = page.getByRole('button', { name: 'Start class' });
  await expect(start).toBeEnabled({ timeout: 20_000 });
  await start.click();
  await expect(page.getByRole('heading', { name: 'Live Q&A' })).toBeVisible({ timeout: 20_000 });
  const code = (await page.locator('.web-slide-line b').nth(1).textContent()) ?? '';
  const sessionId = await classId(code);
  const status = page.locator('.aq-widget .aq-status');
  await expect(status).toHaveText('Live now', { timeout: 20_000 });

  // Bursts of broadcasts to the class for a few seconds: far past 100 messages a second.
  const flood = (async () => {
    for (let i = 0; i < 10; i++) {
      await query(
        "select count(*) from (select realtime.send(jsonb_build_object('n', n), 'probe', :'topic', true) from generate_series(1, 300) n) x",
        { topic: `session:${sessionId}` },
      );
      await new Promise((r) => setTimeout(r, 300));
    }
  })();
  await expect(status).toHaveText('Server busy, reconnecting…', { timeout: 10_000 });
  await expect(page.getByRole('button', { name: /^Live Q&A, Server busy, reconnecting…,/ })).toBeVisible();
  await flood;
  await expect(status).toHaveText('Live now', { timeout: 40_000 });
});

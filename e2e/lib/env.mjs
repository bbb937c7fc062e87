// Where the services that scripts/test.sh (or scripts/bench.sh) started live.
// Plain ES modules so that the Playwright specs and the node benchmarks share them.
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = resolve(process.env.QUILLORA_ROOT ?? join(dirname(fileURLToPath(import.meta.url)), '../..'));
export const API_URL = (process.env.QUILLORA_API_URL ?? 'http://127.0.0.1:54321').replace(/\/+$/, '');
export const HOST_BIN = process.env.QUILLORA_HOST_BIN ?? join(ROOT, 'build/host/quillora-sidebar-lab');
export const OUTBOX = join(ROOT, '.local/outbox');

/** The publishable key the local backend hands to clients (never the server-side one). */
export function publishableKey() {
  const secrets = JSON.parse(readFileSync(join(ROOT, '.local/backend/secrets.json'), 'utf8'));
  if (typeof secrets.publishable_key !== 'string') throw new Error('secrets.json has no publishable_key');
  return secrets.publishable_key;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls `probe` until it returns a truthy value; returns that value or throws with `what`. */
export async function waitUntil(probe, { timeout = 15_000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) {
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${last ? `: ${last.message}` : ''}`);
    }
    await sleep(interval);
  }
}

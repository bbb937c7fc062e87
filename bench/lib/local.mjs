// What the benches that run their own server need from the local setup: the
// publishable key, the project's PostgreSQL, and percentiles of timings.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

export const publishableKey = () =>
  JSON.parse(readFileSync(join(ROOT, '.local/backend/secrets.json'), 'utf8')).publishable_key;

/** The libpq connection string of the project's cluster ("host=… port=… user=… dbname=…"). */
export const pgConninfo = () =>
  (process.env.QUILLORA_PG ?? execFileSync('bash', [join(ROOT, 'scripts/pg.sh'), 'env'], { encoding: 'utf8' })).trim();

/** node-postgres settings for database `db` (the project's own when omitted) of `conninfo`'s cluster. */
export function pgConfig(conninfo, db) {
  const o = Object.fromEntries(conninfo.split(/\s+/).map((p) => p.split('=')));
  return { host: o.host, port: Number(o.port), user: o.user, database: db ?? o.dbname };
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The p-th percentile of `xs` (nearest rank); NaN when there are none. */
export function percentile(xs, p) {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] : NaN;
}

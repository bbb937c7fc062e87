// Shared set-up for the tests that drive the local backend server over HTTP
// and WebSocket with the real client library.
import { createClient } from '@supabase/supabase-js';
import { createHmac, randomUUID } from 'node:crypto';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import pg from 'pg';
import ws from 'ws';
import { BACKEND_BIN, memoryStorage, parseConninfo } from './helpers.mjs';

export { memoryStorage };

const here = dirname(fileURLToPath(import.meta.url));
export const ROOT = process.env.QUILLORA_ROOT ?? resolve(here, '../..');
export const API = process.env.QUILLORA_API_URL ?? 'http://127.0.0.1:54321';
export const secrets = () => JSON.parse(readFileSync(join(ROOT, '.local/backend/secrets.json'), 'utf8'));
export const KEY = secrets().publishable_key;

export function client(storage = memoryStorage(), realtime = {}) {
  return createClient(API, KEY, {
    auth: { persistSession: true, autoRefreshToken: false, storage, storageKey: 'quillora-prototypes' },
    realtime: { transport: ws, ...realtime },
  });
}

/** A signed-in anonymous client: { sb, session, user }. */
export async function signedIn(realtime = {}) {
  const sb = client(memoryStorage(), realtime);
  const { data, error } = await sb.auth.signInAnonymously();
  if (error) throw error;
  return { sb, session: data.session, user: data.user };
}

/** A connection to the server's database as its owner, for set-up only. */
export async function database() {
  const conninfo =
    process.env.QUILLORA_PG ?? execFileSync('bash', [join(ROOT, 'scripts/pg.sh'), 'env'], { encoding: 'utf8' });
  const db = new pg.Client(parseConninfo(conninfo));
  await db.connect();
  return db;
}

const CODE_ALPHABET = 'ABCDEFGHJKMNPQRSTUVWXYZ23456789';
export function classCode() {
  let s = '';
  for (let i = 0; i < 6; i++) s += CODE_ALPHABET[Math.floor(Math.random() * CODE_ALPHABET.length)];
  return s;
}

/** A class owned by `ownerId`, inserted directly: running unless `fields.status` says otherwise. */
export async function insertClass(db, ownerId, fields = {}) {
  const { rows } = await db.query(
    `insert into public.sessions (owner_id, code, title, created_at, expires_at, status, closed_at)
     values ($1, $2, $3, coalesce($4::timestamptz, now()), coalesce($5::timestamptz, now() + interval '2 hours'),
             coalesce($6, 'active'), $7::timestamptz)
     returning id::text`,
    [
      ownerId,
      fields.code ?? classCode(),
      fields.title ?? null,
      fields.created_at ?? null,
      fields.expires_at ?? null,
      fields.status ?? null,
      fields.closed_at ?? null,
    ],
  );
  return rows[0].id;
}

export async function insertQuestion(db, sessionId, body, fields = {}) {
  const { rows } = await db.query(
    `insert into public.questions (session_id, body, status, votes_count, created_at)
     values ($1, $2, coalesce($3, 'active'), coalesce($4, 0), coalesce($5::timestamptz, now()))
     returning id::text`,
    [sessionId, body, fields.status ?? null, fields.votes_count ?? null, fields.created_at ?? null],
  );
  return rows[0].id;
}

export function signToken(claims, secret = secrets().jwt_secret, header = { alg: 'HS256', typ: 'JWT' }) {
  const b64 = (o) => Buffer.from(JSON.stringify(o)).toString('base64url');
  const body = `${b64(header)}.${b64(claims)}`;
  return `${body}.${createHmac('sha256', secret).update(body).digest('base64url')}`;
}

export function decodeToken(token) {
  return JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString('utf8'));
}

export async function rawFetch(path, { method = 'GET', headers = {}, body, apikey = KEY } = {}) {
  const h = { ...headers };
  if (apikey) h.apikey = apikey;
  const res = await fetch(API + path, { method, headers: h, body });
  const text = await res.text();
  let json = null;
  try {
    json = text ? JSON.parse(text) : null;
  } catch {}
  return { status: res.status, headers: res.headers, text, json };
}

/** Waits until `check()` is truthy, polling; throws with `what` after `ms`. */
export async function until(check, what, ms = 8000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

export const uuid = randomUUID;

/**
 * A server process of our own on a free port, for tests that kill it or
 * give it another root, database or environment. Returns { url, log (its stderr so far), kill, start, stop }.
 */
export async function ownServer({
  root = ROOT,
  args = [],
  env = {},
  conninfo = process.env.QUILLORA_PG ??
    execFileSync('bash', [join(ROOT, 'scripts/pg.sh'), 'env'], { encoding: 'utf8' }).trim(),
} = {}) {
  const port = 54000 + Math.floor(Math.random() * 300);
  const url = `http://127.0.0.1:${port}`;
  let proc;
  const server = { url, log: '' };
  const start = async () => {
    proc = spawn(BACKEND_BIN, ['--listen', `127.0.0.1:${port}`, '--db', conninfo, '--root', root, ...args], {
      stdio: ['ignore', 'ignore', 'pipe'],
      env: { ...process.env, ...env },
    });
    proc.stderr.on('data', (d) => (server.log += d));
    // On a fresh database the server applies every migration before it answers.
    await until(async () => (await fetch(`${url}/auth/v1/health`).catch(() => null))?.ok, 'the server to start', 30000);
  };
  const kill = async () => {
    if (proc.exitCode !== null || proc.signalCode !== null) return;
    const gone = new Promise((r) => proc.once('exit', r));
    proc.kill('SIGKILL');
    await gone;
  };
  await start();
  return Object.assign(server, { kill, start, stop: kill });
}

/** The text of a quoted-printable UTF-8 body. */
export function decodeQuotedPrintable(text) {
  const bytes = [];
  const soft = text.replace(/=\r\n/g, '');
  for (let i = 0; i < soft.length; i++) {
    if (soft[i] === '=' && /^[0-9A-F]{2}$/.test(soft.slice(i + 1, i + 3))) {
      bytes.push(parseInt(soft.slice(i + 1, i + 3), 16));
      i += 2;
    } else bytes.push(...Buffer.from(soft[i], 'utf8'));
  }
  return Buffer.from(bytes).toString('utf8');
}

/**
 * A report-sized moment `daysAgo` days back at hh:mm UTC, and how the report
 * writes it in `zone`: { iso, long: 'Monday, 3 March 2025', short: '3 March 2025', hm: '04:05' }.
 * Recent, because the server purges classes closed more than 30 days ago.
 */
export function reportMoment(daysAgo, hh, mm, zone) {
  const d = new Date(Date.now() - daysAgo * 86400e3);
  d.setUTCHours(hh, mm, 0, 0);
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat('en-GB', {
      timeZone: zone,
      weekday: 'long',
      day: 'numeric',
      month: 'long',
      year: 'numeric',
      hour: '2-digit',
      minute: '2-digit',
      hourCycle: 'h23',
    })
      .formatToParts(d)
      .map((p) => [p.type, p.value]),
  );
  const short = `${parts.day} ${parts.month} ${parts.year}`;
  return { iso: d.toISOString(), long: `${parts.weekday}, ${short}`, short, hm: `${parts.hour}:${parts.minute}` };
}

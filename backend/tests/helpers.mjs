// Shared helpers for the backend tests.
//
// Database-level tests run against a throw-away database in the project's own
// PostgreSQL cluster (QUILLORA_PG, else scripts/pg.sh env), built from the
// platform bootstrap and every migration in filename order, so each run also
// proves that the migrations apply from scratch. Calls run the way the gateway
// runs them: one transaction per call, as role `authenticated`, with the
// caller's claims in request.jwt.claims.
import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import pg from 'pg';

const here = dirname(fileURLToPath(import.meta.url));
export const ROOT = process.env.QUILLORA_ROOT ?? resolve(here, '../..');
const MIGRATIONS = join(ROOT, 'backend/supabase/migrations');
const BOOTSTRAP = join(ROOT, 'backend/server/sql/bootstrap.sql');

/** libpq "key=value" conninfo to a node-postgres config. */
export function parseConninfo(conninfo) {
  const out = {};
  for (const part of conninfo.trim().split(/\s+/)) {
    const eq = part.indexOf('=');
    if (eq > 0) out[part.slice(0, eq)] = part.slice(eq + 1);
  }
  return {
    host: out.host,
    port: out.port ? Number(out.port) : undefined,
    user: out.user,
    password: out.password,
    database: out.dbname,
  };
}

/** node-postgres config of the project's database (as its owner). */
export function pgConfig() {
  const conninfo =
    process.env.QUILLORA_PG ?? execFileSync('bash', [join(ROOT, 'scripts/pg.sh'), 'env'], { encoding: 'utf8' });
  return parseConninfo(conninfo);
}

export function migrationFiles() {
  return readdirSync(MIGRATIONS)
    .filter((f) => f.endsWith('.sql'))
    .sort()
    .map((f) => join(MIGRATIONS, f));
}

async function applyMigrations(client, files) {
  for (const file of files) {
    try {
      await client.query('begin');
      await client.query(readFileSync(file, 'utf8'));
      await client.query('commit');
    } catch (err) {
      await client.query('rollback').catch(() => {});
      err.message = `${file}: ${err.message}`;
      throw err;
    }
  }
}

/**
 * A new database with the bootstrap and the migrations applied, each in its
 * own transaction. With `before` (a migration's version), only the migrations
 * older than it run; `migrateRest()` runs the others, as an upgrade of a
 * database in use would. Returns { pool, config, migrateRest, drop }.
 */
export async function freshDatabase({ before } = {}) {
  const base = pgConfig();
  const name = `quillora_t_${randomUUID().replace(/-/g, '').slice(0, 16)}`;
  const admin = new pg.Client({ ...base, database: 'postgres' });
  await admin.connect();
  await admin.query(`create database ${name}`);
  await admin.end();
  const config = { ...base, database: name };
  const dropIt = async () => {
    const c = new pg.Client({ ...base, database: 'postgres' });
    await c.connect();
    await c.query(`drop database if exists ${name} with (force)`);
    await c.end();
  };
  const setup = new pg.Client(config);
  await setup.connect();
  try {
    // The bootstrap grants what is created in public to the API roles by
    // default, as a hosted project does; the migrations must hold up against that.
    await setup.query(readFileSync(BOOTSTRAP, 'utf8'));
    await applyMigrations(
      setup,
      migrationFiles().filter((f) => !before || basename(f) < before),
    );
  } catch (err) {
    await setup.end().catch(() => {});
    await dropIt();
    throw err;
  }
  await setup.end();
  const pool = new pg.Pool({ ...config, max: 8 });
  return {
    pool,
    config,
    async migrateRest() {
      const c = new pg.Client(config);
      await c.connect();
      try {
        await applyMigrations(
          c,
          migrationFiles().filter((f) => before && basename(f) >= before),
        );
      } finally {
        await c.end();
      }
    },
    async drop() {
      await pool.end();
      await dropIt();
    },
  };
}

/**
 * A fresh database for the calling test file: created before its tests,
 * dropped after them; `setup` (optional) runs right after creation. Returns a
 * pool stand-in usable once the tests run.
 */
export function useFreshDatabase(setup) {
  let db;
  const pool = {
    query: (...args) => db.pool.query(...args),
    connect: () => db.pool.connect(),
  };
  before(async () => {
    db = await freshDatabase();
    if (setup) await setup(pool);
  });
  after(async () => {
    await db?.drop();
  });
  return pool;
}

/** A user as the gateway creates one at anonymous sign-up. */
export async function newUser(pool) {
  const { rows } = await pool.query('insert into auth.users default values returning id');
  return rows[0].id;
}

/** A running class of a new teacher, with `students` new users who joined it. */
export async function openClass(pool, { title = null, students = 0 } = {}) {
  const teacher = await newUser(pool);
  const session = await rpc(pool, teacher, 'create_session', { p_title: title });
  const joined = [];
  for (let i = 0; i < students; i++) {
    const user = await newUser(pool);
    await rpc(pool, user, 'join_session', { p_code: session.code });
    joined.push(user);
  }
  return { teacher, session, students: joined };
}

/**
 * Runs `text` with `params` in one transaction as `authenticated` with the
 * user's claims (or as `anon` without a user). Returns the rows; a failure
 * rejects with the database error, whose message is the raised code.
 */
export async function asUser(pool, userId, text, params = [], { topic } = {}) {
  const client = await pool.connect();
  try {
    await client.query('begin');
    const role = userId ? 'authenticated' : 'anon';
    await client.query(`set local role ${role}`);
    const claims = userId ? { sub: userId, role, aud: 'authenticated', is_anonymous: true } : { role };
    await client.query("select set_config('request.jwt.claims', $1, true)", [JSON.stringify(claims)]);
    if (topic !== undefined) await client.query("select set_config('realtime.topic', $1, true)", [topic]);
    const res = await client.query(text, params);
    await client.query('commit');
    return res.rows;
  } catch (err) {
    await client.query('rollback').catch(() => {});
    throw err;
  } finally {
    client.release();
  }
}

/** Calls a procedure by named arguments as the user; returns its single value. */
export async function rpc(pool, userId, name, args = {}) {
  const keys = Object.keys(args);
  if (!/^[a-z_]+$/.test(name) || keys.some((k) => !/^p_[a-z_]+$/.test(k))) {
    throw new Error(`bad procedure or argument name: ${name}`);
  }
  const list = keys.map((k, i) => `${k} => $${i + 1}`).join(', ');
  const rows = await asUser(
    pool,
    userId,
    `select public.${name}(${list}) as result`,
    keys.map((k) => args[k]),
  );
  return rows[0].result;
}

/** Asserts that the promise rejects with exactly this code as its message. */
export async function rejectsWithCode(promise, code) {
  let error;
  try {
    await promise;
  } catch (err) {
    error = err;
  }
  if (!error) throw new Error(`expected ${code}, but the call succeeded`);
  if (error.message !== code) throw new Error(`expected ${code}, got: ${error.message}`);
  return error;
}

/**
 * Broadcasts stored after `mark` (from messageMark; all topics), in the order
 * they were stored. Message ids are random, so the order is that of the
 * storing transactions and, within one, of the statements.
 */
export async function messagesSince(pool, mark = 0) {
  const { rows } = await pool.query(
    `select id, topic, event, payload, private from realtime.messages
     where xmin::text::bigint > $1 order by xmin::text::bigint, cmin::text::bigint`,
    [mark],
  );
  return rows;
}

/** A mark before every broadcast stored from now on. */
export async function messageMark(pool) {
  const { rows } = await pool.query('select (pg_current_xact_id()::text::bigint & 4294967295)::text as xid');
  return Number(rows[0].xid);
}

/**
 * Whether the user may receive on `topic`: a broadcast row of that topic is
 * stored, then read back as the user with realtime.topic() set, all in one
 * transaction that is rolled back.
 */
export async function canReceive(pool, userId, topic) {
  const client = await pool.connect();
  try {
    await client.query('begin');
    const { rows } = await client.query(
      "insert into realtime.messages (topic, extension, event, payload) values ($1, 'broadcast', 'probe', '{}') returning id",
      [topic],
    );
    await client.query('set local role authenticated');
    await client.query("select set_config('request.jwt.claims', $1, true)", [
      JSON.stringify({ sub: userId, role: 'authenticated' }),
    ]);
    await client.query("select set_config('realtime.topic', $1, true)", [topic]);
    const seen = await client.query('select id from realtime.messages where id = $1', [rows[0].id]);
    return seen.rows.length === 1;
  } finally {
    await client.query('rollback').catch(() => {});
    client.release();
  }
}

// ---------------------------------------------------------------- through the API
// The same calls through the real client library against the local backend
// (QUILLORA_API_URL), as the desktop and the student app make them.

// The server under test; the sanitizer run points it at its own build.
export const BACKEND_BIN = process.env.QUILLORA_BACKEND_BIN ?? join(ROOT, 'build/backend/server/quillora-backend');

/**
 * Why API tests cannot run here, or null when they can. They need the local
 * backend binary (or QUILLORA_API_TESTS=1 for a server started elsewhere);
 * once it is built, an unreachable server is a failure.
 */
export async function apiUnavailable() {
  const { existsSync } = await import('node:fs');
  if (process.env.QUILLORA_API_TESTS === '1' || existsSync(BACKEND_BIN)) return null;
  return 'the local backend is not built';
}

export function apiConfig() {
  const url = process.env.QUILLORA_API_URL ?? 'http://127.0.0.1:54321';
  const secrets = JSON.parse(readFileSync(join(ROOT, '.local/backend/secrets.json'), 'utf8'));
  return { url, key: secrets.publishable_key };
}

/** Storage for one client only, so that every test user has its own session. */
export function memoryStorage() {
  const items = new Map();
  return {
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem: (k, v) => void items.set(k, v),
    removeItem: (k) => void items.delete(k),
  };
}

/** A new anonymous user with its own client; returns { client, userId }. */
export async function signedInClient() {
  const { createClient } = await import('@supabase/supabase-js');
  const { default: WebSocket } = await import('ws');
  const { url, key } = apiConfig();
  const client = createClient(url, key, {
    auth: { storage: memoryStorage(), persistSession: true, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: WebSocket },
  });
  const { data, error } = await client.auth.signInAnonymously();
  if (error) throw error;
  return { client, userId: data.user.id };
}

/** Data of a procedure call, or a rejection with the error (message = code). */
export async function call(client, name, args = {}) {
  const { data, error } = await client.rpc(name, args);
  if (error) {
    const err = new Error(error.message);
    err.details = error;
    throw err;
  }
  return data;
}

/**
 * Subscribes a private channel and records every broadcast of `events`.
 * Resolves once the channel reports SUBSCRIBED; rejects on any other final
 * state. `next(event, match)` waits for a matching broadcast.
 */
export async function listen(client, topic, events, { timeoutMs = 10000 } = {}) {
  const received = [];
  const waiters = [];
  const channel = client.channel(topic, { config: { private: true } });
  for (const event of events) {
    channel.on('broadcast', { event }, (message) => {
      received.push({ event, payload: message.payload });
      for (const w of [...waiters]) w.check();
    });
  }
  await client.realtime.setAuth();
  await new Promise((resolveJoin, rejectJoin) => {
    channel.subscribe((status, err) => {
      if (status === 'SUBSCRIBED') resolveJoin();
      else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT' || status === 'CLOSED') {
        rejectJoin(Object.assign(new Error(`${topic}: ${status}${err ? `: ${err.message}` : ''}`), { status }));
      }
    });
  });
  function next(event, match = () => true) {
    return new Promise((resolveNext, rejectNext) => {
      let seen = 0;
      const waiter = {
        check() {
          for (; seen < received.length; seen++) {
            const r = received[seen];
            if (r.event === event && match(r.payload)) {
              waiters.splice(waiters.indexOf(waiter), 1);
              clearTimeout(timer);
              resolveNext(r.payload);
              return;
            }
          }
        },
      };
      const timer = setTimeout(() => {
        waiters.splice(waiters.indexOf(waiter), 1);
        rejectNext(new Error(`${topic}: no ${event} broadcast arrived`));
      }, timeoutMs);
      waiters.push(waiter);
      waiter.check();
    });
  }
  return { channel, received, next, close: () => client.removeChannel(channel) };
}

/** Whether the server refuses the join (a refusal, not a time-out). */
export async function joinRefused(client, topic) {
  try {
    const sub = await listen(client, topic, [], { timeoutMs: 5000 });
    await sub.close();
    return false;
  } catch (err) {
    if (err.status === 'CHANNEL_ERROR') return true;
    throw err;
  }
}

export async function closeClient(client) {
  await client.removeAllChannels();
  client.realtime.disconnect();
}

// A local backend of the bench's own: a fresh database in the project's
// cluster and the built server on a random port. Users are made in the
// database and act as themselves: procedures run in the database under their
// claims (as the apps call them), channels are joined over real sockets.
import { spawn } from 'node:child_process';
import { createHmac, randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createClient } from '@supabase/supabase-js';
import pg from 'pg';
import ws from 'ws';
import { pgConfig, pgConninfo, publishableKey, ROOT, sleep } from './local.mjs';

const BIN = process.env.QUILLORA_BACKEND_BIN ?? join(ROOT, 'build/backend/server/quillora-backend');

/**
 * `bin` runs another build of the server; `args` are added to its command line
 * (limits a bench lifts, for instance).
 */
export async function startServer({ bin = BIN, args = [] } = {}) {
  const conninfo = pgConninfo();
  const dbName = `quillora_b_${randomUUID().replace(/-/g, '').slice(0, 12)}`;
  const admin = new pg.Client(pgConfig(conninfo, 'postgres'));
  await admin.connect();
  await admin.query(`create database ${dbName}`);
  const port = 54500 + Math.floor(Math.random() * 300);
  const url = `http://127.0.0.1:${port}`;
  const server = spawn(
    bin,
    [
      '--listen',
      `127.0.0.1:${port}`,
      '--db',
      conninfo.replace(/dbname=\S+/, `dbname=${dbName}`),
      '--root',
      ROOT,
      ...args,
    ],
    { stdio: ['ignore', 'ignore', 'inherit'] },
  );
  const db = new pg.Client(pgConfig(conninfo, dbName));
  const jwtSecret = JSON.parse(readFileSync(join(ROOT, '.local/backend/secrets.json'), 'utf8')).jwt_secret;

  async function stop() {
    if (server.exitCode === null && server.signalCode === null) {
      const exited = new Promise((r) => server.once('exit', r));
      server.kill('SIGTERM');
      await exited;
    }
    await db.end().catch(() => {});
    await admin.query(`drop database if exists ${dbName} with (force)`).catch(() => {});
    await admin.end();
  }

  try {
    for (let i = 0; ; i++) {
      if ((await fetch(`${url}/auth/v1/health`).catch(() => null))?.ok) break;
      if (i === 600) throw new Error('the server did not start');
      await sleep(100);
    }
    await db.connect();
  } catch (e) {
    await stop();
    throw e;
  }

  function token(sub) {
    const b64 = (o) => Buffer.from(JSON.stringify(o)).toString('base64url');
    const now = Math.floor(Date.now() / 1000);
    const body = `${b64({ alg: 'HS256', typ: 'JWT' })}.${b64({ sub, role: 'authenticated', aud: 'authenticated', exp: now + 3600, iat: now, is_anonymous: true })}`;
    return `${body}.${createHmac('sha256', jwtSecret).update(body).digest('base64url')}`;
  }

  /** Calls procedure `name` with named arguments as `user`; resolves with its result. */
  async function rpc(user, name, args) {
    const keys = Object.keys(args);
    await db.query('begin');
    try {
      await db.query('set local role authenticated');
      await db.query("select set_config('request.jwt.claims', $1, true)", [
        JSON.stringify({ sub: user, role: 'authenticated' }),
      ]);
      const { rows } = await db.query(
        `select public.${name}(${keys.map((k, i) => `${k} => $${i + 1}`).join(', ')}) as r`,
        keys.map((k) => args[k]),
      );
      await db.query('commit');
      return rows[0].r;
    } catch (e) {
      await db.query('rollback');
      throw e;
    }
  }

  const newUser = async () =>
    (await db.query('insert into auth.users (is_anonymous) values (true) returning id::text')).rows[0].id;

  /** Joins `topic` as `user` and calls onCounts(payload, time) for each batch of counts; resolves with the client. */
  function listen(user, topic, onCounts) {
    const sb = createClient(url, publishableKey(), {
      auth: { persistSession: false, autoRefreshToken: false },
      realtime: { transport: ws },
      accessToken: async () => token(user),
    });
    const channel = sb
      .channel(topic, { config: { private: true } })
      .on('broadcast', { event: 'counts_changed' }, ({ payload }) => onCounts(payload, performance.now()));
    return new Promise((resolve, reject) => {
      sb.realtime
        .setAuth()
        .then(() =>
          channel.subscribe((s) =>
            s === 'SUBSCRIBED' ? resolve(sb) : s === 'CHANNEL_ERROR' && reject(new Error(`${topic}: ${s}`)),
          ),
        );
    });
  }

  return { url, pid: server.pid, db, rpc, newUser, listen, stop };
}

// Broadcast fan-out of the local backend with 500 subscribed sockets, beside a
// bare WebSocket fan-out of the same payload in the same run. Prints figures;
// never fails on time.
//
//   node bench/backend/run.mjs [--sockets 500] [--rounds 200] [--questions 3000]
//
// Runs its own server against a throw-away database, so limits can be lifted
// without touching the project's data.
import { execFileSync, spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebSocket, WebSocketServer } from 'ws';
import pg from 'pg';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const SOCKETS = arg('sockets', 500);
const ROUNDS = arg('rounds', 200);
const QUESTIONS = arg('questions', 3000);
const CONCURRENCY = arg('concurrency', 48);

const KEY = JSON.parse(readFileSync(join(ROOT, '.local/backend/secrets.json'), 'utf8')).publishable_key;
const conninfo = (process.env.QUILLORA_PG ?? execFileSync('bash', [join(ROOT, 'scripts/pg.sh'), 'env'], { encoding: 'utf8' })).trim();
const pgConfig = (db) => {
  const o = Object.fromEntries(conninfo.split(/\s+/).map((p) => p.split('=')));
  return { host: o.host, port: Number(o.port), user: o.user, database: db ?? o.dbname };
};

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const ms = (x) => `${x.toFixed(2)} ms`;

async function until(check, what, limit = 30000) {
  const end = Date.now() + limit;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
    await sleep(5);
  }
}

async function main() {
  const dbName = `quillora_bench_${randomUUID().slice(0, 8)}`;
  const admin = new pg.Client(pgConfig('postgres'));
  await admin.connect();
  await admin.query(`create database ${dbName}`);
  const port = 54700 + Math.floor(Math.random() * 200);
  const url = `http://127.0.0.1:${port}`;
  const server = spawn(join(ROOT, 'build/backend/server/quillora-backend'),
    ['--listen', `127.0.0.1:${port}`, '--db', conninfo.replace(/dbname=\S+/, `dbname=${dbName}`), '--root', ROOT],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  const sockets = [];
  let db;
  try {
    await until(async () => (await fetch(`${url}/auth/v1/health`).catch(() => null))?.ok, 'server start');
    db = new pg.Client(pgConfig(dbName));
    await db.connect();
    await db.query(`update private.limits set value = 100000000 where name in ('questions_per_minute_per_user', 'questions_per_session', 'questions_per_second_per_session', 'participants_per_session')`);

    const api = async (path, body, token) => {
      const res = await fetch(url + path, {
        method: 'POST',
        headers: { apikey: KEY, 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
        body: JSON.stringify(body ?? {}),
      });
      const text = await res.text();
      if (!res.ok) throw new Error(`${path}: ${res.status} ${text}`);
      return text ? JSON.parse(text) : null;
    };
    const teacher = await api('/auth/v1/signup', {});
    const session = await api('/rest/v1/rpc/create_session', { p_title: 'bench' }, teacher.access_token);
    const classId = session.id;
    const students = [];
    for (let i = 0; i < 16; i++) {
      const s = await api('/auth/v1/signup', {});
      await api('/rest/v1/rpc/join_session', { p_code: session.code }, s.access_token);
      students.push(s.access_token);
    }

    // 500 sockets joined to the private class channel.
    const topic = `realtime:session:${classId}`;
    const seen = []; // per socket: Map question id -> arrival time
    let joined = 0;
    for (let i = 0; i < SOCKETS; i++) {
      const wsock = new WebSocket(`${url.replace('http', 'ws')}/realtime/v1/websocket?apikey=${KEY}&vsn=1.0.0`);
      const got = new Map();
      seen.push(got);
      wsock.on('open', () => wsock.send(JSON.stringify({
        topic, event: 'phx_join', ref: '1', join_ref: '1',
        payload: { config: { broadcast: { self: false, ack: false }, presence: { enabled: false }, postgres_changes: [], private: true }, access_token: teacher.access_token },
      })));
      wsock.on('message', (data) => {
        const m = JSON.parse(data);
        if (m.event === 'phx_reply' && m.ref === '1') {
          if (m.payload.status !== 'ok') throw new Error(`join refused: ${JSON.stringify(m.payload)}`);
          joined++;
        } else if (m.event === 'broadcast' && m.payload.event === 'question_upserted' && !got.has(m.payload.payload.id)) {
          got.set(m.payload.payload.id, performance.now());
        }
      });
      sockets.push(wsock);
    }
    await until(() => joined === SOCKETS, 'all joins');

    // Latency: one question at a time, until every socket has it.
    const latencies = [];
    for (let i = 0; i < ROUNDS; i++) {
      const t0 = performance.now();
      const q = await api('/rest/v1/rpc/ask_question', { p_session_id: classId, p_body: `Latency question ${i}?` }, students[i % students.length]);
      await until(() => seen.every((g) => g.has(q.id)), 'broadcast everywhere');
      latencies.push(Math.max(...seen.map((g) => g.get(q.id))) - t0);
    }

    // The bare fan-out: the same payload through a plain WebSocket server.
    const bare = new WebSocketServer({ port: 0, host: '127.0.0.1' });
    await new Promise((r) => bare.once('listening', r));
    const barePort = bare.address().port;
    const bareClients = [];
    let bareCount = 0;
    let bareDone;
    for (let i = 0; i < SOCKETS; i++) {
      const c = new WebSocket(`ws://127.0.0.1:${barePort}`);
      c.on('message', () => { if (++bareCount === SOCKETS) bareDone(); });
      bareClients.push(c);
    }
    await until(() => bare.clients.size === SOCKETS && bareClients.every((c) => c.readyState === 1), 'bare sockets');
    const samplePayload = JSON.stringify({ topic, event: 'broadcast', payload: { type: 'broadcast', event: 'question_upserted', payload: { id: randomUUID(), session_id: classId, body: 'Latency question 0?', status: 'active', votes_count: 0, created_at: new Date().toISOString(), answered_at: null } }, ref: null });
    const bareLat = [];
    for (let i = 0; i < ROUNDS; i++) {
      bareCount = 0;
      const done = new Promise((r) => (bareDone = r));
      const t0 = performance.now();
      for (const c of bare.clients) c.send(samplePayload);
      await done;
      bareLat.push(performance.now() - t0);
    }
    for (const c of bareClients) c.terminate();
    bare.close();

    // Sustained questions with every socket subscribed.
    let sent = 0, errors = 0, accepted = 0;
    const ids = [];
    const t0 = performance.now();
    await Promise.all(Array.from({ length: CONCURRENCY }, async (_, w) => {
      while (sent < QUESTIONS) {
        const n = sent++;
        try {
          const q = await api('/rest/v1/rpc/ask_question', { p_session_id: classId, p_body: `Load question ${n}?` }, students[(w + n) % students.length]);
          ids.push(q.id);
          accepted++;
        } catch {
          errors++;
        }
      }
    }));
    const acceptSeconds = (performance.now() - t0) / 1000;
    let lost = 0;
    try {
      await until(() => seen.every((g) => ids.every((id) => g.has(id))), 'every load broadcast', 60000);
    } catch {
      for (const g of seen) for (const id of ids) if (!g.has(id)) lost++;
    }
    const deliverSeconds = (performance.now() - t0) / 1000;

    console.log(`backend fan-out, ${SOCKETS} sockets on one private class channel, ${ROUNDS} rounds`);
    console.log(`  question asked -> on every socket: p50 ${ms(pct(latencies, 50))}  p99 ${ms(pct(latencies, 99))}`);
    console.log(`  bare WebSocket fan-out (same payload): p50 ${ms(pct(bareLat, 50))}  p99 ${ms(pct(bareLat, 99))}`);
    console.log(`  p99 ratio backend / bare: ${(pct(latencies, 99) / pct(bareLat, 99)).toFixed(2)} (goal <= 1.5)`);
    console.log(`sustained: ${accepted} questions accepted in ${acceptSeconds.toFixed(2)} s = ${(accepted / acceptSeconds).toFixed(0)}/s (goal >= 500/s), ${errors} errors`);
    console.log(`  all broadcasts on all ${SOCKETS} sockets after ${deliverSeconds.toFixed(2)} s; lost deliveries: ${lost}`);
    const result = (name, value, unit, goal) => console.log(`RESULT ${JSON.stringify({ name, value, unit, goal })}`);
    result('question to 500 sockets p99', pct(latencies, 99), 'ms', '');
    result('bare fan-out p99', pct(bareLat, 99), 'ms', '');
    result('p99 ratio backend / bare', pct(latencies, 99) / pct(bareLat, 99), '', '<= 1.5');
    result('sustained questions with 500 subscribers', accepted / acceptSeconds, '/s', '>= 500 /s, no error');
    result('errors and lost deliveries', errors + lost, '', '0');
  } finally {
    for (const s of sockets) s.terminate();
    server.kill('SIGTERM');
    await new Promise((r) => server.once('exit', r));
    if (db) await db.end();
    await admin.query(`drop database if exists ${dbName}`);
    await admin.end();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

// Broadcast fan-out of the local backend with 500 subscribed sockets, beside a
// bare WebSocket fan-out of the same payload in the same run. Prints figures;
// never fails on time.
//
//   node bench/backend/run.mjs [--sockets 500] [--rounds 200] [--questions 10000] [--readers 2] [--bin <server>]
//
// Runs its own server against a throw-away database, so limits can be lifted
// without touching the project's data. The subscribed sockets, for the server
// and for the bare fan-out alike, are read on `--readers` worker threads, so
// that reading 500 copies of every broadcast does not hold up the thread that
// asks the questions; every arrival is stamped on a clock shared by all threads.
import { execFileSync, spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';
import { WebSocketServer } from 'ws';
import { openPoster } from './poster.mjs';
import { subscribe } from './subscriber.mjs';
import pg from 'pg';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
// Another build of the server, to compare two versions with the same harness.
const BIN = process.argv.includes('--bin')
  ? resolve(process.argv[process.argv.indexOf('--bin') + 1])
  : join(ROOT, 'build/backend/server/quillora-backend');
const SOCKETS = arg('sockets', 500);
const ROUNDS = arg('rounds', 200);
const QUESTIONS = arg('questions', 10000);
const CONCURRENCY = arg('concurrency', 48);
const READERS = Math.max(1, arg('readers', 2));
const now = () => performance.timeOrigin + performance.now();

const KEY = JSON.parse(readFileSync(join(ROOT, '.local/backend/secrets.json'), 'utf8')).publishable_key;
const conninfo = !isMainThread
  ? ''
  : (
      process.env.QUILLORA_PG ?? execFileSync('bash', [join(ROOT, 'scripts/pg.sh'), 'env'], { encoding: 'utf8' })
    ).trim();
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

// CPU time of a process so far, in seconds.
function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

// Worker threads holding the subscribed sockets. Each reports, for every
// question id, when the last of its sockets received it.
class Readers {
  static async open(wsUrl, join) {
    const r = new Readers();
    const shares = Array.from(
      { length: READERS },
      (_, i) => Math.floor(SOCKETS / READERS) + (i < SOCKETS % READERS ? 1 : 0),
    );
    r.workers = shares.map((count) => new Worker(new URL(import.meta.url), { workerData: { wsUrl, count, join } }));
    r.shares = shares;
    r.done = new Map();
    r.waiting = new Map();
    await Promise.all(
      r.workers.map(
        (w) =>
          new Promise((resolve, reject) => {
            w.on('error', reject);
            w.on('message', (m) => {
              if (m.type === 'ready') resolve();
              else if (m.type === 'all') r.arrived(m.id, m.last);
            });
          }),
      ),
    );
    return r;
  }

  arrived(id, last) {
    const e = this.done.get(id) ?? { workers: 0, last: 0 };
    e.workers++;
    e.last = Math.max(e.last, last);
    this.done.set(id, e);
    if (e.workers === this.workers.length) this.waiting.get(id)?.(e.last);
  }

  // Resolves with the time the last socket received `id`.
  everywhere(id) {
    const e = this.done.get(id);
    if (e && e.workers === this.workers.length) return Promise.resolve(e.last);
    return new Promise((resolve) => this.waiting.set(id, resolve));
  }

  // Deliveries of `ids` that have not arrived, over all sockets.
  async missing(ids) {
    const counts = await Promise.all(
      this.workers.map(
        (w) =>
          new Promise((resolve) => {
            const take = (m) => {
              if (m.type !== 'counts') return;
              w.off('message', take);
              resolve(m.counts);
            };
            w.on('message', take);
            w.postMessage({ type: 'counts', ids });
          }),
      ),
    );
    let lost = 0;
    counts.forEach((c, k) => c.forEach((n) => (lost += this.shares[k] - n)));
    return lost;
  }

  async close() {
    await Promise.all(this.workers.map((w) => w.terminate()));
    this.workers = [];
  }
}

const UPSERTED = Buffer.from('"question_upserted"');
const ID_KEY = Buffer.from('"id":');

function reader({ wsUrl, count, join }) {
  const perId = new Map();
  let ready = 0;
  const sockets = [];
  const isReady = () => ++ready === count && parentPort.postMessage({ type: 'ready' });
  for (let i = 0; i < count; i++) {
    const sock = subscribe(wsUrl, {
      onError: (e) => {
        throw e;
      },
      onOpen: () => {
        if (!join) return isReady();
        sock.send(
          JSON.stringify({
            topic: join.topic,
            event: 'phx_join',
            ref: '1',
            join_ref: '1',
            payload: {
              config: {
                broadcast: { self: false, ack: false },
                presence: { enabled: false },
                postgres_changes: [],
                private: true,
              },
              access_token: join.token,
            },
          }),
        );
      },
      onText: (data) => {
        // Broadcasts are recognised and their question id read in the raw bytes: at
        // 250,000 messages a second a full parse would make this load generator,
        // not the server, the thing being measured (server and bare fan-out alike).
        const upserted = data.indexOf(UPSERTED);
        if (upserted >= 0) {
          // "id" is the first key of the question: the database orders short keys first.
          let at = data.indexOf(ID_KEY, upserted + UPSERTED.length);
          if (at < 0) throw new Error(`question_upserted without an id: ${data}`);
          at += ID_KEY.length;
          while (data[at] === 0x20) at++; // the database writes '"id": "…"'
          const id = data.toString('latin1', at + 1, at + 37);
          const t = now();
          let e = perId.get(id);
          if (!e) perId.set(id, (e = { n: 0, last: 0, seen: new Uint8Array(count) }));
          // A repeated delivery to one socket must not stand in for a lost one on another.
          if (e.seen[i]) return;
          e.seen[i] = 1;
          e.n++;
          if (t > e.last) e.last = t;
          if (e.n === count) parentPort.postMessage({ type: 'all', id, last: e.last });
          return;
        }
        const m = JSON.parse(data);
        if (m.event === 'phx_reply' && m.ref === '1') {
          if (m.payload.status !== 'ok') throw new Error(`join refused: ${JSON.stringify(m.payload)}`);
          isReady();
        }
      },
    });
    sockets.push(sock);
  }
  parentPort.on('message', (m) => {
    if (m.type === 'counts')
      parentPort.postMessage({ type: 'counts', counts: m.ids.map((id) => perId.get(id)?.n ?? 0) });
  });
}

async function main() {
  const dbName = `quillora_bench_${randomUUID().slice(0, 8)}`;
  const admin = new pg.Client(pgConfig('postgres'));
  await admin.connect();
  await admin.query(`create database ${dbName}`);
  const port = 54700 + Math.floor(Math.random() * 200);
  const url = `http://127.0.0.1:${port}`;
  const server = spawn(
    BIN,
    [
      '--listen',
      `127.0.0.1:${port}`,
      '--db',
      conninfo.replace(/dbname=\S+/, `dbname=${dbName}`),
      '--root',
      ROOT,
      // Every student here comes from one address: its share is the whole server.
      '--signup-burst',
      '1000000',
      '--requests-in-flight-per-address',
      '16',
    ],
    { stdio: ['ignore', 'ignore', 'inherit'] },
  );
  const readers = [];
  let db, poster;
  try {
    await until(async () => (await fetch(`${url}/auth/v1/health`).catch(() => null))?.ok, 'server start');
    db = new pg.Client(pgConfig(dbName));
    await db.connect();
    // The class's caps on questions, students and questions a second are
    // lifted: the run goes beyond the first two, and measures how far past the
    // third the server can go. Each student asks within the per-minute limit,
    // which keeps its default, so the checks all run as they do in a class.
    // The limits per address go too: every student here shares one.
    await db.query(
      `update private.limits set value = 100000000 where name in ('questions_per_session', 'participants_per_session', 'questions_per_second_per_session', 'joins_per_minute_per_address', 'questions_per_minute_per_address', 'questions_per_address_per_session')`,
    );
    const {
      rows: [{ value: perStudent }],
    } = await db.query(`select value from private.limits where name = 'questions_per_minute_per_user'`);

    poster = openPoster(url, CONCURRENCY);
    const api = async (path, body, token) => {
      const headers = {
        apikey: KEY,
        'content-type': 'application/json',
        ...(token ? { authorization: `Bearer ${token}` } : {}),
      };
      const { status, text } = await poster.post(path, headers, JSON.stringify(body ?? {}));
      if (status < 200 || status > 299) throw new Error(`${path}: ${status} ${text}`);
      return text ? JSON.parse(text) : null;
    };
    const teacher = await api('/auth/v1/signup', {});
    const session = await api('/rest/v1/rpc/create_session', { p_title: 'bench' }, teacher.access_token);
    const classId = session.id;
    const students = await Promise.all(
      Array.from({ length: Math.ceil((ROUNDS + QUESTIONS) / perStudent) }, async () => {
        const s = await api('/auth/v1/signup', {});
        await api('/rest/v1/rpc/join_session', { p_code: session.code }, s.access_token);
        return s.access_token;
      }),
    );
    let asked = 0;
    const nextStudent = () => students[asked++ % students.length];

    // 500 sockets joined to the private class channel.
    const topic = `realtime:session:${classId}`;
    const wsUrl = `${url.replace('http', 'ws')}/realtime/v1/websocket?apikey=${KEY}&vsn=1.0.0`;
    const subscribers = await Readers.open(wsUrl, { topic, token: teacher.access_token });
    readers.push(subscribers);

    // Latency: one question at a time, until every socket has it.
    const latencies = [];
    for (let i = 0; i < ROUNDS; i++) {
      const t0 = now();
      const q = await api(
        '/rest/v1/rpc/ask_question',
        { p_session_id: classId, p_body: `Latency question ${i}?` },
        nextStudent(),
      );
      latencies.push((await subscribers.everywhere(q.id)) - t0);
    }

    // The bare fan-out: the same payload through a plain WebSocket server, to
    // sockets read the same way.
    const bare = new WebSocketServer({ port: 0, host: '127.0.0.1' });
    await new Promise((r) => bare.once('listening', r));
    const bareReaders = await Readers.open(`ws://127.0.0.1:${bare.address().port}`, null);
    readers.push(bareReaders);
    await until(() => bare.clients.size === SOCKETS, 'bare sockets');
    const bareLat = [];
    for (let i = 0; i < ROUNDS; i++) {
      const id = randomUUID();
      const payload = JSON.stringify({
        topic,
        event: 'broadcast',
        payload: {
          type: 'broadcast',
          event: 'question_upserted',
          payload: {
            id,
            session_id: classId,
            body: `Latency question ${i}?`,
            status: 'active',
            votes_count: 0,
            created_at: new Date().toISOString(),
            answered_at: null,
          },
        },
        ref: null,
      });
      const t0 = now();
      for (const c of bare.clients) c.send(payload);
      bareLat.push((await bareReaders.everywhere(id)) - t0);
    }
    await bareReaders.close();
    bare.close();

    // Sustained questions with every socket subscribed.
    let sent = 0,
      errors = 0,
      accepted = 0;
    const ids = [];
    const cpu0 = cpuSeconds(server.pid);
    const t0 = performance.now();
    await Promise.all(
      Array.from({ length: CONCURRENCY }, async () => {
        while (sent < QUESTIONS) {
          const n = sent++;
          try {
            const q = await api(
              '/rest/v1/rpc/ask_question',
              { p_session_id: classId, p_body: `Load question ${n}?` },
              nextStudent(),
            );
            ids.push(q.id);
            accepted++;
          } catch (e) {
            if (!errors++) console.log(`first error: ${e.message}`);
          }
        }
      }),
    );
    const acceptSeconds = (performance.now() - t0) / 1000;
    const serverCpu = cpuSeconds(server.pid) - cpu0;
    let lost = 0;
    try {
      await Promise.race([
        Promise.all(ids.map((id) => subscribers.everywhere(id))),
        sleep(60000).then(() => {
          throw new Error('timed out');
        }),
      ]);
    } catch {
      lost = await subscribers.missing(ids);
    }
    const deliverSeconds = (performance.now() - t0) / 1000;

    console.log(
      `backend fan-out, ${SOCKETS} sockets on one private class channel, ${ROUNDS} rounds (sockets read on ${READERS} threads)`,
    );
    console.log(`  question asked -> on every socket: p50 ${ms(pct(latencies, 50))}  p99 ${ms(pct(latencies, 99))}`);
    console.log(`  bare WebSocket fan-out (same payload): p50 ${ms(pct(bareLat, 50))}  p99 ${ms(pct(bareLat, 99))}`);
    console.log(`  p99 ratio backend / bare: ${(pct(latencies, 99) / pct(bareLat, 99)).toFixed(2)} (goal <= 1.5)`);
    console.log(
      `sustained: ${accepted} questions accepted in ${acceptSeconds.toFixed(2)} s = ${(accepted / acceptSeconds).toFixed(0)}/s (goal >= 500/s), ${errors} errors`,
    );
    console.log(
      `  all broadcasts on all ${SOCKETS} sockets after ${deliverSeconds.toFixed(2)} s = ${(accepted / deliverSeconds).toFixed(0)} questions/s delivered everywhere; lost deliveries: ${lost}`,
    );
    console.log(
      `  server CPU while accepting: ${serverCpu.toFixed(2)} s = ${((serverCpu * 1000) / Math.max(1, accepted)).toFixed(2)} ms per question`,
    );
    const result = (name, value, unit, goal) => console.log(`RESULT ${JSON.stringify({ name, value, unit, goal })}`);
    result('question to 500 sockets p99', pct(latencies, 99), 'ms', '');
    result('bare fan-out p99', pct(bareLat, 99), 'ms', '');
    result('p99 ratio backend / bare', pct(latencies, 99) / pct(bareLat, 99), '', '<= 1.5');
    result('sustained questions with 500 subscribers', accepted / acceptSeconds, '/s', '>= 500 /s, no error');
    result('sustained questions delivered to all 500 sockets', accepted / deliverSeconds, '/s', '');
    result('errors and lost deliveries', errors + lost, '', '0');
  } finally {
    for (const r of readers) await r.close();
    poster?.close();
    if (server.exitCode === null && server.signalCode === null) {
      const exited = new Promise((r) => server.once('exit', r));
      server.kill('SIGTERM');
      await exited;
    }
    if (db) await db.end();
    await admin.query(`drop database if exists ${dbName}`);
    await admin.end();
  }
}

if (isMainThread) {
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
} else {
  reader(workerData);
}

// One abusive device beside 300 genuine students, against the local backend
// with its default limits. The same class activity runs twice on one server:
// once alone, once while a device on an address of its own floods sign-ups,
// unbounded counts, questions, reactions and report e-mails. Prints how many
// of the genuine calls succeeded and their latency in both runs; never fails
// on a figure.
//
//   node bench/abuse/run.mjs [--students 300] [--seconds 30] [--abusers 32]
//
// Phones reach the server from 127.0.0.2 to 127.0.0.11 (a school network
// with some shared routers); the device is 127.0.0.66.
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import http from 'node:http';
import { join } from 'node:path';
import pg from 'pg';
import { ROOT, percentile as pct, pgConfig as pgConfigOf, pgConninfo, publishableKey, sleep } from '../lib/local.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const STUDENTS = arg('students', 300);
const SECONDS = arg('seconds', 30);
const ABUSERS = arg('abusers', 32);
const ADDRESSES = Array.from({ length: 10 }, (_, i) => `127.0.0.${i + 2}`);
const DEVICE = '127.0.0.66';

const KEY = publishableKey();
const conninfo = pgConninfo();
const pgConfig = (db) => pgConfigOf(conninfo, db);

const agents = new Map();
/** One HTTP call from `address`: { status, json, ms }. */
function call(base, address, method, path, { body, token, headers = {} } = {}) {
  if (!agents.has(address))
    agents.set(address, new http.Agent({ keepAlive: true, localAddress: address, maxSockets: 64 }));
  const data = body === undefined ? null : Buffer.from(JSON.stringify(body));
  const t0 = performance.now();
  return new Promise((resolveCall) => {
    const req = http.request(
      base + path,
      {
        method,
        agent: agents.get(address),
        headers: {
          apikey: KEY,
          'content-type': 'application/json',
          ...(token ? { authorization: `Bearer ${token}` } : {}),
          ...(data ? { 'content-length': data.length } : {}),
          ...headers,
        },
      },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          let json = null;
          try {
            json = chunks.length ? JSON.parse(Buffer.concat(chunks).toString('utf8')) : null;
          } catch {}
          resolveCall({ status: res.statusCode, json, ms: performance.now() - t0 });
        });
      },
    );
    req.on('error', (e) => resolveCall({ status: 0, json: { message: e.message }, ms: performance.now() - t0 }));
    if (data) req.write(data);
    req.end();
  });
}

/** The class activity of `STUDENTS` genuine phones over `SECONDS`; resolves with their figures. */
async function newClass(base, label) {
  const teacher = (await call(base, '127.0.0.1', 'POST', '/auth/v1/signup', { body: {} })).json;
  return (
    await call(base, '127.0.0.1', 'POST', '/rest/v1/rpc/create_session', {
      body: { p_title: label },
      token: teacher.access_token,
    })
  ).json;
}

async function classActivity(base, label, session) {
  const address = (i) => ADDRESSES[i % ADDRESSES.length];
  const latencies = [];
  const failures = {};
  let asks = 0;
  let asked = 0;
  const record = (what, r) => {
    latencies.push(r.ms);
    if (r.status < 200 || r.status > 299) {
      const key = `${what} ${r.status} ${r.json?.message ?? r.json?.msg ?? r.json?.error ?? ''}`;
      failures[key] = (failures[key] ?? 0) + 1;
    }
    return r;
  };
  const questionIds = [];
  await Promise.all(
    Array.from({ length: STUDENTS }, async (_, i) => {
      const from = address(i);
      // Phones arrive over the first few seconds, then act at random moments.
      await sleep(Math.random() * 3000);
      const me = record('signup', await call(base, from, 'POST', '/auth/v1/signup', { body: {} })).json;
      if (!me?.access_token) return;
      const token = me.access_token;
      record(
        'join',
        await call(base, from, 'POST', '/rest/v1/rpc/join_session', { body: { p_code: session.code }, token }),
      );
      record(
        'read',
        await call(base, from, 'GET', `/rest/v1/questions?select=id,body,votes_count&session_id=eq.${session.id}`, {
          token,
        }),
      );
      const end = performance.now() + SECONDS * 1000;
      await sleep(Math.random() * (SECONDS * 1000 * 0.6));
      asks += 1;
      const q = record(
        'ask',
        await call(base, from, 'POST', '/rest/v1/rpc/ask_question', {
          body: { p_session_id: session.id, p_body: `${label}: student ${i} asks why the sky is blue?` },
          token,
        }),
      );
      if (q.status === 200) {
        asked += 1;
        questionIds.push(q.json.id);
      }
      while (performance.now() < end) {
        await sleep(2000 + Math.random() * 4000);
        const target = questionIds[Math.floor(Math.random() * questionIds.length)];
        if (!target) continue;
        const pick = Math.random();
        if (pick < 0.4) {
          const r = await call(base, from, 'POST', '/rest/v1/rpc/vote_question', {
            body: { p_question_id: target },
            token,
          });
          // Voting twice for one question is the student's own mistake, not a failure of the server.
          record('vote', r.json?.message === 'ALREADY_VOTED' ? { ...r, status: 200 } : r);
        } else if (pick < 0.7) {
          record(
            'react',
            await call(base, from, 'POST', '/rest/v1/rpc/react_to_question', {
              body: { p_question_id: target, p_reaction: 'like' },
              token,
            }),
          );
        } else {
          record(
            'read',
            await call(base, from, 'GET', `/rest/v1/questions?select=id,body,votes_count&session_id=eq.${session.id}`, {
              token,
            }),
          );
        }
      }
    }),
  );
  const failed = Object.values(failures).reduce((a, b) => a + b, 0);
  return {
    label,
    calls: latencies.length,
    failed,
    failures,
    asks,
    asked,
    p50: pct(latencies, 50),
    p95: pct(latencies, 95),
  };
}

/** The device: many loops of everything it can think of against the class, until told to stop. */
function abuse(base, victim, stop) {
  const tally = {};
  const count = (what, r) => {
    const key = `${what} ${r.status}`;
    tally[key] = (tally[key] ?? 0) + 1;
  };
  const accounts = [];
  const loops = Array.from({ length: ABUSERS }, async (_, n) => {
    while (!stop.done) {
      const kind = n % 4;
      if (kind === 0 || accounts.length < 4) {
        const r = await call(base, DEVICE, 'POST', '/auth/v1/signup', { body: {} });
        count('signup', r);
        if (r.status === 200) {
          accounts.push(r.json.access_token);
          const j = await call(base, DEVICE, 'POST', '/rest/v1/rpc/join_session', {
            body: { p_code: victim.code },
            token: r.json.access_token,
          });
          count('join', j);
        } else await sleep(50);
      } else if (kind === 1) {
        const token = accounts[Math.floor(Math.random() * accounts.length)];
        count(
          'count=exact',
          await call(base, DEVICE, 'HEAD', '/rest/v1/questions?select=id', {
            token,
            headers: { prefer: 'count=exact' },
          }),
        );
      } else if (kind === 2) {
        const token = accounts[Math.floor(Math.random() * accounts.length)];
        count(
          'ask',
          await call(base, DEVICE, 'POST', '/rest/v1/rpc/ask_question', {
            body: { p_session_id: victim.id, p_body: `spam ${randomUUID()}` },
            token,
          }),
        );
      } else {
        const token = accounts[Math.floor(Math.random() * accounts.length)];
        const r = await call(base, DEVICE, 'POST', '/rest/v1/rpc/react_to_question', {
          body: { p_question_id: victim.firstQuestion, p_reaction: 'like' },
          token,
        });
        count('react', r);
      }
    }
  });
  return { tally, done: Promise.all(loops) };
}

async function main() {
  const dbName = `quillora_abuse_${randomUUID().slice(0, 8)}`;
  const admin = new pg.Client(pgConfig('postgres'));
  await admin.connect();
  await admin.query(`create database ${dbName}`);
  const port = 54900 + Math.floor(Math.random() * 90);
  const base = `http://127.0.0.1:${port}`;
  const server = spawn(
    join(ROOT, 'build/backend/server/quillora-backend'),
    ['--listen', `127.0.0.1:${port}`, '--db', conninfo.replace(/dbname=\S+/, `dbname=${dbName}`), '--root', ROOT],
    { stdio: ['ignore', 'ignore', 'inherit'] },
  );
  let db;
  try {
    for (let i = 0; ; i++) {
      if ((await fetch(`${base}/auth/v1/health`).catch(() => null))?.ok) break;
      if (i > 300) throw new Error('the server did not start');
      await sleep(100);
    }
    db = new pg.Client(pgConfig(dbName));
    await db.connect();
    console.log('server up; filling a large class');
    // A big class elsewhere, so that reading every question would cost.
    const owner = (await call(base, '127.0.0.1', 'POST', '/auth/v1/signup', { body: {} })).json;
    const large = (
      await call(base, '127.0.0.1', 'POST', '/rest/v1/rpc/create_session', {
        body: { p_title: 'large' },
        token: owner.access_token,
      })
    ).json;
    // Rows of a past class: its broadcasts and counters do not matter here.
    await db.query('set session_replication_role = replica');
    await db.query(
      `insert into public.questions (session_id, body) select $1, 'Old question ' || n from generate_series(1, 200000) n`,
      [large.id],
    );
    await db.query('set session_replication_role = origin');
    await db.query('analyze');

    console.log('the class alone');
    const alone = await classActivity(base, 'alone', await newClass(base, 'alone'));
    console.log('the class beside the device');
    const besiegedClass = await newClass(base, 'besieged');
    const opener = (await call(base, DEVICE, 'POST', '/auth/v1/signup', { body: {} })).json;
    await call(base, DEVICE, 'POST', '/rest/v1/rpc/join_session', {
      body: { p_code: besiegedClass.code },
      token: opener.access_token,
    });
    besiegedClass.firstQuestion = (
      await call(base, DEVICE, 'POST', '/rest/v1/rpc/ask_question', {
        body: { p_session_id: besiegedClass.id, p_body: 'The first question of the class?' },
        token: opener.access_token,
      })
    ).json.id;
    const stop = { done: false };
    const device = abuse(base, besiegedClass, stop);
    await sleep(2000); // the flood is under way before the class starts
    const besieged = await classActivity(base, 'with the device', besiegedClass);
    stop.done = true;
    await device.done;

    for (const r of [alone, besieged]) {
      console.log(
        `${r.label}: ${r.calls} genuine calls, ${r.failed} failed, asks ${r.asked}/${r.asks}, p50 ${r.p50.toFixed(1)} ms, p95 ${r.p95.toFixed(1)} ms`,
      );
      if (r.failed) console.log(`  failures: ${JSON.stringify(r.failures)}`);
    }
    console.log(`device: ${JSON.stringify(device.tally)}`);
    const okShare = (r) => (100 * (r.calls - r.failed)) / r.calls;
    console.log(
      `RESULT ${JSON.stringify({ name: 'genuine calls succeeded, alone', value: okShare(alone), unit: '%', goal: '100 %' })}`,
    );
    console.log(
      `RESULT ${JSON.stringify({ name: 'genuine calls succeeded, with the device', value: okShare(besieged), unit: '%', goal: '100 %' })}`,
    );
    console.log(
      `RESULT ${JSON.stringify({ name: 'genuine asks succeeded, with the device', value: (100 * besieged.asked) / besieged.asks, unit: '%', goal: '100 %' })}`,
    );
    console.log(`RESULT ${JSON.stringify({ name: 'genuine p95, alone', value: alone.p95, unit: 'ms', goal: '' })}`);
    console.log(
      `RESULT ${JSON.stringify({ name: 'genuine p95, with the device', value: besieged.p95, unit: 'ms', goal: '≤ 2 × alone' })}`,
    );
    console.log(
      `RESULT ${JSON.stringify({ name: 'p95 with the device ÷ alone', value: besieged.p95 / alone.p95, unit: '×', goal: '≤ 2' })}`,
    );
  } finally {
    server.kill('SIGTERM');
    await new Promise((r) => server.once('exit', r));
    await db?.end().catch(() => {});
    await admin.query(`drop database if exists ${dbName} with (force)`).catch(() => {});
    await admin.end();
    for (const a of agents.values()) a.destroy();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

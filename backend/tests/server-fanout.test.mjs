// The WebSocket transport under the channels: bursts of broadcasts leave in
// shared, gathered writes and must still arrive whole and in order; the
// opening handshake, pings and the closing handshake follow the protocol.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import net from 'node:net';
import { join } from 'node:path';
import { createClient } from '@supabase/supabase-js';
import ws from 'ws';
import { BACKEND_BIN } from './helpers.mjs';
import { API, KEY, ROOT, database, insertClass, memoryStorage, signedIn, until } from './server-support.mjs';

let db, teacher, classId;

before(async () => {
  db = await database();
  teacher = await signedIn();
  classId = await insertClass(db, teacher.user.id);
});

after(async () => {
  await teacher.sb.removeAllChannels();
  await db.end();
});

async function listener(vsn) {
  const sb = createClient(API, KEY, {
    auth: { persistSession: false, autoRefreshToken: false, storage: memoryStorage() },
    realtime: { transport: ws, ...(vsn ? { vsn } : {}) },
    accessToken: async () => teacher.session.access_token,
  });
  const got = [];
  const ch = sb
    .channel(`session:${classId}`, { config: { private: true } })
    .on('broadcast', { event: 'question_upserted' }, (m) => got.push(m.payload));
  await sb.realtime.setAuth();
  const status = await new Promise((resolve) => ch.subscribe((s) => s !== 'CLOSED' && resolve(s)));
  assert.equal(status, 'SUBSCRIBED');
  return { sb, got };
}

test('a burst of broadcasts reaches every socket whole and in order, whatever their sizes', async () => {
  const clients = [await listener('1.0.0'), await listener('2.0.0'), await listener('2.0.0')];
  const topic = `session:${classId}`;
  // Sizes on both sides of the frame length forms (7, 16 and 64 bits).
  const sizes = [1, 124, 126, 200, 65535, 70000, ...Array.from({ length: 300 }, (_, i) => (i * 37) % 500)];
  // One transaction: every broadcast is announced at its commit, all at once.
  await db.query(
    `select realtime.send(jsonb_build_object('n', n, 'blob', repeat('x', size)), 'question_upserted', $1, true)
       from unnest($2::int[]) with ordinality as s(size, n) order by n`,
    [topic, sizes],
  );
  for (const c of clients) {
    await until(() => c.got.length >= sizes.length, `all ${sizes.length} broadcasts (got ${c.got.length})`, 20000);
    assert.equal(c.got.length, sizes.length);
    assert.deepEqual(
      c.got.map((p) => p.n),
      sizes.map((_, i) => i + 1),
    );
    assert.deepEqual(
      c.got.map((p) => p.blob.length),
      sizes,
    );
    assert.ok(c.got.every((p) => /^x*$/.test(p.blob)));
  }
  for (const c of clients) await c.sb.removeAllChannels();
});

const conninfo = () =>
  process.env.QUILLORA_PG ?? execFileSync('bash', [join(ROOT, 'scripts/pg.sh'), 'env'], { encoding: 'utf8' }).trim();

function socketUrl(vsn = '2.0.0') {
  return `${API.replace('http', 'ws')}/realtime/v1/websocket?apikey=${KEY}&vsn=${vsn}`;
}

test('pings are answered with the same bytes and a close is echoed with its code', async () => {
  const sock = new ws(socketUrl());
  await new Promise((resolve, reject) => sock.once('open', resolve).once('error', reject));
  const pong = new Promise((resolve) => sock.once('pong', (data) => resolve(data.toString())));
  sock.ping('are you there');
  assert.equal(await pong, 'are you there');

  // A heartbeat still works after the ping, in the channel protocol.
  const reply = new Promise((resolve) => sock.once('message', (data) => resolve(JSON.parse(data))));
  sock.send(JSON.stringify([null, '7', 'phoenix', 'heartbeat', {}]));
  assert.deepEqual(await reply, [null, '7', 'phoenix', 'phx_reply', { status: 'ok', response: {} }]);

  const closed = new Promise((resolve) => sock.once('close', (code) => resolve(code)));
  sock.close(4001, 'done');
  assert.equal(await closed, 4001);
});

test('messages sent behind a private join are answered after it, in order', async () => {
  const sock = new ws(socketUrl());
  await new Promise((resolve, reject) => sock.once('open', resolve).once('error', reject));
  const replies = [];
  sock.on('message', (data) => replies.push(JSON.parse(data)));
  const topic = `realtime:session:${classId}`;
  const join = { config: { private: true, broadcast: { self: true } }, access_token: teacher.session.access_token };
  // All at once: the join's check is still running when the rest arrive.
  for (const frame of [
    ['1', '1', topic, 'phx_join', join],
    ['1', '2', topic, 'broadcast', { type: 'broadcast', event: 'note', payload: { n: 1 } }],
    [null, '3', 'phoenix', 'heartbeat', {}],
    ['1', '4', topic, 'phx_leave', {}],
    ['5', '5', 'realtime:elsewhere', 'phx_join', { config: {} }],
  ])
    sock.send(JSON.stringify(frame));
  await until(() => replies.some((r) => r[1] === '5'), 'the last reply');
  sock.close();
  const summary = replies.map(([, ref, , event, payload]) => [ref, event, payload?.status ?? null]);
  // The teacher may not write to the class channel, but is joined when the
  // broadcast arrives: the refusal comes from the write check, not from an
  // unknown topic.
  assert.deepEqual(summary, [
    ['1', 'phx_reply', 'ok'],
    ['2', 'phx_reply', 'error'],
    ['3', 'phx_reply', 'ok'],
    ['4', 'phx_reply', 'ok'],
    ['4', 'phx_close', null],
    ['5', 'phx_reply', 'ok'],
  ]);
  assert.match(replies[1][4].response.reason, /permissions to write/);
});

/** Sends an upgrade request by hand and resolves with the head of the answer. */
function upgrade(headers) {
  return new Promise((resolve, reject) => {
    const url = new URL(API);
    const s = net.connect(Number(url.port), url.hostname);
    let text = '';
    s.on('data', (d) => {
      text += d.toString('latin1');
      const end = text.indexOf('\r\n\r\n');
      if (end >= 0) {
        s.destroy();
        resolve(text.slice(0, end));
      }
    });
    s.on('error', reject);
    s.write(
      `GET /realtime/v1/websocket?apikey=${KEY}&vsn=2.0.0 HTTP/1.1\r\nHost: ${url.host}\r\nUpgrade: websocket\r\n` +
        `Connection: Upgrade\r\n${headers}\r\n`,
    );
  });
}

test('the opening handshake answers with the accept key, and refuses wrong versions and keys', async () => {
  const ok = await upgrade('Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n');
  assert.match(ok, /^HTTP\/1\.1 101 /);
  assert.match(ok, /\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK\+xOo=(\r\n|$)/i);

  const cases = [
    ['an old version', 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n', 426],
    ['no key', 'Sec-WebSocket-Version: 13\r\n', 400],
    ['a malformed key', 'Sec-WebSocket-Key: not-a-key\r\nSec-WebSocket-Version: 13\r\n', 400],
  ];
  for (const [name, headers, status] of cases) {
    const head = await upgrade(headers);
    assert.match(head, new RegExp(`^HTTP/1\\.1 ${status} `), name);
    if (status === 426) assert.match(head, /\r\nSec-WebSocket-Version: 13(\r\n|$)/i, name);
  }
});

test('the server ends cleanly on SIGTERM while sockets are still joined', async () => {
  const port = 54300 + Math.floor(Math.random() * 300);
  const url = `http://127.0.0.1:${port}`;
  const proc = spawn(BACKEND_BIN, ['--listen', `127.0.0.1:${port}`, '--db', conninfo(), '--root', ROOT], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  proc.stderr.on('data', (d) => (log += d));
  const exited = new Promise((resolve) => proc.once('exit', (code, signal) => resolve({ code, signal })));
  const sockets = [];
  try {
    await until(
      async () => (await fetch(`${url}/auth/v1/health`).catch(() => null))?.ok,
      { toString: () => `the server to start: ${log}` },
      20000,
    );
    const joined = [];
    for (let i = 0; i < 20; i++) {
      const sock = new ws(`${url.replace('http', 'ws')}/realtime/v1/websocket?apikey=${KEY}&vsn=2.0.0`);
      sockets.push(sock);
      joined.push(
        new Promise((resolve, reject) => {
          sock.once('error', reject);
          sock.once('open', () =>
            sock.send(JSON.stringify(['1', '1', `realtime:lobby-${i % 3}`, 'phx_join', { config: {} }])),
          );
          sock.once('message', (data) => resolve(JSON.parse(data)[4].status));
        }),
      );
    }
    assert.deepEqual(await Promise.all(joined), Array(20).fill('ok'));
    proc.kill('SIGTERM');
    const end = await Promise.race([
      exited,
      new Promise((resolve) => setTimeout(() => resolve('still running'), 15000)),
    ]);
    assert.deepEqual(end, { code: 0, signal: null }, log);
    assert.doesNotMatch(log, /corrupt|double free|terminate called/i);
  } finally {
    for (const s of sockets) s.terminate();
    if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL');
  }
});

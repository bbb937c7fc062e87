// Private channels over the WebSocket protocol of the real client library:
// authorised joins, broadcasts from the database, hostile frames, restarts.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { randomUUID } from 'node:crypto';
import { createClient } from '@supabase/supabase-js';
import ws from 'ws';
import {
  API,
  KEY,
  database,
  ownServer,
  insertClass,
  insertQuestion,
  memoryStorage,
  rawFetch,
  signToken,
  signedIn,
  until,
} from './server-support.mjs';

let db, teacher, stranger, classId, questionId;

before(async () => {
  db = await database();
  teacher = await signedIn();
  stranger = await signedIn();
  classId = await insertClass(db, teacher.user.id);
  questionId = await insertQuestion(db, classId, 'Is the channel live?');
});

after(async () => {
  for (const c of [teacher, stranger]) await c.sb.removeAllChannels();
  await db.end();
});

/** Subscribes and resolves with the first final status and its error. */
function subscribe(channel) {
  return new Promise((resolve) => {
    channel.subscribe((status, err) => {
      if (status !== 'SUBSCRIBED' && status !== 'CHANNEL_ERROR' && status !== 'TIMED_OUT') return;
      resolve({ status, err });
    });
  });
}

async function privateChannel(sb, name, events = []) {
  const got = [];
  const ch = sb.channel(name, { config: { private: true } });
  for (const e of events) ch.on('broadcast', { event: e }, (m) => got.push(m));
  await sb.realtime.setAuth();
  const result = await subscribe(ch);
  return { ch, got, ...result };
}

test('the owner joins the class channel and a stranger is refused', async () => {
  const own = await privateChannel(teacher.sb, `session:${classId}`);
  assert.equal(own.status, 'SUBSCRIBED');
  const remote = await privateChannel(teacher.sb, `remote:${classId}`);
  assert.equal(remote.status, 'SUBSCRIBED');
  const other = await privateChannel(stranger.sb, `session:${classId}`);
  assert.equal(other.status, 'CHANNEL_ERROR');
  assert.match(String(other.err?.message), /Unauthorized/);
  await stranger.sb.removeChannel(other.ch);
  await teacher.sb.removeChannel(remote.ch);
  await teacher.sb.removeChannel(own.ch);
});

test('database broadcasts reach the joined owner, with either serializer, and nobody else', async () => {
  const v1 = createClient(API, KEY, {
    auth: { persistSession: false, autoRefreshToken: false, storage: memoryStorage() },
    realtime: { transport: ws, vsn: '1.0.0' },
  });
  await v1.auth.setSession({
    access_token: teacher.session.access_token,
    refresh_token: teacher.session.refresh_token,
  });
  const a = await privateChannel(teacher.sb, `session:${classId}`, ['question_upserted']);
  const b = await privateChannel(v1, `session:${classId}`, ['question_upserted']);
  assert.equal(a.status, 'SUBSCRIBED');
  assert.equal(b.status, 'SUBSCRIBED');
  // A public channel of the same name must not see private messages.
  const seenPublic = [];
  const pub = stranger.sb
    .channel(`session:${classId}`)
    .on('broadcast', { event: 'question_upserted' }, (m) => seenPublic.push(m));
  assert.equal((await subscribe(pub)).status, 'SUBSCRIBED');

  // A change of status is news at once (vote counts alone wait for the class's batch).
  await db.query(`update public.questions set status = 'answered', answered_at = now() where id = $1`, [questionId]);
  await until(() => a.got.length && b.got.length, 'the broadcast on both sockets');
  for (const m of [a.got[0], b.got[0]]) {
    assert.equal(m.type, 'broadcast');
    assert.equal(m.event, 'question_upserted');
    assert.equal(m.payload.id, questionId);
    assert.equal(m.payload.status, 'answered');
  }
  // A later broadcast to another class reaches neither.
  const otherClass = await insertClass(db, stranger.user.id);
  await insertQuestion(db, otherClass, 'elsewhere');
  await db.query(`update public.questions set status = 'active', answered_at = null where id = $1`, [questionId]);
  await until(() => a.got.length === 2, 'the second broadcast');
  assert.equal(a.got.length, 2);
  assert.equal(seenPublic.length, 0);
  for (const c of [a.ch, pub]) await (c === pub ? stranger.sb : teacher.sb).removeChannel(c);
  await v1.removeAllChannels();
});

test('client broadcasts: private ones need a write right, public ones are refused', async () => {
  const priv = teacher.sb.channel(`session:${classId}`, { config: { private: true, broadcast: { ack: true } } });
  await teacher.sb.realtime.setAuth();
  assert.equal((await subscribe(priv)).status, 'SUBSCRIBED');
  assert.equal(await priv.send({ type: 'broadcast', event: 'question_deleted', payload: { id: questionId } }), 'error');
  await teacher.sb.removeChannel(priv);

  // Anybody may join a public channel, so nobody may send to everybody on it.
  const room = `lobby-${Date.now()}`;
  const got = [];
  const listener = stranger.sb.channel(room).on('broadcast', { event: 'hello' }, (m) => got.push(m.payload));
  const sender = teacher.sb.channel(room, { config: { broadcast: { ack: true, self: false } } });
  assert.equal((await subscribe(listener)).status, 'SUBSCRIBED');
  assert.equal((await subscribe(sender)).status, 'SUBSCRIBED');
  assert.equal(await sender.send({ type: 'broadcast', event: 'hello', payload: { n: 1, text: 'héllo "x"' } }), 'error');
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(got, []);
  await stranger.sb.removeChannel(listener);
  await teacher.sb.removeChannel(sender);
});

/** The address this machine reaches the server from, as the server sees it. */
async function ownAddress() {
  const url = new URL(API);
  const s = net.connect(Number(url.port), url.hostname);
  await new Promise((resolve, reject) => s.once('connect', resolve).once('error', reject));
  const address = s.localAddress;
  s.destroy();
  return address;
}

test("a join's policy check runs as a request does: with the client's address and the role's statement timeout", async (t) => {
  const id = randomUUID().slice(0, 8);
  // Policies that read what the check's transaction was given: the address the
  // gateway sets, and time enough to outlast the 3 s the API roles are allowed.
  await db.query(`
    create policy test_join_address_${id} on realtime.messages for select to authenticated
      using (realtime.topic() = 'address-${id}:' || (current_setting('request.headers', true)::jsonb ->> 'x-real-ip'));
    create policy test_join_slow_${id} on realtime.messages for select to authenticated
      using (case when realtime.topic() = 'slow-${id}' then (select true from pg_sleep(5)) else false end)`);
  t.after(() =>
    db.query(`drop policy test_join_address_${id} on realtime.messages;
              drop policy test_join_slow_${id} on realtime.messages`),
  );

  const own = await privateChannel(teacher.sb, `address-${id}:${await ownAddress()}`);
  assert.equal(own.status, 'SUBSCRIBED', String(own.err?.message));
  const other = await privateChannel(teacher.sb, `address-${id}:203.0.113.9`);
  assert.equal(other.status, 'CHANNEL_ERROR');

  const slow = await privateChannel(teacher.sb, `slow-${id}`);
  assert.equal(slow.status, 'CHANNEL_ERROR');
  assert.match(String(slow.err?.message), /Unable to authorise the channel right now/);
  for (const c of [own, other, slow]) await teacher.sb.removeChannel(c.ch);
});

test('joins with expired or forged tokens are refused', async () => {
  const now = Math.floor(Date.now() / 1000);
  const claims = { sub: teacher.user.id, role: 'authenticated', aud: 'authenticated', session_id: 'x' };
  for (const token of [
    signToken({ ...claims, iat: now - 7200, exp: now - 3600 }),
    signToken({ ...claims, iat: now, exp: now + 600 }, 'z'.repeat(64)),
  ]) {
    const sb = createClient(API, KEY, {
      auth: { persistSession: false, autoRefreshToken: false },
      realtime: { transport: ws },
      accessToken: async () => token,
    });
    const ch = sb.channel(`session:${classId}`, { config: { private: true } });
    const r = await subscribe(ch);
    assert.equal(r.status, 'CHANNEL_ERROR');
    await sb.removeAllChannels();
  }
  const socket = await rawFetch(`/realtime/v1/websocket?vsn=1.0.0`, { apikey: null });
  assert.equal(socket.status, 426);
});

/** Opens a raw WebSocket and sends one handcrafted frame; resolves when closed. */
function rawFrame(bytes) {
  return new Promise((resolve, reject) => {
    const url = new URL(API);
    const s = net.connect(Number(url.port), url.hostname);
    let upgraded = false;
    s.on('data', (d) => {
      if (!upgraded && d.toString().startsWith('HTTP/1.1 101')) {
        upgraded = true;
        s.write(bytes);
      }
    });
    s.on('close', () => resolve(upgraded));
    s.on('error', () => resolve(upgraded));
    setTimeout(() => {
      s.destroy();
      reject(new Error('socket was not closed'));
    }, 8000);
    s.write(
      `GET /realtime/v1/websocket?apikey=${KEY}&vsn=2.0.0 HTTP/1.1\r\nHost: ${url.host}\r\nUpgrade: websocket\r\n` +
        'Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n',
    );
  });
}

function masked(opcode, payload, { lengthOverride } = {}) {
  const mask = Buffer.from([1, 2, 3, 4]);
  const body = Buffer.from(payload).map((b, i) => b ^ mask[i % 4]);
  const len = lengthOverride ?? body.length;
  const head =
    len < 126
      ? Buffer.from([0x80 | opcode, 0x80 | len])
      : Buffer.from([
          0x80 | opcode,
          0x80 | 127,
          0,
          0,
          0,
          0,
          (len >>> 24) & 255,
          (len >>> 16) & 255,
          (len >>> 8) & 255,
          len & 255,
        ]);
  return Buffer.concat([head, mask, body]);
}

test('malformed frames close that socket and leave the server running', async () => {
  const frames = {
    'unmasked frame': Buffer.from([0x81, 0x02, 0x7b, 0x7d]),
    'reserved opcode': masked(0x3, 'x'),
    'not JSON': masked(0x1, 'this is not json'),
    'wrong shape': masked(0x1, '{"topic": 1}'),
    'deep nesting': masked(0x1, `[null,"1","realtime:x","phx_join",${'['.repeat(60000)}${']'.repeat(60000)}]`),
    'odd config': masked(
      0x1,
      JSON.stringify([null, '1', 'realtime:x', 'phx_join', { config: { private: 'yes', broadcast: 7 } }]),
    ),
    'bad binary push': masked(0x2, '\x03\xff\xff\xff'),
    'oversized frame': Buffer.concat([
      masked(0x1, '').subarray(0, 2).fill(0),
      Buffer.from([0x81, 0x80 | 127, 0, 0, 0, 0, 0x10, 0, 0, 0, 1, 2, 3, 4]),
    ]).subarray(2),
  };
  for (const [name, bytes] of Object.entries(frames)) {
    assert.equal(await rawFrame(bytes).catch((e) => e.message), true, name);
    assert.equal((await rawFetch('/auth/v1/health')).status, 200, name);
  }
  const still = await privateChannel(teacher.sb, `session:${classId}`);
  assert.equal(still.status, 'SUBSCRIBED');
  await teacher.sb.removeChannel(still.ch);
});

test('a subscribed channel comes back by itself after the server is killed and restarted', async (t) => {
  const server = await ownServer();
  t.after(() => server.stop());
  const sb = createClient(server.url, KEY, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: ws },
    accessToken: async () => teacher.session.access_token,
  });
  const statuses = [];
  const got = [];
  const ch = sb
    .channel(`session:${classId}`, { config: { private: true } })
    .on('broadcast', { event: 'question_upserted' }, (m) => got.push(m.payload));
  await sb.realtime.setAuth();
  ch.subscribe((s) => statuses.push(s));
  await until(() => statuses.includes('SUBSCRIBED'), 'the first subscription');
  assert.deepEqual(statuses, ['SUBSCRIBED']);

  await server.kill();
  await until(() => statuses.length > 1, 'the channel to notice', 15000);
  assert.notEqual(statuses[1], 'SUBSCRIBED');
  await server.start();
  await until(() => statuses.lastIndexOf('SUBSCRIBED') > 0, 'SUBSCRIBED again: ' + statuses.join(' '), 45000);
  await db.query(`update public.questions set body = 'After the restart?' where id = $1`, [questionId]);
  await until(
    () => got.some((p) => p.body === 'After the restart?'),
    'a broadcast after the restart: ' + statuses.join(' '),
  );
  await sb.removeAllChannels();
});

test('a join whose token expires is ended, and comes back with a refreshed token', async (t) => {
  const server = await ownServer({ args: ['--access-token-ttl', '3'] });
  t.after(() => server.stop());
  const sb = createClient(server.url, KEY, {
    auth: { persistSession: true, autoRefreshToken: false, storage: memoryStorage() },
    realtime: { transport: ws },
  });
  const { data } = await sb.auth.signInAnonymously();
  const ownClass = await insertClass(db, data.user.id);
  const ownQuestion = await insertQuestion(db, ownClass, 'Still there?');
  const statuses = [];
  const got = [];
  const ch = sb
    .channel(`session:${ownClass}`, { config: { private: true } })
    .on('broadcast', { event: 'question_upserted' }, (m) => got.push(m.payload));
  // The token is handed over as it is: asked for one, the client would refresh a session this short-lived
  // and send the channel a newer token, so the join would not end when this one expires.
  await sb.realtime.setAuth(data.session.access_token);
  ch.subscribe((s) => statuses.push(s));
  await until(() => statuses.includes('SUBSCRIBED'), 'the subscription');

  // The token's own expiry: the session's expires_at is reckoned by the client and may be a second early.
  const { exp } = JSON.parse(Buffer.from(data.session.access_token.split('.')[1], 'base64url').toString());
  await until(() => Date.now() / 1000 > exp + 0.5, 'the token to expire', 10000);
  await db.query("update public.questions set body = 'After the expiry?' where id = $1", [ownQuestion]);
  await until(() => statuses.includes('CHANNEL_ERROR'), 'the expired join to end: ' + statuses.join(' '));
  // The question's own insert may still come through late; the change made after the expiry must not.
  assert.deepEqual(
    got.filter((p) => p.body === 'After the expiry?'),
    [],
  );

  const { data: fresh, error } = await sb.auth.refreshSession();
  assert.equal(error, null);
  await sb.realtime.setAuth(fresh.session.access_token);
  await until(
    () => statuses.lastIndexOf('SUBSCRIBED') > statuses.indexOf('CHANNEL_ERROR'),
    'the rejoin: ' + statuses.join(' '),
    30000,
  );
  await db.query("update public.questions set body = 'After the rejoin?' where id = $1", [ownQuestion]);
  await until(() => got.some((p) => p.body === 'After the rejoin?'), 'a broadcast after the rejoin');
  await sb.removeAllChannels();
});

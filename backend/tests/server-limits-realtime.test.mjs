// Channels on an open network: a socket that stops reading is let go before
// it holds much of the server's memory, while others on the channel keep
// receiving; clients cannot broadcast on public channels, nor use presence.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { ownServerOnFreshDatabase } from './address-support.mjs';
import { KEY, until } from './server-support.mjs';

let server;
before(async () => {
  server = await ownServerOnFreshDatabase();
});
after(() => server?.stop());

/** A raw channel-protocol socket from `address`, joined to the public `topic`. */
async function joined(address, topic) {
  const url = `${server.url.replace('http', 'ws')}/realtime/v1/websocket?apikey=${KEY}&vsn=1.0.0`;
  const ws = new WebSocket(url, { localAddress: address });
  const messages = [];
  const waiters = [];
  ws.on('message', (data) => {
    const m = JSON.parse(data.toString());
    messages.push(m);
    for (const w of [...waiters]) {
      if (!w.match(m)) continue;
      waiters.splice(waiters.indexOf(w), 1);
      w.resolve(m);
    }
  });
  const closed = new Promise((resolve) => ws.on('close', (code, reason) => resolve({ code, reason: String(reason) })));
  await new Promise((resolve, reject) => ws.once('open', resolve).once('error', reject));
  const reply = (ref) =>
    new Promise((resolve) => {
      const found = messages.find((m) => m.event === 'phx_reply' && m.ref === ref);
      if (found) return resolve(found);
      waiters.push({ match: (m) => m.event === 'phx_reply' && m.ref === ref, resolve });
    });
  let ref = 0;
  const push = (event, payload) => {
    const r = String(++ref);
    ws.send(JSON.stringify({ topic: `realtime:${topic}`, event, payload, ref: r, join_ref: '1' }));
    return reply(r);
  };
  const join = await push('phx_join', { config: { private: false } });
  assert.equal(join.payload.status, 'ok');
  return { ws, messages, closed, push };
}

const broadcasts = (messages, event) => messages.filter((m) => m.event === 'broadcast' && m.payload.event === event);

test('a socket that stops reading is dropped with 1008; a reading one on the channel gets everything', async () => {
  const topic = 'room-slow';
  const slow = await joined('127.0.0.2', topic);
  const reader = await joined('127.0.0.3', topic);
  slow.ws._socket.pause();
  const big = 'x'.repeat(250 * 1024);
  // 20 MB in all, a few broadcasts at a time as a class's channel would carry them.
  for (let batch = 0; batch < 20; batch++) {
    await server.db.query(
      `select realtime.send(jsonb_build_object('n', n, 'blob', $1::text), 'big', $2, false) from generate_series($3::int, $3::int + 3) n`,
      [big, topic, batch * 4],
    );
    await new Promise((r) => setTimeout(r, 50));
  }
  await until(() => broadcasts(reader.messages, 'big').length === 80, 'every broadcast at the reading socket', 30000);
  assert.deepEqual(
    broadcasts(reader.messages, 'big').map((m) => m.payload.payload.n),
    [...Array(80).keys()],
  );
  slow.ws._socket.resume();
  const { code, reason } = await slow.closed;
  assert.equal(code, 1008);
  assert.equal(reason, 'slow reader');
  assert.ok(broadcasts(slow.messages, 'big').length < 80, 'the slow socket was let go before it had everything');
  reader.ws.close();
});

test('clients cannot broadcast on a public channel or use presence', async () => {
  const topic = 'room-public';
  const sender = await joined('127.0.0.4', topic);
  const other = await joined('127.0.0.5', topic);
  const cases = [
    [
      'broadcast',
      { type: 'broadcast', event: 'hello', payload: { text: 'hi all' } },
      /not accepted on public channels/,
    ],
    ['presence', { type: 'presence', event: 'track', payload: { name: 'me' } }, /Presence is not available/],
  ];
  for (const [event, payload, reason] of cases) {
    const r = await sender.push(event, payload);
    assert.equal(r.payload.status, 'error', event);
    assert.match(r.payload.response.reason, reason, event);
  }
  // The channel itself still works for what the database sends.
  await server.db.query(`select realtime.send('{"n": 1}'::jsonb, 'from_db', $1, false)`, [topic]);
  await until(() => broadcasts(other.messages, 'from_db').length === 1, 'the database broadcast');
  assert.equal(broadcasts(other.messages, 'hello').length, 0);
  sender.ws.close();
  other.ws.close();
});

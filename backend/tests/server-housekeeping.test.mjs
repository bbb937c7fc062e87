// Upkeep run by the server itself: expired classes are closed (their channel
// hears session_closed) and classes closed long ago are purged.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createClient } from '@supabase/supabase-js';
import ws from 'ws';
import { KEY, database, insertClass, ownServer, signedIn, until } from './server-support.mjs';

let db, teacher;

before(async () => {
  db = await database();
  teacher = await signedIn();
});

after(async () => {
  await db.end();
});

const status = async (id) =>
  (await db.query('select status, closed_at = expires_at as at_expiry from public.sessions where id = $1', [id]))
    .rows[0];

function channelOn(url, name, event) {
  const sb = createClient(url, KEY, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: ws },
    accessToken: async () => teacher.session.access_token,
  });
  const got = [];
  const statuses = [];
  const ch = sb.channel(name, { config: { private: true } }).on('broadcast', { event }, (m) => got.push(m));
  return {
    sb,
    got,
    statuses,
    subscribe: async () => {
      await sb.realtime.setAuth();
      ch.subscribe((s) => statuses.push(s));
    },
  };
}

test('a class past its expiry is closed within the period and its channel hears session_closed', async (t) => {
  const server = await ownServer({ args: ['--housekeeping-interval=1s'] });
  t.after(() => server.stop());
  const expiring = await insertClass(db, teacher.user.id);
  const running = await insertClass(db, teacher.user.id);
  const listener = channelOn(server.url, `session:${expiring}`, 'session_closed');
  t.after(() => listener.sb.removeAllChannels());
  await listener.subscribe();
  await until(() => listener.statuses.includes('SUBSCRIBED'), 'the subscription');

  await db.query(`update public.sessions set expires_at = now() - interval '1 second' where id = $1`, [expiring]);
  await until(() => listener.got.length > 0, 'session_closed on the class channel', 10000);
  assert.deepEqual(Object.keys(listener.got[0].payload), ['id'], 'nothing but the message id');
  assert.deepEqual(await status(expiring), { status: 'closed', at_expiry: true });
  assert.equal((await status(running)).status, 'active');
});

test('upkeep runs at start, and purges classes closed more than 30 days ago only', async (t) => {
  const expired = await insertClass(db, teacher.user.id, {
    created_at: new Date(Date.now() - 13 * 3600e3).toISOString(),
    expires_at: new Date(Date.now() - 3600e3).toISOString(),
  });
  const closedAt = async (days) => {
    const id = await insertClass(db, teacher.user.id, {
      created_at: new Date(Date.now() - (days + 1) * 86400e3).toISOString(),
      expires_at: new Date(Date.now() - days * 86400e3).toISOString(),
    });
    await db.query(
      `update public.sessions set status = 'closed', closed_at = now() - make_interval(days => $2) where id = $1`,
      [id, days],
    );
    return id;
  };
  const old = await closedAt(31);
  const recent = await closedAt(29);
  // The default period is a minute: only the run at start can do this in time.
  const server = await ownServer();
  t.after(() => server.stop());
  await until(async () => (await status(expired)).status === 'closed', 'the expired class to close', 10000);
  await until(async () => (await status(old)) === undefined, 'the old class to be purged', 10000);
  assert.equal((await status(recent)).status, 'closed');
});

// A class of 300 against the server imitating a hosted Pro project's quotas:
// 500 realtime clients, 500 messages and 500 joins a second, 30 anonymous
// sign-ins an hour per address. A full poll burst and a vote storm stay inside
// them: every phone stays connected and ends with the database's counts. The
// 31st sign-in from one address is refused with the platform's code, a phone
// with a stored session needs none, and a class pushed past the messages quota
// is dropped as the platform drops it and comes back by itself.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { clientFrom, ownServerOnFreshDatabase } from './address-support.mjs';
import { memoryStorage, until } from './server-support.mjs';
import { createClient } from '@supabase/supabase-js';
import { KEY } from './server-support.mjs';
import { fetchFrom, webSocketFrom } from './address-support.mjs';

const CLASS_SIZE = 300;
const PER_ADDRESS = 30; // the platform's burst of anonymous sign-ins
const QUESTIONS = 6;

let server;
let teacher;
let session;
let questions = [];
let poll;
const phones = [];

// A phone on the school network: its own address, storage and channel, and the
// counts it has been told, merged the way the apps merge them.
function phoneAt(address, storage = memoryStorage()) {
  return createClient(server.url, KEY, {
    auth: { storage, persistSession: true, autoRefreshToken: false, detectSessionInUrl: false },
    global: { fetch: fetchFrom(address) },
    realtime: { transport: webSocketFrom(address) },
  });
}

function follow(sb, sessionId) {
  const seen = { votes: {}, poll: null, statuses: [], errors: 0, subscribed: 0 };
  const channel = sb
    .channel(`session:${sessionId}`, { config: { private: true } })
    .on('broadcast', { event: 'counts_changed' }, ({ payload }) => {
      Object.assign(seen.votes, payload.votes ?? {});
      if (payload.poll?.[poll?.id]) seen.poll = payload.poll[poll.id];
    })
    .on('broadcast', { event: 'poll_upserted' }, ({ payload }) => {
      if (payload.id === poll?.id) seen.poll = { counts: payload.counts, total: payload.total };
    });
  const subscribed = new Promise((resolve) =>
    channel.subscribe((status) => {
      seen.statuses.push(status);
      if (status === 'SUBSCRIBED') {
        seen.subscribed += 1;
        resolve();
      } else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') seen.errors += 1;
    }),
  );
  return { seen, channel, subscribed };
}

async function databaseCounts() {
  const { rows: q } = await server.db.query('select id, votes_count from public.questions where session_id = $1', [
    session.id,
  ]);
  const { rows: p } = await server.db.query(
    `select coalesce(array_agg(n order by o), '{}') as counts, coalesce(sum(n), 0)::int as total
     from (select o, (select count(*)::int from public.poll_votes v where v.poll_id = $1 and v.option = o) as n
           from generate_series(0, 1) o) x`,
    [poll.id],
  );
  return { votes: Object.fromEntries(q.map((r) => [r.id, r.votes_count])), poll: p[0] };
}

function agrees(phone, db) {
  const votes = Object.entries(db.votes).every(([id, n]) => (phone.seen.votes[id] ?? 0) === n);
  const p = phone.seen.poll ?? { counts: [0, 0], total: 0 };
  return votes && p.total === db.poll.total && p.counts.join() === db.poll.counts.join();
}

async function everyPhoneAgrees(what) {
  const db = await databaseCounts();
  await until(() => phones.every((p) => agrees(p, db)), what, 30_000);
  return db;
}

const spread = (n, seconds, each) =>
  Promise.all(
    Array.from({ length: n }, (_, i) =>
      new Promise((r) => setTimeout(r, (i * seconds * 1000) / n)).then(() => each(i)),
    ),
  );

before(async () => {
  server = await ownServerOnFreshDatabase({ args: ['--hosted-quotas', 'pro'] });
  teacher = clientFrom(server.url, '127.0.1.1');
  assert.equal((await teacher.auth.signInAnonymously()).error, null);
  ({ data: session } = await teacher.rpc('create_session', { p_title: 'Lecture hall' }));
  // Ten addresses of thirty phones each: the whole class signs in within the platform's burst.
  for (let i = 0; i < CLASS_SIZE; i++) {
    const address = `127.0.2.${10 + Math.floor(i / PER_ADDRESS)}`;
    const sb = phoneAt(address);
    const { error } = await sb.auth.signInAnonymously();
    assert.equal(error, null, `phone ${i} signs in`);
    const joined = await sb.rpc('join_session', { p_code: session.code });
    assert.equal(joined.error, null, `phone ${i} joins`);
    phones.push({ sb, address });
  }
  for (let i = 0; i < QUESTIONS; i++) {
    const { data, error } = await phones[i].sb.rpc('ask_question', {
      p_session_id: session.id,
      p_body: `Question number ${i + 1}?`,
    });
    assert.equal(error, null);
    questions.push(data);
  }
  for (const phone of phones) {
    const live = follow(phone.sb, session.id);
    phone.seen = live.seen;
    phone.subscribed = live.subscribed;
  }
  await Promise.all(phones.map((p) => p.subscribed));
});

after(async () => {
  await Promise.all(phones.map((p) => p.sb.removeAllChannels().catch(() => {})));
  await teacher?.removeAllChannels().catch(() => {});
  await server?.stop();
});

describe('a class of 300 on a Pro project', () => {
  test('a poll answered by everyone in 10 s: every phone stays connected and ends with the tallies', async () => {
    ({ data: poll } = await teacher.rpc('create_poll', {
      p_session_id: session.id,
      p_question: 'Left or right?',
      p_options: ['Left', 'Right'],
    }));
    const answers = await spread(CLASS_SIZE, 10, (i) =>
      phones[i].sb.rpc('vote_poll', { p_poll_id: poll.id, p_option: i % 3 === 0 ? 0 : 1 }),
    );
    assert.deepEqual(
      answers.filter((a) => a.error).map((a) => a.error.message),
      [],
    );
    const db = await everyPhoneAgrees('every phone to hold the tallies');
    assert.deepEqual(db.poll, { counts: [100, 200], total: 300 });
    assert.deepEqual(
      phones.filter((p) => p.seen.errors > 0).map((p) => p.seen.statuses),
      [],
      'no channel was dropped',
    );
  });

  test('20 votes a second on questions: every phone stays connected and ends with the counts', async () => {
    // 240 votes in 12 s, each phone on a question it has not voted for.
    const votes = await spread(240, 12, (i) =>
      phones[(i * 7) % CLASS_SIZE].sb.rpc('vote_question', { p_question_id: questions[i % QUESTIONS].id }),
    );
    assert.deepEqual(
      votes.filter((v) => v.error).map((v) => v.error.message),
      [],
    );
    const db = await everyPhoneAgrees('every phone to hold the vote counts');
    assert.equal(
      Object.values(db.votes).reduce((a, b) => a + b, 0),
      240,
    );
    assert.deepEqual(
      phones.filter((p) => p.seen.errors > 0).map((p) => p.seen.statuses),
      [],
      'no channel was dropped',
    );
  });

  test('past the messages quota the class is dropped with the platform reason and rejoins by itself', async () => {
    const reasons = [];
    const watcher = phones[0].sb.getChannels()[0];
    watcher.on('system', {}, (m) => m?.status === 'error' && reasons.push(m.message));
    const before = phones.map((p) => p.seen.subscribed);
    // Ten broadcasts to 300 clients at once: 3,010 messages, more than five seconds of Pro's 500.
    await server.db.query(
      `select realtime.send(jsonb_build_object('probe', n), 'probe', $1, true) from generate_series(1, 10) n`,
      [`session:${session.id}`],
    );
    await until(() => reasons.length > 0, 'the platform reason');
    assert.match(reasons[0], /^tenant_events/);
    await until(() => phones.every((p, i) => p.seen.subscribed > before[i]), 'every phone to rejoin', 30_000);
    // Rejoined: the next counts reach everybody.
    await phones[299].sb.rpc('vote_question', { p_question_id: questions[0].id });
    await everyPhoneAgrees('counts after the rejoin');
  });
});

describe('sign-ins behind one address', () => {
  test('the 31st anonymous sign-in from one address is refused with the platform code; a stored session needs none', async () => {
    const address = '127.0.3.1';
    const storages = [];
    for (let i = 0; i < PER_ADDRESS; i++) {
      const storage = memoryStorage();
      const { error } = await phoneAt(address, storage).auth.signInAnonymously();
      assert.equal(error, null, `sign-in ${i + 1}`);
      storages.push(storage);
    }
    const refused = await phoneAt(address).auth.signInAnonymously();
    assert.equal(refused.error?.status, 429);
    assert.equal(refused.error?.code, 'over_request_rate_limit');

    // A returning phone on the same address: its stored session joins a new class without signing in.
    const { data: next } = await teacher.rpc('create_session', { p_title: 'Next lesson' });
    const returning = phoneAt(address, storages[0]);
    const { data: stored } = await returning.auth.getSession();
    assert.ok(stored.session, 'the session was kept in the phone storage');
    assert.equal((await returning.auth.getUser()).error, null);
    const joined = await returning.rpc('join_session', { p_code: next.code });
    assert.equal(joined.error, null);
    assert.equal(joined.data.session_id, next.id);
  });
});

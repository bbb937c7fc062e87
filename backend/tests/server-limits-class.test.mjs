// Limits per class, per student and per address kept in the database, through
// the real server: one device with many accounts cannot fill a class, flood it
// with reactions or send report e-mails without end, and question text that
// shows nothing or turns the text around it is refused.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { callFrom, ownServerOnFreshDatabase, studentAt } from './address-support.mjs';

let server;

before(async () => {
  server = await ownServerOnFreshDatabase({ args: ['--signup-burst', '100'] });
});
after(() => server?.stop());

const setLimit = (name, value) =>
  server.db.query('update private.limits set value = $2 where name = $1', [name, value]);

async function openClass(address = '127.0.0.9') {
  const teacher = await studentAt(server.url, address);
  const { data, error } = await teacher.sb.rpc('create_session', { p_title: 'Limits' });
  assert.equal(error, null);
  return { teacher, session: data };
}

async function joinedStudent(address, session) {
  const s = await studentAt(server.url, address);
  const { error } = await s.sb.rpc('join_session', { p_code: session.code });
  if (error) throw Object.assign(new Error(error.message), { code: error.message });
  return s;
}

const ask = (s, session, body) => s.sb.rpc('ask_question', { p_session_id: session.id, p_body: body });

test('one address brings only so many new students into a class a minute', async () => {
  await setLimit('joins_per_minute_per_address', 4);
  const { session } = await openClass();
  const first = [];
  for (let i = 0; i < 4; i++) first.push(await joinedStudent('127.0.0.2', session));
  await assert.rejects(joinedStudent('127.0.0.2', session), { code: 'RATE_LIMITED' });
  // Someone already in the class may come back; a student elsewhere joins.
  assert.equal((await first[0].sb.rpc('join_session', { p_code: session.code })).error, null);
  await joinedStudent('127.0.0.3', session);
  await setLimit('joins_per_minute_per_address', 600);
});

test('one address cannot fill a class with questions; students elsewhere still ask', async () => {
  await setLimit('questions_per_minute_per_address', 6);
  await setLimit('questions_per_address_per_session', 8);
  const { session } = await openClass();
  const device = await Promise.all([1, 2, 3].map(() => joinedStudent('127.0.0.4', session)));
  const genuine = await joinedStudent('127.0.0.5', session);
  // Six a minute from the address, whichever account asks.
  for (let i = 0; i < 6; i++) assert.equal((await ask(device[i % 3], session, `Burst question ${i}?`)).error, null);
  assert.equal((await ask(device[0], session, 'One more from the device?')).error?.message, 'SESSION_BUSY');
  assert.equal((await ask(genuine, session, 'A genuine question?')).error, null);
  // Over the class's life the address holds at most its share.
  await setLimit('questions_per_minute_per_address', 100);
  for (let i = 6; i < 8; i++) assert.equal((await ask(device[i % 3], session, `Later question ${i}?`)).error, null);
  assert.equal((await ask(device[2], session, 'Past the share?')).error?.message, 'SESSION_FULL');
  assert.equal((await ask(genuine, session, 'Still room for me?')).error, null);
});

test('reactions are limited per student and reach the class coalesced to the newest counts', async () => {
  await setLimit('reactions_per_window', 4);
  await setLimit('counts_broadcast_ms', 1500);
  const { teacher, session } = await openClass();
  const a = await joinedStudent('127.0.0.6', session);
  const b = await joinedStudent('127.0.0.7', session);
  const q = (await ask(b, session, 'React to this question?')).data;
  const received = [];
  const channel = teacher.sb.channel(`session:${session.id}`, { config: { private: true } });
  channel.on('broadcast', { event: 'counts_changed' }, (m) => {
    const counts = m.payload.reactions?.[q.id];
    if (counts) received.push(counts);
  });
  await teacher.sb.realtime.setAuth();
  await new Promise((resolve, reject) =>
    channel.subscribe((status) => (status === 'SUBSCRIBED' ? resolve() : status !== 'CLOSED' || reject(status))),
  );
  const react = (s, reaction) => s.sb.rpc('react_to_question', { p_question_id: q.id, p_reaction: reaction });
  for (const reaction of ['like', 'love', 'like', 'wow']) assert.equal((await react(a, reaction)).error, null);
  assert.equal((await react(a, 'think')).error?.message, 'RATE_LIMITED');
  assert.equal((await react(b, 'think')).error, null, 'another student is not held back');
  const final = { love: 1, wow: 1, think: 1 };
  const end = Date.now() + 10000;
  while (JSON.stringify(received.at(-1)) !== JSON.stringify(final) && Date.now() < end) {
    await new Promise((r) => setTimeout(r, 50));
  }
  // A batch at most every 1.5 s: the first change, then the newest counts of all the rest.
  assert.deepEqual(received.at(-1), final);
  assert.ok(received.length <= 2, `coalesced into at most two batches: ${JSON.stringify(received)}`);
  await teacher.sb.removeAllChannels();
  await setLimit('counts_broadcast_ms', 1000);
});

test('question text that shows nothing, or turns the text around it, is refused', async () => {
  const { session } = await openClass();
  const s = await joinedStudent('127.0.0.8', session);
  await setLimit('questions_per_minute_per_address', 100);
  const cases = [
    ['zero-width spaces only', '\u200b\u200b\u200b\u200b', 'QUESTION_TOO_SHORT'],
    ['no-break and ideographic spaces', '\u00a0\u3000\u00a0\u2007', 'QUESTION_TOO_SHORT'],
    ['two letters hidden among joiners', 'a\u200d\u200d\u2060b', 'QUESTION_TOO_SHORT'],
    ['a right-to-left override', '\u202eWhy is this reversed?', 'QUESTION_INVALID_CHARACTERS'],
    ['an isolate', 'Left \u2067right\u2069 text?', 'QUESTION_INVALID_CHARACTERS'],
    ['an embedding', 'Is \u202bthis embedded\u202c?', 'QUESTION_INVALID_CHARACTERS'],
    ['Hebrew with a right-to-left mark', 'מה זה\u200f?', null],
    ['a question with a zero-width space at the end', 'What is light?\u200b', null],
  ];
  for (const [name, body, code] of cases) {
    const r = await ask(s, session, body);
    assert.equal(r.error?.message ?? null, code, name);
  }
  const stored = await server.db.query('select body from public.questions where session_id = $1 order by created_at', [
    session.id,
  ]);
  assert.deepEqual(
    stored.rows.map((r) => r.body),
    ['מה זה\u200f?', 'What is light?'],
  );
  for (const body of [['What', 'is', 'this?'], { text: 'What is this?' }, 12345, true]) {
    const r = await callFrom(server.url, '127.0.0.8', '/rest/v1/rpc/ask_question', {
      body: { p_session_id: session.id, p_body: body },
      token: s.token,
    });
    assert.equal(r.status, 400, JSON.stringify(body));
    assert.equal(r.json.message, 'INVALID_ARGUMENT');
  }
});

test('report e-mails are limited per address as well as per account, and a restart keeps the count', async () => {
  await setLimit('report_sends_per_address', 2);
  const send = async (address) => {
    const { teacher, session } = await openClass(address);
    return callFrom(server.url, address, '/api/send-report', {
      body: { sessionId: session.id, to: 'head@school.example.org', timeZone: 'UTC' },
      token: teacher.token,
    });
  };
  // Fresh accounts on one address share its count.
  assert.equal((await send('127.0.0.10')).status, 200);
  assert.equal((await send('127.0.0.10')).status, 200);
  const refused = await send('127.0.0.10');
  assert.equal(refused.status, 429);
  assert.deepEqual(refused.json, { error: 'rate_limited' });
  assert.ok(Number(refused.headers.get('retry-after')) > 0);
  assert.equal((await send('127.0.0.11')).status, 200, 'another address sends');
  await server.restart();
  assert.equal((await send('127.0.0.10')).status, 429, 'still counted after a restart');
});

// A question sent again with the request id of a first try whose answer was
// lost is stored once: the repeat returns the question the first try made.
// Callers that send no id (older pages) keep the old behaviour. The lost answer
// is made real here: a proxy in front of the server passes the request on and
// cuts the connection before the answer comes back.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { createClient } from '@supabase/supabase-js';
import ws from 'ws';
import { API, KEY, database, memoryStorage, signedIn, uuid } from './server-support.mjs';

let db;
let teacher;
let session;
let kid;
let lossy;

// Forwards each connection to the server; the first byte of an answer closes it instead.
function answerLosingProxy(target) {
  const { hostname, port } = new URL(target);
  const server = net.createServer((phone) => {
    const upstream = net.connect(Number(port), hostname);
    phone.pipe(upstream);
    upstream.once('data', () => {
      phone.destroy();
      upstream.destroy();
    });
    phone.on('error', () => upstream.destroy());
    upstream.on('error', () => phone.destroy());
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}` })),
  );
}

/** The same signed-in phone seen through another address: its saved session, another road to the server. */
function samePhoneThrough(url, storage) {
  return createClient(url, KEY, {
    auth: { persistSession: true, autoRefreshToken: false, storage, storageKey: 'quillora-prototypes' },
    realtime: { transport: ws },
  });
}

async function rowsWithBody(body) {
  const { rows } = await db.query('select id::text from public.questions where session_id = $1 and body = $2', [
    session.id,
    body,
  ]);
  return rows.map((r) => r.id);
}

before(async () => {
  db = await database();
  teacher = await signedIn();
  ({ data: session } = await teacher.sb.rpc('create_session', { p_title: 'Asked once' }));
  const storage = memoryStorage();
  const sb = createClient(API, KEY, {
    auth: { persistSession: true, autoRefreshToken: false, storage, storageKey: 'quillora-prototypes' },
    realtime: { transport: ws },
  });
  assert.equal((await sb.auth.signInAnonymously()).error, null);
  assert.equal((await sb.rpc('join_session', { p_code: session.code })).error, null);
  kid = { sb, storage };
  lossy = await answerLosingProxy(API);
});

after(async () => {
  lossy?.server.close();
  await db?.end();
});

const ask = (sb, body, requestId) =>
  sb.rpc('ask_question', {
    p_session_id: session.id,
    p_body: body,
    ...(requestId === undefined ? {} : { p_request_id: requestId }),
  });

describe('a question asked again with its request id', () => {
  test('one row: the repeat answers with the question the first try made', async () => {
    const id = uuid();
    const first = await ask(kid.sb, 'Is a virus alive?', id);
    assert.equal(first.error, null);
    const again = await ask(kid.sb, 'Is a virus alive?', id);
    assert.equal(again.error, null);
    assert.equal(again.data.id, first.data.id);
    assert.deepEqual(await rowsWithBody('Is a virus alive?'), [first.data.id]);
  });

  test('repeats that arrive together make one row and all get it', async () => {
    const id = uuid();
    const answers = await Promise.all(Array.from({ length: 5 }, () => ask(kid.sb, 'Why do magnets attract?', id)));
    assert.deepEqual(
      answers.map((a) => a.error),
      [null, null, null, null, null],
    );
    const rows = await rowsWithBody('Why do magnets attract?');
    assert.equal(rows.length, 1);
    assert.deepEqual(new Set(answers.map((a) => a.data.id)), new Set(rows));
  });

  test('an answer lost on the way: the question is stored, and the retry gets it instead of a duplicate', async () => {
    const id = uuid();
    const body = 'What did the first try do?';
    const cut = await ask(samePhoneThrough(lossy.url, kid.storage), body, id);
    assert.match(cut.error?.message ?? '', /fetch/i, 'the phone saw no answer');
    const stored = await rowsWithBody(body);
    assert.equal(stored.length, 1, 'the first try reached the server');
    const retry = await ask(kid.sb, body, id);
    assert.equal(retry.error, null);
    assert.equal(retry.data.id, stored[0]);
    assert.deepEqual(await rowsWithBody(body), stored);
  });

  test('another id is another question; a refused first try leaves nothing to find', async () => {
    const other = await signedIn();
    await other.sb.rpc('join_session', { p_code: session.code });
    const id = uuid();
    // the same id from another student is that student's own request
    assert.equal((await ask(kid.sb, 'Whose request is this?', id)).error, null);
    const theirs = await ask(other.sb, 'Whose request is this?', id);
    assert.equal(theirs.error?.message, 'DUPLICATE_QUESTION');
    const short = uuid();
    assert.equal((await ask(kid.sb, 'ab', short)).error?.message, 'QUESTION_TOO_SHORT');
    const fixed = await ask(kid.sb, 'A longer question now?', short);
    assert.equal(fixed.error, null);
    assert.deepEqual(await rowsWithBody('A longer question now?'), [fixed.data.id]);
  });

  test('a page that sends no id is served as before: the same text twice is a duplicate', async () => {
    // another phone: one student may ask only a few questions a minute
    const old = await signedIn();
    await old.sb.rpc('join_session', { p_code: session.code });
    const first = await ask(old.sb, 'Old page question?');
    assert.equal(first.error, null);
    const again = await ask(old.sb, 'Old page question?');
    assert.equal(again.error?.message, 'DUPLICATE_QUESTION');
    assert.deepEqual(await rowsWithBody('Old page question?'), [first.data.id]);
  });
});

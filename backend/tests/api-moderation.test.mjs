// Moderation through the real client library and the local backend's
// sockets: a question under review never reaches another student's socket,
// in any frame, until the teacher shows it; a hidden one goes without its
// text; a paused student is refused.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  apiConfig,
  apiUnavailable,
  call,
  closeClient,
  joinRefused,
  listen,
  memoryStorage,
  rejectsWithCode,
  signedInClient,
} from './helpers.mjs';

const skip = await apiUnavailable();

/** A signed-in client whose socket keeps every frame it receives, as text. */
async function recordedClient() {
  const { createClient } = await import('@supabase/supabase-js');
  const { default: WebSocket } = await import('ws');
  const frames = [];
  class RecordingSocket extends WebSocket {
    constructor(...args) {
      super(...args);
      this.on('message', (data) => frames.push(data.toString()));
    }
  }
  const { url, key } = apiConfig();
  const client = createClient(url, key, {
    auth: { storage: memoryStorage(), persistSession: true, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: RecordingSocket },
  });
  const { error } = await client.auth.signInAnonymously();
  if (error) throw error;
  return { client, frames };
}

describe('moderation through the client library', { skip: skip ?? false }, () => {
  const clients = [];
  let teacher, asker, other, session;

  before(async () => {
    teacher = (await signedInClient()).client;
    asker = await recordedClient();
    other = await recordedClient();
    clients.push(teacher, asker.client, other.client);
    session = await call(teacher, 'create_session', { p_title: 'Moderated' });
    await call(teacher, 'set_session_moderation', { p_session_id: session.id, p_review: true });
    for (const s of [asker, other]) await call(s.client, 'join_session', { p_code: session.code });
  });
  after(async () => {
    for (const c of clients) await closeClient(c);
  });

  test("a pending question's text is in no frame of another student's socket until it is shown", async () => {
    const secret = `Pending text ${session.id.slice(0, 8)}?`;
    const review = await listen(teacher, `moderation:${session.id}`, ['question_upserted']);
    const seen = await listen(other.client, `session:${session.id}`, ['question_upserted']);
    const mine = await listen(asker.client, `session:${session.id}`, ['question_upserted']);
    assert.equal(await joinRefused(other.client, `moderation:${session.id}`), true);

    const pending = await call(asker.client, 'ask_question', { p_session_id: session.id, p_body: secret });
    assert.equal(pending.status, 'pending');
    assert.equal((await review.next('question_upserted', (q) => q.id === pending.id)).body, secret);
    // A question shown afterwards arrives after anything sent before it.
    await call(teacher, 'set_session_moderation', { p_session_id: session.id, p_review: false });
    const later = await call(asker.client, 'ask_question', { p_session_id: session.id, p_body: 'A visible one?' });
    await seen.next('question_upserted', (q) => q.id === later.id);
    await mine.next('question_upserted', (q) => q.id === later.id);
    assert.ok(other.frames.length > 0);
    assert.deepEqual(
      other.frames.filter((f) => f.includes(secret)),
      [],
    );
    assert.deepEqual(
      asker.frames.filter((f) => f.includes(secret)),
      [],
    );

    const read = (c) => c.from('questions').select('id, body, status').eq('session_id', session.id);
    assert.deepEqual(
      (await read(other.client)).data.map((q) => q.body),
      ['A visible one?'],
    );
    assert.deepEqual(
      (await read(asker.client)).data.find((q) => q.id === pending.id),
      { id: pending.id, body: secret, status: 'pending' },
    );

    await call(teacher, 'show_question', { p_question_id: pending.id });
    assert.equal((await seen.next('question_upserted', (q) => q.id === pending.id)).body, secret);

    await call(teacher, 'set_question_status', { p_question_id: later.id, p_status: 'hidden' });
    const gone = await seen.next('question_upserted', (q) => q.id === later.id && q.status === 'hidden');
    assert.equal(gone.body, undefined);
    for (const s of [review, seen, mine]) await s.close();
  });

  test('a paused student is refused with the code, and a second phone cannot take the remote', async () => {
    const q = await call(asker.client, 'ask_question', { p_session_id: session.id, p_body: 'Pause me?' });
    const pause = await call(teacher, 'pause_student', { p_question_id: q.id });
    await rejectsWithCode(
      call(asker.client, 'ask_question', { p_session_id: session.id, p_body: 'Still here?' }),
      'STUDENT_PAUSED',
    );
    await call(teacher, 'resume_student', { p_pause_id: pause.id });
    await call(asker.client, 'ask_question', { p_session_id: session.id, p_body: 'Back again?' });

    const token = await call(teacher, 'create_remote_token', { p_session_id: session.id });
    await call(asker.client, 'claim_remote', { p_token: token });
    await rejectsWithCode(call(other.client, 'claim_remote', { p_token: token }), 'REMOTE_CLAIMED');
  });
});

// Counts reach a class in batches: sources mark what changed, a scheduled
// flush sends each class at most one counts_changed per interval, and the
// class's owner hears every change at once on the owner-only channel.
import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import { asUser, messageMark, messagesSince, openClass, rpc, useFreshDatabase } from './helpers.mjs';

const pool = useFreshDatabase();

const flush = async () => (await pool.query('select private.flush_counts() as n')).rows[0].n;
// As if the class's last message went out a while ago.
const intervalOver = (sessionId) =>
  pool.query("update private.count_sends set sent_at = sent_at - interval '1 minute' where session_id = $1", [
    sessionId,
  ]);
const setLimit = (name, value) => pool.query('update private.limits set value = $2 where name = $1', [name, value]);
const on = (messages, topic) =>
  messages.filter((m) => m.topic === topic).map(({ event, payload }) => ({ event, payload }));
const withoutId = ({ id: _id, ...rest }) => rest;

async function busyClass() {
  const { teacher, session, students } = await openClass(pool, { title: 'Counting', students: 3 });
  const [a, b, c] = students;
  const q = await rpc(pool, a, 'ask_question', { p_session_id: session.id, p_body: 'Count me?' });
  const poll = await rpc(pool, teacher, 'create_poll', {
    p_session_id: session.id,
    p_question: 'Which one?',
    p_options: ['Left', 'Right'],
  });
  await intervalOver(session.id);
  await flush(); // nothing of the setup waits in the batch
  await intervalOver(session.id);
  return { teacher, session, q, poll, students: [a, b, c] };
}

describe('batched counts', () => {
  beforeEach(async () => {
    await setLimit('counts_broadcast_ms', 1000);
    await setLimit('owner_counts_now', 1);
  });

  test('votes, reactions and poll answers go to the class as one batch, the owner hears each at once', async () => {
    const { session, q, poll, students } = await busyClass();
    const [a, b, c] = students;
    const mark = await messageMark(pool);
    await rpc(pool, b, 'vote_question', { p_question_id: q.id });
    await rpc(pool, c, 'vote_question', { p_question_id: q.id });
    await rpc(pool, a, 'react_to_question', { p_question_id: q.id, p_reaction: 'wow' });
    await rpc(pool, a, 'vote_poll', { p_poll_id: poll.id, p_option: 1 });
    await rpc(pool, b, 'vote_poll', { p_poll_id: poll.id, p_option: 1 });
    const before = await messagesSince(pool, mark);
    assert.deepEqual(on(before, `session:${session.id}`), [], 'the class hears nothing before the flush');
    assert.deepEqual(
      on(before, `moderation:${session.id}`).map((m) => ({ event: m.event, payload: withoutId(m.payload) })),
      [
        { event: 'counts_changed', payload: { votes: { [q.id]: 1 } } },
        { event: 'counts_changed', payload: { votes: { [q.id]: 2 } } },
        { event: 'counts_changed', payload: { reactions: { [q.id]: { wow: 1 } } } },
        { event: 'counts_changed', payload: { poll: { [poll.id]: { counts: [0, 1], kind: 'single', total: 1 } } } },
        { event: 'counts_changed', payload: { poll: { [poll.id]: { counts: [0, 2], kind: 'single', total: 2 } } } },
      ],
    );

    const flushMark = await messageMark(pool);
    assert.equal(await flush(), 1);
    const batch = on(await messagesSince(pool, flushMark), `session:${session.id}`);
    assert.equal(batch.length, 1);
    assert.equal(batch[0].event, 'counts_changed');
    assert.deepEqual(withoutId(batch[0].payload), {
      votes: { [q.id]: 2 },
      reactions: { [q.id]: { wow: 1 } },
      poll: { [poll.id]: { counts: [0, 2], kind: 'single', total: 2 } },
    });
    assert.equal(await flush(), 0, 'nothing changed since: nothing to send');
  });

  test('a class hears at most one batch per interval; what changes meanwhile follows in the next', async () => {
    const { session, q, students } = await busyClass();
    await rpc(pool, students[0], 'vote_question', { p_question_id: q.id });
    assert.equal(await flush(), 1);
    await rpc(pool, students[1], 'vote_question', { p_question_id: q.id });
    assert.equal(await flush(), 0, 'its interval is not over');
    // Another class is not held up by this one's interval.
    const other = await busyClass();
    await rpc(pool, other.students[0], 'vote_question', { p_question_id: other.q.id });
    assert.equal(await flush(), 1);
    await intervalOver(session.id);
    const mark = await messageMark(pool);
    assert.equal(await flush(), 1);
    const [batch] = on(await messagesSince(pool, mark), `session:${session.id}`);
    assert.deepEqual(withoutId(batch.payload), { votes: { [q.id]: 2 } });
  });

  test('text sent to the class holds its next batch back for the interval', async () => {
    const { session, q, students } = await busyClass();
    await rpc(pool, students[0], 'vote_question', { p_question_id: q.id });
    await rpc(pool, students[1], 'ask_question', { p_session_id: session.id, p_body: 'Just asked?' });
    assert.equal(await flush(), 0, 'the question just went to the class');
    await intervalOver(session.id);
    assert.equal(await flush(), 1);
  });

  test('a question gone from the class leaves the batch; its status change travels at once as before', async () => {
    const { teacher, session, q, students } = await busyClass();
    await rpc(pool, students[1], 'vote_question', { p_question_id: q.id });
    const mark = await messageMark(pool);
    await asUser(pool, teacher, "update public.questions set status = 'hidden' where id = $1", [q.id]);
    await intervalOver(session.id);
    assert.equal(await flush(), 0, 'the only change is of a hidden question');
    const heard = on(await messagesSince(pool, mark), `session:${session.id}`);
    assert.deepEqual(
      heard.map((m) => [m.event, m.payload.status]),
      [['question_upserted', 'hidden']],
    );
  });

  test('owner_counts_now = 2 leaves the owner to the batch', async () => {
    await setLimit('owner_counts_now', 2);
    const { session, q, students } = await busyClass();
    const mark = await messageMark(pool);
    await rpc(pool, students[1], 'vote_question', { p_question_id: q.id });
    assert.deepEqual(on(await messagesSince(pool, mark), `moderation:${session.id}`), []);
    assert.equal(await flush(), 1);
  });

  test('a new kind of count joins the batch with one registry row and one call', async () => {
    const { session, poll } = await busyClass();
    await pool.query(`create function private.test_poll_words(p uuid) returns jsonb language sql stable
      as $$ select jsonb_build_object('words', 3) $$`);
    await pool.query("insert into private.count_kinds values ('test_words', 'private.test_poll_words(uuid)')");
    try {
      await pool.query("select private.mark_counts($1, 'test_words', $2)", [session.id, poll.id]);
      await intervalOver(session.id);
      const mark = await messageMark(pool);
      assert.equal(await flush(), 1);
      const [batch] = on(await messagesSince(pool, mark), `session:${session.id}`);
      assert.deepEqual(withoutId(batch.payload), { test_words: { [poll.id]: { words: 3 } } });
    } finally {
      await pool.query("delete from private.count_kinds where kind = 'test_words'");
      await pool.query('drop function private.test_poll_words(uuid)');
    }
  });

  test('a vote that commits while the flush takes its mark is in the batch or the next one', async () => {
    const { session, q, students } = await busyClass();
    await rpc(pool, students[0], 'vote_question', { p_question_id: q.id });
    // A second vote holds its mark uncommitted while the flush runs.
    const voter = await pool.connect();
    try {
      await voter.query('begin');
      await voter.query('set local role authenticated');
      await voter.query("select set_config('request.jwt.claims', $1, true)", [
        JSON.stringify({ sub: students[1], role: 'authenticated' }),
      ]);
      await voter.query('select public.vote_question($1)', [q.id]);
      await intervalOver(session.id);
      const mark = await messageMark(pool);
      const flushing = flush();
      await new Promise((r) => setTimeout(r, 200));
      await voter.query('commit');
      assert.equal(await flushing, 1);
      const batches = on(await messagesSince(pool, mark), `session:${session.id}`);
      assert.deepEqual(
        batches.map((b) => b.payload.votes[q.id]),
        [2],
        'the flush waited for the vote and sent the count it left',
      );
    } finally {
      voter.release();
    }
  });
});

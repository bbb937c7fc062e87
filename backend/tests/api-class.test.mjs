// Classes, questions, polls, reactions and the phone remote through the real
// client library against the local backend and its PostgreSQL: the teacher's
// queries, a whole student flow seen on the teacher's channels, and what a
// second user is refused.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import pg from 'pg';
import {
  apiUnavailable,
  call,
  closeClient,
  joinRefused,
  listen,
  pgConfig,
  rejectsWithCode,
  signedInClient,
} from './helpers.mjs';

const skip = await apiUnavailable();
const QUESTION_COLUMNS = 'id, session_id, body, status, votes_count, created_at, answered_at';
const ISO = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$/;

describe('classes through the client library', { skip: skip ?? false }, () => {
  const clients = [];
  let admin;

  async function user() {
    const u = await signedInClient();
    clients.push(u.client);
    return u;
  }

  before(async () => {
    admin = new pg.Client(pgConfig());
    await admin.connect();
  });
  after(async () => {
    for (const c of clients) await closeClient(c);
    await admin?.end();
  });

  test('create_session returns the class; the restore query finds the newest running one', async () => {
    const { client: teacher, userId } = await user();
    const older = await call(teacher, 'create_session', { p_title: null });
    const expired = await call(teacher, 'create_session', { p_title: 'Expired' });
    const ended = await call(teacher, 'create_session', { p_title: 'Ended' });
    assert.equal(older.status, 'active');
    assert.equal(older.owner_id, userId);
    assert.match(older.code, /^[ABCDEFGHJKMNPQRSTUVWXYZ23456789]{6}$/);
    for (const key of ['created_at', 'expires_at']) assert.match(older[key], ISO);
    await admin.query("update public.sessions set expires_at = now() - interval '1 minute' where id = $1", [
      expired.id,
    ]);
    await call(teacher, 'end_session', { p_session_id: ended.id });

    const { data, error } = await teacher
      .from('sessions')
      .select('*')
      .eq('status', 'active')
      .gt('expires_at', new Date().toISOString())
      .order('created_at', { ascending: false })
      .limit(1);
    assert.equal(error, null);
    assert.equal(data.length, 1);
    const [row] = data;
    assert.deepEqual({ ...row, created_at: 0, expires_at: 0 }, { ...older, created_at: 0, expires_at: 0 });
    assert.equal(Date.parse(row.created_at), Date.parse(older.created_at));
    assert.equal(Date.parse(row.expires_at), Date.parse(older.expires_at));
  });

  test("past classes: the closed ones, newest first, then their questions' counts", async () => {
    const { client: teacher } = await user();
    const { client: kid } = await user();
    const first = await call(teacher, 'create_session', {});
    const second = await call(teacher, 'create_session', {});
    await call(kid, 'join_session', { p_code: first.code });
    const q = await call(kid, 'ask_question', { p_session_id: first.id, p_body: 'Will this count?' });
    await call(kid, 'vote_question', { p_question_id: q.id });
    await call(teacher, 'end_session', { p_session_id: first.id });
    await call(teacher, 'end_session', { p_session_id: second.id });
    const running = await call(teacher, 'create_session', {});

    const past = await teacher
      .from('sessions')
      .select('*')
      .eq('status', 'closed')
      .order('created_at', { ascending: false })
      .limit(100);
    assert.equal(past.error, null);
    assert.deepEqual(
      past.data.map((s) => s.id),
      [second.id, first.id],
    );
    assert.ok(past.data.every((s) => ISO.test(s.closed_at)));
    assert.ok(!past.data.some((s) => s.id === running.id));
    const counts = await teacher
      .from('questions')
      .select('session_id, status, votes_count')
      .in(
        'session_id',
        past.data.map((s) => s.id),
      );
    assert.equal(counts.error, null);
    assert.deepEqual(counts.data, [{ session_id: first.id, status: 'active', votes_count: 1 }]);
  });

  test('a status update changes only the status; answered_at follows', async () => {
    const { client: teacher } = await user();
    const { client: kid } = await user();
    const session = await call(teacher, 'create_session', {});
    await call(kid, 'join_session', { p_code: session.code });
    const q = await call(kid, 'ask_question', { p_session_id: session.id, p_body: 'Mark me answered' });

    const upd = await teacher.from('questions').update({ status: 'answered' }).eq('id', q.id);
    assert.equal(upd.error, null);
    const read = async () =>
      (await teacher.from('questions').select(QUESTION_COLUMNS).eq('session_id', session.id)).data;
    let [row] = await read();
    assert.equal(row.status, 'answered');
    assert.match(row.answered_at, ISO);

    const body = await teacher.from('questions').update({ body: 'changed' }).eq('id', q.id);
    assert.notEqual(body.error, null, 'the text cannot be changed');
    await teacher.from('questions').update({ status: 'active' }).eq('id', q.id);
    [row] = await read();
    assert.deepEqual(
      { status: row.status, answered_at: row.answered_at, body: row.body },
      {
        status: 'active',
        answered_at: null,
        body: 'Mark me answered',
      },
    );
  });

  test('a second user cannot read, update or end the class, nor join its channels', async () => {
    const { client: teacher } = await user();
    const { client: kid } = await user();
    const { client: stranger } = await user();
    const session = await call(teacher, 'create_session', { p_title: 'Private' });
    await call(kid, 'join_session', { p_code: session.code });
    const q = await call(kid, 'ask_question', { p_session_id: session.id, p_body: 'Only for my class' });

    assert.deepEqual((await stranger.from('sessions').select('*').eq('id', session.id)).data, []);
    assert.deepEqual((await stranger.from('questions').select(QUESTION_COLUMNS).eq('session_id', session.id)).data, []);
    await stranger.from('questions').update({ status: 'hidden' }).eq('id', q.id);
    const [still] = (await teacher.from('questions').select(QUESTION_COLUMNS).eq('id', q.id)).data;
    assert.equal(still.status, 'active');
    await rejectsWithCode(call(stranger, 'end_session', { p_session_id: session.id }), 'FORBIDDEN');
    assert.equal(await joinRefused(stranger, `session:${session.id}`), true);
    assert.equal(await joinRefused(stranger, `remote:${session.id}`), true);
    assert.equal(await joinRefused(kid, `remote:${session.id}`), true, 'students never get the remote channel');
    const [mine] = (await teacher.from('sessions').select('*').eq('id', session.id)).data;
    assert.equal(mine.status, 'active');
  });

  test('a student flow reaches the teacher through both channels', async () => {
    const { client: teacher } = await user();
    const { client: kid } = await user();
    const { client: phone } = await user();
    const session = await call(teacher, 'create_session', { p_title: 'Live' });
    const live = await listen(teacher, `session:${session.id}`, [
      'question_upserted',
      'question_deleted',
      'session_closed',
      'poll_upserted',
      'counts_changed',
    ]);
    const remote = await listen(teacher, `remote:${session.id}`, ['remote_command']);

    const joined = await call(kid, 'join_session', {
      p_code: `${session.code.slice(0, 3).toLowerCase()}-${session.code.slice(3)}`,
    });
    assert.deepEqual(joined, { session_id: session.id, code: session.code, title: 'Live', status: 'active' });
    const kidLive = await listen(kid, `session:${session.id}`, [
      'question_upserted',
      'poll_upserted',
      'session_closed',
      'counts_changed',
    ]);

    const q = await call(kid, 'ask_question', { p_session_id: session.id, p_body: 'How do tides work?' });
    assert.deepEqual(await live.next('question_upserted', (p) => p.id === q.id), q);
    assert.deepEqual(await kidLive.next('question_upserted', (p) => p.id === q.id), q);

    assert.deepEqual(await call(kid, 'vote_question', { p_question_id: q.id }), { question_id: q.id, votes_count: 1 });
    // Counts reach the class in batches, never one message per vote.
    await kidLive.next('counts_changed', (p) => p.votes?.[q.id] === 1);

    const reacted = await call(kid, 'react_to_question', { p_question_id: q.id, p_reaction: 'think' });
    assert.deepEqual(reacted, { question_id: q.id, reactions: { think: 1 } });
    const batch = await kidLive.next('counts_changed', (p) => p.reactions?.[q.id] !== undefined);
    assert.deepEqual(batch.reactions[q.id], reacted.reactions);
    assert.deepEqual(await call(teacher, 'get_question_reactions', { p_session_id: session.id }), {
      reactions: { [q.id]: { think: 1 } },
    });

    const poll = await call(teacher, 'create_poll', {
      p_session_id: session.id,
      p_question: 'Clear so far?',
      p_options: ['Yes', 'Mostly', 'No'],
    });
    assert.deepEqual(await live.next('poll_upserted', (p) => p.id === poll.id), poll);
    assert.deepEqual(await kidLive.next('poll_upserted', (p) => p.id === poll.id), poll);
    const kidView = await call(kid, 'get_session_poll', { p_session_id: session.id });
    assert.deepEqual(kidView, { poll: { ...poll, my_option: null } });
    const afterVote = await call(kid, 'vote_poll', { p_poll_id: poll.id, p_option: 1 });
    assert.deepEqual(afterVote, { ...poll, counts: [0, 1, 0], total: 1, my_option: 1 });
    const tallies = await kidLive.next('counts_changed', (p) => p.poll?.[poll.id]?.total === 1);
    assert.deepEqual(tallies.poll[poll.id].counts, [0, 1, 0]);
    const closed = await call(teacher, 'close_poll', { p_poll_id: poll.id });
    assert.equal(closed.status, 'closed');
    assert.deepEqual(await live.next('poll_upserted', (p) => p.status === 'closed'), closed);
    assert.deepEqual(await call(teacher, 'get_session_poll', { p_session_id: session.id }), { poll: closed });

    const token = await call(teacher, 'create_remote_token', { p_session_id: session.id });
    assert.match(token, /^[0-9a-f]{32}$/);
    for (const command of ['down', 'answer']) {
      assert.equal(await call(phone, 'send_remote_command', { p_token: token, p_command: command }), null);
      const { id: messageId, ...sent } = await remote.next('remote_command', (p) => p.command === command);
      assert.match(messageId, /^[0-9a-f-]{36}$/);
      assert.deepEqual(sent, { command });
    }

    const hide = await teacher.from('questions').update({ status: 'hidden' }).eq('id', q.id);
    assert.equal(hide.error, null);
    assert.deepEqual(await live.next('question_upserted', (p) => p.id === q.id && p.status === 'hidden'), {
      id: q.id,
      session_id: session.id,
      status: 'hidden',
      answered_at: null,
    });
    assert.deepEqual(await call(kid, 'my_votes', { p_session_id: session.id }), {
      votes: [],
      reactions: {},
      paused: false,
    });
    // No client may delete a question; an operator can, and the class hears of it.
    await admin.query('delete from public.questions where id = $1', [q.id]);
    assert.deepEqual(await live.next('question_deleted'), { id: q.id });

    await call(teacher, 'end_session', { p_session_id: session.id });
    const closedForTeacher = await live.next('session_closed');
    assert.deepEqual(Object.keys(closedForTeacher), ['id'], 'nothing but the message id');
    assert.deepEqual(await kidLive.next('session_closed'), closedForTeacher);
    await rejectsWithCode(call(phone, 'send_remote_command', { p_token: token, p_command: 'up' }), 'REMOTE_NOT_FOUND');
    assert.equal(remote.received.length, 2);
  });

  test('refusals arrive as the bare code', async () => {
    const { client: teacher } = await user();
    const { client: kid } = await user();
    const { client: stranger } = await user();
    const session = await call(teacher, 'create_session', {});
    await call(kid, 'join_session', { p_code: session.code });
    const q = await call(kid, 'ask_question', { p_session_id: session.id, p_body: 'First question here' });
    const poll = await call(teacher, 'create_poll', {
      p_session_id: session.id,
      p_question: 'Q?',
      p_options: ['a', 'b'],
    });
    const token = await call(teacher, 'create_remote_token', { p_session_id: session.id });
    const none = '00000000-0000-4000-8000-0000000000ff';
    const cases = [
      [teacher, 'create_session', { p_title: 't'.repeat(121) }, 'TITLE_TOO_LONG'],
      [teacher, 'end_session', { p_session_id: none }, 'SESSION_NOT_FOUND'],
      [stranger, 'end_session', { p_session_id: session.id }, 'FORBIDDEN'],
      [
        teacher,
        'create_poll',
        { p_session_id: session.id, p_question: ' ', p_options: ['a', 'b'] },
        'POLL_QUESTION_EMPTY',
      ],
      [
        teacher,
        'create_poll',
        { p_session_id: session.id, p_question: 'q'.repeat(201), p_options: ['a', 'b'] },
        'POLL_QUESTION_TOO_LONG',
      ],
      [
        teacher,
        'create_poll',
        { p_session_id: session.id, p_question: 'Q', p_options: ['a', 'b'.repeat(121)] },
        'POLL_OPTION_TOO_LONG',
      ],
      [teacher, 'create_poll', { p_session_id: session.id, p_question: 'Q', p_options: ['a'] }, 'POLL_OPTIONS_COUNT'],
      [
        teacher,
        'create_poll',
        { p_session_id: session.id, p_question: 'Q', p_options: ['A', 'a'] },
        'POLL_OPTIONS_DUPLICATE',
      ],
      [teacher, 'close_poll', { p_poll_id: none }, 'POLL_NOT_FOUND'],
      [stranger, 'close_poll', { p_poll_id: poll.id }, 'FORBIDDEN'],
      [stranger, 'get_session_poll', { p_session_id: session.id }, 'FORBIDDEN'],
      [teacher, 'get_question_reactions', { p_session_id: none }, 'SESSION_NOT_FOUND'],
      [stranger, 'create_remote_token', { p_session_id: session.id }, 'FORBIDDEN'],
      [kid, 'join_session', { p_code: 'ZZZ-ZZZ' }, 'SESSION_NOT_FOUND'],
      [stranger, 'ask_question', { p_session_id: session.id, p_body: 'Let me in' }, 'NOT_A_PARTICIPANT'],
      [kid, 'ask_question', { p_session_id: session.id, p_body: 'hi' }, 'QUESTION_TOO_SHORT'],
      [kid, 'ask_question', { p_session_id: session.id, p_body: 'x'.repeat(281) }, 'QUESTION_TOO_LONG'],
      [kid, 'ask_question', { p_session_id: session.id, p_body: 'FIRST QUESTION HERE' }, 'DUPLICATE_QUESTION'],
      [kid, 'vote_question', { p_question_id: none }, 'QUESTION_NOT_FOUND'],
      [stranger, 'vote_question', { p_question_id: q.id }, 'NOT_A_PARTICIPANT'],
      [kid, 'react_to_question', { p_question_id: q.id, p_reaction: 'clap' }, 'INVALID_REACTION'],
      [kid, 'vote_poll', { p_poll_id: poll.id, p_option: 5 }, 'INVALID_OPTION'],
      [kid, 'vote_poll', { p_poll_id: none, p_option: 0 }, 'POLL_NOT_FOUND'],
      [stranger, 'my_votes', { p_session_id: session.id }, 'NOT_A_PARTICIPANT'],
      [stranger, 'send_remote_command', { p_token: 'f'.repeat(32), p_command: 'up' }, 'REMOTE_NOT_FOUND'],
      [stranger, 'send_remote_command', { p_token: token, p_command: 'jump' }, 'INVALID_OPTION'],
    ];
    for (const [client, name, args, code] of cases) {
      await rejectsWithCode(call(client, name, args), code);
    }
    await call(kid, 'vote_question', { p_question_id: q.id });
    await rejectsWithCode(call(kid, 'vote_question', { p_question_id: q.id }), 'ALREADY_VOTED');
    await call(kid, 'vote_poll', { p_poll_id: poll.id, p_option: 0 });
    await rejectsWithCode(call(kid, 'vote_poll', { p_poll_id: poll.id, p_option: 1 }), 'ALREADY_VOTED');
    await call(teacher, 'close_poll', { p_poll_id: poll.id });
    const { client: late } = await user();
    await call(late, 'join_session', { p_code: session.code });
    await rejectsWithCode(call(late, 'vote_poll', { p_poll_id: poll.id, p_option: 0 }), 'POLL_CLOSED');
    await call(teacher, 'end_session', { p_session_id: session.id });
    for (const [client, name, args, code] of [
      [teacher, 'end_session', { p_session_id: session.id }, 'SESSION_CLOSED'],
      [teacher, 'create_poll', { p_session_id: session.id, p_question: 'Q', p_options: ['a', 'b'] }, 'SESSION_CLOSED'],
      [teacher, 'create_remote_token', { p_session_id: session.id }, 'SESSION_CLOSED'],
      [stranger, 'join_session', { p_code: session.code }, 'SESSION_CLOSED'],
      [kid, 'ask_question', { p_session_id: session.id, p_body: 'Too late now' }, 'SESSION_CLOSED'],
      [kid, 'react_to_question', { p_question_id: q.id, p_reaction: 'like' }, 'SESSION_CLOSED'],
    ]) {
      await rejectsWithCode(call(client, name, args), code);
    }
  });
});

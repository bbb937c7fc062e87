// The teacher's side at the database: classes, their queries, status updates,
// polls, reactions and remote tokens, with every refusal code.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  asUser,
  messageMark,
  messagesSince,
  newUser,
  openClass,
  rejectsWithCode,
  rpc,
  useFreshDatabase,
} from './helpers.mjs';

const CODE_RE = /^[ABCDEFGHJKMNPQRSTUVWXYZ23456789]{6}$/;
const pool = useFreshDatabase();

const teacherWithClass = (title = null) => openClass(pool, { title });

async function student(sessionCode) {
  const user = await newUser(pool);
  await rpc(pool, user, 'join_session', { p_code: sessionCode });
  return user;
}

describe('create_session', () => {
  test('returns the new running class with a fresh code and a 12-hour expiry', async () => {
    const { teacher, session } = await teacherWithClass('  Algebra 1  ');
    assert.match(session.id, /^[0-9a-f-]{36}$/);
    assert.match(session.code, CODE_RE);
    assert.equal(session.title, 'Algebra 1');
    assert.equal(session.status, 'active');
    assert.equal(session.closed_at, null);
    assert.equal(session.owner_id, teacher);
    const hours = (Date.parse(session.expires_at) - Date.parse(session.created_at)) / 3600e3;
    assert.equal(hours, 12);
  });

  test('a blank title is stored as none; 120 characters pass, 121 are refused', async () => {
    const teacher = await newUser(pool);
    assert.equal((await rpc(pool, teacher, 'create_session', { p_title: '   ' })).title, null);
    assert.equal((await rpc(pool, teacher, 'create_session', {})).title, null);
    const ok = await rpc(pool, teacher, 'create_session', { p_title: 'x'.repeat(120) });
    assert.equal(ok.title.length, 120);
    await rejectsWithCode(rpc(pool, teacher, 'create_session', { p_title: 'é'.repeat(121) }), 'TITLE_TOO_LONG');
  });

  test('codes of running classes are distinct', async () => {
    const teacher = await newUser(pool);
    await pool.query("update private.limits set value = 1000 where name = 'sessions_per_minute'");
    try {
      const codes = new Set();
      for (let i = 0; i < 60; i++) codes.add((await rpc(pool, teacher, 'create_session', {})).code);
      assert.equal(codes.size, 60);
    } finally {
      await pool.query("update private.limits set value = 10 where name = 'sessions_per_minute'");
    }
  });

  test('more than 10 classes a minute is RATE_LIMITED', async () => {
    const teacher = await newUser(pool);
    for (let i = 0; i < 10; i++) await rpc(pool, teacher, 'create_session', {});
    await rejectsWithCode(rpc(pool, teacher, 'create_session', {}), 'RATE_LIMITED');
    // Another teacher is not affected.
    const other = await newUser(pool);
    assert.equal((await rpc(pool, other, 'create_session', {})).status, 'active');
  });

  test('CODE_GENERATION_FAILED when every code is taken', async () => {
    const teacher = await newUser(pool);
    const client = await pool.connect();
    try {
      await client.query('begin');
      // Occupy every code of the space the generator can draw from, inside a
      // transaction that is rolled back.
      await client.query(
        `
        insert into public.sessions (owner_id, code, created_at)
        select $1, code, now() - interval '1 hour' from (
          select a || b || c || d || e || f as code
          from unnest(string_to_array('ABCDEFGHJKMNPQRSTUVWXYZ23456789', null)) a,
               unnest(string_to_array('ABCDEFGHJKMNPQRSTUVWXYZ23456789', null)) b,
               unnest(string_to_array('AB', null)) c, unnest(string_to_array('A', null)) d,
               unnest(string_to_array('A', null)) e, unnest(string_to_array('A', null)) f
        ) codes`,
        [teacher],
      );
      // With the alphabet cut to the codes above, every draw collides.
      await client.query(`create or replace function private.random_code() returns text
        language sql volatile set search_path = '' as $$
          select substr('ABCDEFGHJKMNPQRSTUVWXYZ23456789', (random() * 30)::int + 1, 1)
              || substr('ABCDEFGHJKMNPQRSTUVWXYZ23456789', (random() * 30)::int + 1, 1)
              || 'AAAA' $$`);
      await client.query('set local role authenticated');
      await client.query("select set_config('request.jwt.claims', $1, true)", [JSON.stringify({ sub: teacher })]);
      await rejectsWithCode(client.query('select public.create_session()'), 'CODE_GENERATION_FAILED');
    } finally {
      await client.query('rollback');
      client.release();
    }
  });

  test('a signed-out caller cannot call it at all', async () => {
    await assert.rejects(rpc(pool, null, 'create_session', {}), /permission denied/);
  });
});

describe('the restore query and past classes', () => {
  const restore = (user, nowIso) =>
    asUser(
      pool,
      user,
      "select * from public.sessions where status = 'active' and expires_at > $1 order by created_at desc limit 1",
      [nowIso],
    );

  test('restores only the newest running class that has not expired', async () => {
    const teacher = await newUser(pool);
    const now = new Date();
    const iso = (ms) => new Date(now.getTime() + ms).toISOString();
    await pool.query(
      `insert into public.sessions (owner_id, code, created_at, expires_at, status, closed_at) values
        ($1, 'AAAAA2', $2, $3, 'active', null),
        ($1, 'AAAAA3', $4, $5, 'active', null),
        ($1, 'AAAAA4', $6, $7, 'active', null),
        ($1, 'AAAAA5', $8, $9, 'closed', $8)`,
      [teacher, iso(-3e6), iso(4e7), iso(-2e6), iso(4e7), iso(-1e5), iso(-1e3), iso(-1e4), iso(4e7)],
    );
    const rows = await restore(teacher, now.toISOString());
    assert.equal(rows.length, 1);
    assert.equal(rows[0].code, 'AAAAA3'); // AAAAA4 is newer but expired, AAAAA5 is closed
    // A stranger restores nothing of it.
    assert.deepEqual(await restore(await newUser(pool), now.toISOString()), []);
  });

  test('past classes: closed ones newest first, at most 100, within 30 days; then their questions', async () => {
    const teacher = await newUser(pool);
    await pool.query(
      `insert into public.sessions (owner_id, code, status, created_at, closed_at, expires_at)
       select $1, 'P' || substr('ABCDEFGHJKMNPQRSTUVWXYZ23456789', g % 31 + 1, 1)
                  || substr('ABCDEFGHJKMNPQRSTUVWXYZ23456789', g / 31 + 1, 1) || 'AAA', 'closed',
              now() - make_interval(hours => g), now() - make_interval(hours => g) + interval '1 hour',
              now() - make_interval(hours => g) + interval '12 hours'
       from generate_series(1, 105) g`,
      [teacher],
    );
    await pool.query(
      `insert into public.sessions (owner_id, code, status, created_at, closed_at, expires_at)
       values ($1, 'QQDAAA', 'closed', now() - interval '40 days', now() - interval '31 days', now() - interval '39 days')`,
      [teacher],
    );
    const { rows: stored } = await pool.query("select id from public.sessions where code = 'QQDAAA'");
    assert.equal(stored.length, 1, 'it is stored until housekeeping');
    const old = await asUser(pool, teacher, "select id from public.sessions where code = 'QQDAAA'");
    assert.equal(old.length, 0, 'a class closed 31 days ago is no longer visible');
    const { session: running } = await teacherWithClass();
    const past = await asUser(
      pool,
      teacher,
      "select * from public.sessions where status = 'closed' order by created_at desc limit 100",
    );
    assert.equal(past.length, 100);
    assert.ok(past.every((s) => s.owner_id === teacher && s.status === 'closed'));
    for (let i = 1; i < past.length; i++) assert.ok(past[i - 1].created_at >= past[i].created_at);
    assert.ok(!past.some((s) => s.id === running.id));

    const ids = past.slice(0, 2).map((s) => s.id);
    await pool.query(
      `insert into public.questions (session_id, body, status, votes_count) values
        ($1, 'one', 'active', 2), ($1, 'two', 'hidden', 5), ($2, 'three', 'answered', 1)`,
      ids,
    );
    const qs = await asUser(
      pool,
      teacher,
      'select session_id, status, votes_count from public.questions where session_id = any($1)',
      [ids],
    );
    assert.deepEqual(
      qs.map((q) => [q.session_id, q.status, q.votes_count]).sort(),
      [
        [ids[0], 'active', 2],
        [ids[0], 'hidden', 5],
        [ids[1], 'answered', 1],
      ].sort(),
    );
  });

  test('housekeeping closes expired classes and purges those closed over 30 days ago', async () => {
    const teacher = await newUser(pool);
    const { rows } = await pool.query(
      `insert into public.sessions (owner_id, code, status, created_at, closed_at, expires_at) values
        ($1, 'HKAAA2', 'active', now() - interval '13 hours', null, now() - interval '1 hour'),
        ($1, 'HKAAA3', 'closed', now() - interval '32 days', now() - interval '31 days', now() - interval '31 days'),
        ($1, 'HKAAA4', 'closed', now() - interval '20 days', now() - interval '20 days', now() - interval '20 days')
       returning id, code`,
      [teacher],
    );
    const id = Object.fromEntries(rows.map((r) => [r.code, r.id]));
    await pool.query("insert into public.questions (session_id, body) values ($1, 'gone soon')", [id.HKAAA3]);
    const mark = await messageMark(pool);
    await pool.query('select private.housekeeping()');
    const { rows: left } = await pool.query(
      'select code, status, closed_at, expires_at from public.sessions where owner_id = $1 order by code',
      [teacher],
    );
    assert.deepEqual(
      left.map((s) => [s.code, s.status]),
      [
        ['HKAAA2', 'closed'],
        ['HKAAA4', 'closed'],
      ],
    );
    assert.equal(left[0].closed_at.getTime(), left[0].expires_at.getTime());
    for (const table of ['public.questions', 'private.class_question_counts']) {
      const { rows: orphan } = await pool.query(`select 1 from ${table} where session_id = $1`, [id.HKAAA3]);
      assert.equal(orphan.length, 0, table);
    }
    const events = (await messagesSince(pool, mark)).filter((m) => m.topic.endsWith(id.HKAAA2));
    assert.deepEqual(
      events.map((m) => m.event),
      ['session_closed'],
    );
  });
});

describe('question status updates by the teacher', () => {
  test('only status changes; answered_at follows it', async () => {
    const { teacher, session } = await teacherWithClass();
    const kid = await student(session.code);
    const q = await rpc(pool, kid, 'ask_question', { p_session_id: session.id, p_body: 'Why is the sky blue?' });
    const set = (status) =>
      asUser(pool, teacher, 'update public.questions set status = $2 where id = $1 returning status, answered_at', [
        q.id,
        status,
      ]);
    const [answered] = await set('answered');
    assert.equal(answered.status, 'answered');
    assert.ok(answered.answered_at instanceof Date);
    const [again] = await set('answered');
    assert.equal(again.answered_at.getTime(), answered.answered_at.getTime(), 'a repeated answer keeps the time');
    const [reopened] = await set('active');
    assert.equal(reopened.answered_at, null);
    const [hidden] = await set('hidden');
    assert.equal(hidden.answered_at, null);

    for (const [column, value] of [
      ['body', 'rewritten'],
      ['votes_count', 99],
      ['answered_at', new Date().toISOString()],
      ['session_id', session.id],
    ]) {
      await assert.rejects(
        asUser(pool, teacher, `update public.questions set ${column} = $2 where id = $1`, [q.id, value]),
        /permission denied/,
        column,
      );
    }
    await assert.rejects(set('deleted'), /INVALID_STATUS/);
    await assert.rejects(
      asUser(pool, teacher, 'delete from public.questions where id = $1', [q.id]),
      /permission denied/,
    );
    const { rows } = await pool.query('select body, votes_count from public.questions where id = $1', [q.id]);
    assert.deepEqual(rows[0], { body: 'Why is the sky blue?', votes_count: 0 });
  });
});

describe('end_session', () => {
  test('closes the class, revokes its remote token, closes its poll and broadcasts', async () => {
    const { teacher, session } = await teacherWithClass();
    const token = await rpc(pool, teacher, 'create_remote_token', { p_session_id: session.id });
    const poll = await rpc(pool, teacher, 'create_poll', {
      p_session_id: session.id,
      p_question: 'Ready?',
      p_options: ['Yes', 'No'],
    });
    const mark = await messageMark(pool);
    assert.equal(await rpc(pool, teacher, 'end_session', { p_session_id: session.id }), '');
    const [row] = await asUser(pool, teacher, 'select status, closed_at from public.sessions where id = $1', [
      session.id,
    ]);
    assert.equal(row.status, 'closed');
    assert.ok(row.closed_at instanceof Date);
    const events = await messagesSince(pool, mark);
    assert.deepEqual(
      events.map((m) => [m.topic, m.event]),
      [
        [`session:${session.id}`, 'poll_upserted'],
        [`session:${session.id}`, 'session_closed'],
      ],
    );
    assert.equal(events[0].payload.id, poll.id);
    assert.equal(events[0].payload.status, 'closed');
    assert.deepEqual(events[1].payload, { id: events[1].id });
    assert.ok(events.every((m) => m.private));
    const phone = await newUser(pool);
    await rejectsWithCode(
      rpc(pool, phone, 'send_remote_command', { p_token: token, p_command: 'up' }),
      'REMOTE_NOT_FOUND',
    );
  });

  test('refusals: SESSION_NOT_FOUND, FORBIDDEN, SESSION_CLOSED', async () => {
    const { teacher, session } = await teacherWithClass();
    const stranger = await newUser(pool);
    await rejectsWithCode(
      rpc(pool, teacher, 'end_session', { p_session_id: '00000000-0000-4000-8000-000000000000' }),
      'SESSION_NOT_FOUND',
    );
    await rejectsWithCode(rpc(pool, stranger, 'end_session', { p_session_id: session.id }), 'FORBIDDEN');
    const kid = await student(session.code);
    await rejectsWithCode(rpc(pool, kid, 'end_session', { p_session_id: session.id }), 'FORBIDDEN');
    await rpc(pool, teacher, 'end_session', { p_session_id: session.id });
    await rejectsWithCode(rpc(pool, teacher, 'end_session', { p_session_id: session.id }), 'SESSION_CLOSED');
  });
});

describe('polls', () => {
  test('create_poll returns the open poll with zero counts, trimmed', async () => {
    const { teacher, session } = await teacherWithClass();
    const poll = await rpc(pool, teacher, 'create_poll', {
      p_session_id: session.id,
      p_question: '  Which one?  ',
      p_options: [' Red', 'Green ', 'Blue', 'Gold'],
    });
    assert.deepEqual(
      { ...poll, id: undefined },
      {
        id: undefined,
        status: 'open',
        question: 'Which one?',
        options: ['Red', 'Green', 'Blue', 'Gold'],
        counts: [0, 0, 0, 0],
        total: 0,
        kind: 'single',
      },
    );
    assert.deepEqual(await rpc(pool, teacher, 'get_session_poll', { p_session_id: session.id }), { poll });
  });

  const refusals = [
    ['POLL_QUESTION_EMPTY', '   ', ['a', 'b']],
    ['POLL_QUESTION_EMPTY', null, ['a', 'b']],
    ['POLL_QUESTION_TOO_LONG', 'q'.repeat(201), ['a', 'b']],
    ['POLL_OPTIONS_COUNT', 'Q?', ['only']],
    ['POLL_OPTIONS_COUNT', 'Q?', Array.from({ length: 11 }, (_, i) => `o${i}`)],
    ['POLL_OPTIONS_COUNT', 'Q?', ['a', '  ']],
    ['POLL_OPTIONS_COUNT', 'Q?', []],
    ['POLL_OPTIONS_COUNT', 'Q?', null],
    ['POLL_OPTION_TOO_LONG', 'Q?', ['a', 'o'.repeat(121)]],
    ['POLL_OPTIONS_DUPLICATE', 'Q?', ['Yes', ' yes ']],
  ];
  for (const [code, question, options] of refusals) {
    test(`create_poll refuses with ${code} (${JSON.stringify(options)?.slice(0, 30)})`, async () => {
      const { teacher, session } = await teacherWithClass();
      await rejectsWithCode(
        rpc(pool, teacher, 'create_poll', { p_session_id: session.id, p_question: question, p_options: options }),
        code,
      );
      assert.deepEqual(await rpc(pool, teacher, 'get_session_poll', { p_session_id: session.id }), { poll: null });
    });
  }

  test('limits are inclusive: 200-character question, 120-character answers, 2 and 10 answers', async () => {
    const { teacher, session } = await teacherWithClass();
    for (const options of [
      ['a', 'b'],
      ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'o'.repeat(120)],
    ]) {
      const poll = await rpc(pool, teacher, 'create_poll', {
        p_session_id: session.id,
        p_question: 'q'.repeat(200),
        p_options: options,
      });
      assert.equal(poll.options.length, options.length);
    }
  });

  test('create_poll refuses strangers, unknown and closed classes', async () => {
    const { teacher, session } = await teacherWithClass();
    const args = { p_session_id: session.id, p_question: 'Q?', p_options: ['a', 'b'] };
    await rejectsWithCode(rpc(pool, await newUser(pool), 'create_poll', args), 'FORBIDDEN');
    await rejectsWithCode(
      rpc(pool, teacher, 'create_poll', { ...args, p_session_id: '00000000-0000-4000-8000-000000000001' }),
      'SESSION_NOT_FOUND',
    );
    await rpc(pool, teacher, 'end_session', { p_session_id: session.id });
    await rejectsWithCode(rpc(pool, teacher, 'create_poll', args), 'SESSION_CLOSED');
  });

  test('a new poll closes the open one first; close_poll closes and is repeatable', async () => {
    const { teacher, session } = await teacherWithClass();
    const first = await rpc(pool, teacher, 'create_poll', {
      p_session_id: session.id,
      p_question: 'One?',
      p_options: ['a', 'b'],
    });
    const mark = await messageMark(pool);
    const second = await rpc(pool, teacher, 'create_poll', {
      p_session_id: session.id,
      p_question: 'Two?',
      p_options: ['c', 'd'],
    });
    const events = await messagesSince(pool, mark);
    assert.deepEqual(
      events.map((m) => [m.event, m.payload.id, m.payload.status]),
      [
        ['poll_upserted', first.id, 'closed'],
        ['poll_upserted', second.id, 'open'],
      ],
    );
    assert.equal((await rpc(pool, teacher, 'get_session_poll', { p_session_id: session.id })).poll.id, second.id);

    const closed = await rpc(pool, teacher, 'close_poll', { p_poll_id: second.id });
    assert.equal(closed.status, 'closed');
    assert.equal(closed.id, second.id);
    const before = await messageMark(pool);
    assert.deepEqual(await rpc(pool, teacher, 'close_poll', { p_poll_id: second.id }), closed);
    assert.deepEqual(await messagesSince(pool, before), [], 'closing a closed poll broadcasts nothing');

    await rejectsWithCode(rpc(pool, await newUser(pool), 'close_poll', { p_poll_id: second.id }), 'FORBIDDEN');
    await rejectsWithCode(
      rpc(pool, teacher, 'close_poll', { p_poll_id: '00000000-0000-4000-8000-000000000002' }),
      'POLL_NOT_FOUND',
    );
  });

  test('get_session_poll: counts, my_option for students, refusals', async () => {
    const { teacher, session } = await teacherWithClass();
    const poll = await rpc(pool, teacher, 'create_poll', {
      p_session_id: session.id,
      p_question: 'Q?',
      p_options: ['a', 'b', 'c'],
    });
    const kids = [await student(session.code), await student(session.code), await student(session.code)];
    await rpc(pool, kids[0], 'vote_poll', { p_poll_id: poll.id, p_option: 2 });
    await rpc(pool, kids[1], 'vote_poll', { p_poll_id: poll.id, p_option: 2 });
    const teacherView = (await rpc(pool, teacher, 'get_session_poll', { p_session_id: session.id })).poll;
    assert.deepEqual(teacherView.counts, [0, 0, 2]);
    assert.equal(teacherView.total, 2);
    assert.ok(!('my_option' in teacherView));
    assert.equal((await rpc(pool, kids[0], 'get_session_poll', { p_session_id: session.id })).poll.my_option, 2);
    assert.equal((await rpc(pool, kids[2], 'get_session_poll', { p_session_id: session.id })).poll.my_option, null);
    await rejectsWithCode(
      rpc(pool, await newUser(pool), 'get_session_poll', { p_session_id: session.id }),
      'FORBIDDEN',
    );
    await rejectsWithCode(
      rpc(pool, teacher, 'get_session_poll', { p_session_id: '00000000-0000-4000-8000-000000000003' }),
      'SESSION_NOT_FOUND',
    );
  });
});

describe('get_question_reactions', () => {
  test('counts per question and key; students do not see hidden questions', async () => {
    const { teacher, session } = await teacherWithClass();
    const [a, b] = [await student(session.code), await student(session.code)];
    const q1 = await rpc(pool, a, 'ask_question', { p_session_id: session.id, p_body: 'First question' });
    const q2 = await rpc(pool, a, 'ask_question', { p_session_id: session.id, p_body: 'Second question' });
    await rpc(pool, a, 'ask_question', { p_session_id: session.id, p_body: 'Third question' });
    for (const [user, q, key] of [
      [a, q1, 'like'],
      [b, q1, 'like'],
      [b, q1, 'wow'],
      [a, q2, 'think'],
    ]) {
      await rpc(pool, user, 'react_to_question', { p_question_id: q.id, p_reaction: key });
    }
    assert.deepEqual(await rpc(pool, teacher, 'get_question_reactions', { p_session_id: session.id }), {
      reactions: { [q1.id]: { like: 2, wow: 1 }, [q2.id]: { think: 1 } },
    });
    await asUser(pool, teacher, "update public.questions set status = 'hidden' where id = $1", [q2.id]);
    assert.deepEqual(await rpc(pool, b, 'get_question_reactions', { p_session_id: session.id }), {
      reactions: { [q1.id]: { like: 2, wow: 1 } },
    });
    assert.equal(
      Object.keys((await rpc(pool, teacher, 'get_question_reactions', { p_session_id: session.id })).reactions).length,
      2,
    );
    await rejectsWithCode(
      rpc(pool, await newUser(pool), 'get_question_reactions', { p_session_id: session.id }),
      'FORBIDDEN',
    );
    await rejectsWithCode(
      rpc(pool, teacher, 'get_question_reactions', { p_session_id: '00000000-0000-4000-8000-000000000004' }),
      'SESSION_NOT_FOUND',
    );
  });

  test('a class without reactions gives an empty map', async () => {
    const { teacher, session } = await teacherWithClass();
    assert.deepEqual(await rpc(pool, teacher, 'get_question_reactions', { p_session_id: session.id }), {
      reactions: {},
    });
  });
});

describe('create_remote_token', () => {
  test('32 lowercase hex characters, stored only as a hash; a new one replaces the old', async () => {
    const { teacher, session } = await teacherWithClass();
    const phone = await newUser(pool);
    const first = await rpc(pool, teacher, 'create_remote_token', { p_session_id: session.id });
    assert.match(first, /^[0-9a-f]{32}$/);
    const { rows } = await pool.query('select token_hash from public.remote_tokens where session_id = $1', [
      session.id,
    ]);
    assert.equal(rows.length, 1);
    assert.notEqual(rows[0].token_hash, first);
    assert.match(rows[0].token_hash, /^[0-9a-f]{64}$/);
    await rpc(pool, phone, 'send_remote_command', { p_token: first, p_command: 'up' });

    const second = await rpc(pool, teacher, 'create_remote_token', { p_session_id: session.id });
    assert.match(second, /^[0-9a-f]{32}$/);
    assert.notEqual(second, first);
    await rejectsWithCode(
      rpc(pool, phone, 'send_remote_command', { p_token: first, p_command: 'up' }),
      'REMOTE_NOT_FOUND',
    );
    await rpc(pool, phone, 'send_remote_command', { p_token: second, p_command: 'down' });
  });

  test('refusals: FORBIDDEN, SESSION_NOT_FOUND, SESSION_CLOSED, RATE_LIMITED', async () => {
    const { teacher, session } = await teacherWithClass();
    await rejectsWithCode(
      rpc(pool, await newUser(pool), 'create_remote_token', { p_session_id: session.id }),
      'FORBIDDEN',
    );
    await rejectsWithCode(
      rpc(pool, teacher, 'create_remote_token', { p_session_id: '00000000-0000-4000-8000-000000000005' }),
      'SESSION_NOT_FOUND',
    );
    for (let i = 0; i < 10; i++) await rpc(pool, teacher, 'create_remote_token', { p_session_id: session.id });
    await rejectsWithCode(rpc(pool, teacher, 'create_remote_token', { p_session_id: session.id }), 'RATE_LIMITED');
    await rpc(pool, teacher, 'end_session', { p_session_id: session.id });
    await rejectsWithCode(rpc(pool, teacher, 'create_remote_token', { p_session_id: session.id }), 'SESSION_CLOSED');
  });
});

// The student web app's procedures at the database, with every refusal code.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  asUser,
  freshDatabase,
  messageMark,
  messagesSince,
  newUser,
  openClass,
  rejectsWithCode,
  rpc,
  useFreshDatabase,
} from './helpers.mjs';

const pool = useFreshDatabase();

async function classWithStudent() {
  const { teacher, session, students } = await openClass(pool, { title: 'Biology', students: 1 });
  return { teacher, session, kid: students[0] };
}

const ask = (user, sessionId, body) => rpc(pool, user, 'ask_question', { p_session_id: sessionId, p_body: body });

describe('join_session', () => {
  test('accepts the code in any case, with or without a hyphen, and records the participant once', async () => {
    const teacher = await newUser(pool);
    const session = await rpc(pool, teacher, 'create_session', { p_title: 'Chemistry' });
    const kid = await newUser(pool);
    const c = session.code;
    for (const typed of [
      c,
      c.toLowerCase(),
      `${c.slice(0, 3)}-${c.slice(3)}`,
      ` ${c.slice(0, 3).toLowerCase()} - ${c.slice(3)} `,
    ]) {
      assert.deepEqual(await rpc(pool, kid, 'join_session', { p_code: typed }), {
        session_id: session.id,
        code: c,
        title: 'Chemistry',
        status: 'active',
      });
    }
    const { rows } = await pool.query('select user_id from public.participants where session_id = $1', [session.id]);
    assert.deepEqual(rows, [{ user_id: kid }]);
  });

  test('SESSION_NOT_FOUND for unknown codes, SESSION_CLOSED for ended or expired classes', async () => {
    const kid = await newUser(pool);
    for (const code of ['ZZZZZZ', '', null, "A'; drop table public.sessions; --"]) {
      await rejectsWithCode(rpc(pool, kid, 'join_session', { p_code: code }), 'SESSION_NOT_FOUND');
    }
    const teacher = await newUser(pool);
    const ended = await rpc(pool, teacher, 'create_session', {});
    await rpc(pool, teacher, 'end_session', { p_session_id: ended.id });
    await rejectsWithCode(rpc(pool, kid, 'join_session', { p_code: ended.code }), 'SESSION_CLOSED');
    const expired = await rpc(pool, teacher, 'create_session', {});
    await pool.query("update public.sessions set expires_at = now() - interval '1 second' where id = $1", [expired.id]);
    await rejectsWithCode(rpc(pool, kid, 'join_session', { p_code: expired.code }), 'SESSION_CLOSED');
  });

  test('a code reused by a newer class joins the running one', async () => {
    const teacher = await newUser(pool);
    const { rows } = await pool.query(
      `insert into public.sessions (owner_id, code, status, created_at, closed_at)
       values ($1, 'REUSE2', 'closed', now() - interval '2 days', now() - interval '2 days') returning id`,
      [teacher],
    );
    const { rows: running } = await pool.query(
      "insert into public.sessions (owner_id, code) values ($1, 'REUSE2') returning id",
      [teacher],
    );
    const kid = await newUser(pool);
    const joined = await rpc(pool, kid, 'join_session', { p_code: 'reuse2' });
    assert.equal(joined.session_id, running[0].id);
    assert.notEqual(joined.session_id, rows[0].id);
  });

  test('SESSION_FULL when the class has reached its participant cap; members may rejoin', async () => {
    const { session, kid } = await classWithStudent();
    await pool
      .query(`insert into auth.users (id) select gen_random_uuid() from generate_series(1, 2999) returning id`)
      .then(({ rows }) =>
        pool.query('insert into public.participants (session_id, user_id) select $1, unnest($2::uuid[])', [
          session.id,
          rows.map((r) => r.id),
        ]),
      );
    const late = await newUser(pool);
    await rejectsWithCode(rpc(pool, late, 'join_session', { p_code: session.code }), 'SESSION_FULL');
    assert.equal((await rpc(pool, kid, 'join_session', { p_code: session.code })).session_id, session.id);
  });
});

describe('ask_question', () => {
  test('stores the trimmed question, anonymous to everyone else, and broadcasts it', async () => {
    const { session, kid } = await classWithStudent();
    const mark = await messageMark(pool);
    const q = await ask(kid, session.id, '  What is   osmosis?\n ');
    assert.deepEqual(Object.keys(q).sort(), [
      'answered_at',
      'body',
      'created_at',
      'id',
      'replied_at',
      'reply',
      'reply_edited_at',
      'session_id',
      'status',
      'votes_count',
    ]);
    assert.equal(q.body, 'What is   osmosis?');
    assert.equal(q.status, 'active');
    assert.equal(q.votes_count, 0);
    assert.equal(q.answered_at, null);
    assert.equal(q.session_id, session.id);
    const events = await messagesSince(pool, mark);
    assert.deepEqual(
      events.map((m) => [m.topic, m.event]),
      [[`session:${session.id}`, 'question_upserted']],
    );
    assert.deepEqual(events[0].payload, q);
    const other = await newUser(pool);
    await rpc(pool, other, 'join_session', { p_code: session.code });
    await assert.rejects(
      asUser(pool, other, 'select author_id from public.questions where id = $1', [q.id]),
      /permission denied/,
    );
  });

  const lengthCases = [
    ['QUESTION_TOO_SHORT', '  ab  '],
    ['QUESTION_TOO_SHORT', ''],
    ['QUESTION_TOO_SHORT', null],
    ['QUESTION_TOO_LONG', 'x'.repeat(281)],
  ];
  for (const [code, body] of lengthCases) {
    test(`${code} for ${JSON.stringify(body)?.slice(0, 12)}`, async () => {
      const { session, kid } = await classWithStudent();
      await rejectsWithCode(ask(kid, session.id, body), code);
    });
  }

  test('3 and 280 characters are accepted', async () => {
    const { session, kid } = await classWithStudent();
    assert.equal((await ask(kid, session.id, ' abc ')).body, 'abc');
    assert.equal((await ask(kid, session.id, 'é'.repeat(280))).body.length, 280);
  });

  test('NOT_A_PARTICIPANT and SESSION_CLOSED', async () => {
    const { teacher, session, kid } = await classWithStudent();
    await rejectsWithCode(ask(await newUser(pool), session.id, 'Hello there'), 'NOT_A_PARTICIPANT');
    await rejectsWithCode(ask(teacher, session.id, 'Hello there'), 'NOT_A_PARTICIPANT');
    await rejectsWithCode(ask(kid, '00000000-0000-4000-8000-000000000010', 'Hello there'), 'NOT_A_PARTICIPANT');
    await rpc(pool, teacher, 'end_session', { p_session_id: session.id });
    await rejectsWithCode(ask(kid, session.id, 'Hello there'), 'SESSION_CLOSED');
  });

  test('DUPLICATE_QUESTION ignores case and outer spaces, but not hidden questions', async () => {
    const { teacher, session, kid } = await classWithStudent();
    const other = await newUser(pool);
    await rpc(pool, other, 'join_session', { p_code: session.code });
    const q = await ask(kid, session.id, 'Is this on the test?');
    await rejectsWithCode(ask(other, session.id, '  IS THIS ON THE TEST?  '), 'DUPLICATE_QUESTION');
    await asUser(pool, teacher, "update public.questions set status = 'hidden' where id = $1", [q.id]);
    assert.equal((await ask(other, session.id, 'is this on the test?')).body, 'is this on the test?');
  });

  test('RATE_LIMITED after 5 questions a minute from one student', async () => {
    const { session, kid } = await classWithStudent();
    for (let i = 1; i <= 5; i++) await ask(kid, session.id, `Question number ${i}`);
    await rejectsWithCode(ask(kid, session.id, 'Question number 6'), 'RATE_LIMITED');
    const other = await newUser(pool);
    await rpc(pool, other, 'join_session', { p_code: session.code });
    assert.equal((await ask(other, session.id, 'Question number 6')).status, 'active');
  });

  test('SESSION_FULL at 2000 questions in the class', async () => {
    const { session, kid } = await classWithStudent();
    await pool.query(
      "insert into public.questions (session_id, body, created_at) select $1, 'q' || g, now() - interval '1 hour' from generate_series(1, 2000) g",
      [session.id],
    );
    await rejectsWithCode(ask(kid, session.id, 'One more please'), 'SESSION_FULL');
  });

  test('SESSION_BUSY when the class takes too many questions in the last second', async () => {
    const { session, kid } = await classWithStudent();
    await pool.query(
      // Stamped slightly ahead so that a slow machine cannot age them out of the window.
      "insert into public.questions (session_id, body, created_at) select $1, 'busy ' || g, clock_timestamp() + interval '30 seconds' from generate_series(1, 1000) g",
      [session.id],
    );
    await rejectsWithCode(ask(kid, session.id, 'Can I ask too?'), 'SESSION_BUSY');
  });

  test('a full class takes a question again once one of its questions is deleted', async () => {
    const { session, kid } = await classWithStudent();
    await pool.query(
      "insert into public.questions (session_id, body, created_at) select $1, 'q' || g, now() - interval '1 hour' from generate_series(1, 2000) g",
      [session.id],
    );
    await pool.query("delete from public.questions where session_id = $1 and body = 'q7'", [session.id]);
    assert.equal((await ask(kid, session.id, 'Room for one more?')).status, 'active');
    await rejectsWithCode(ask(kid, session.id, 'And another one?'), 'SESSION_FULL');
  });

  test('SESSION_BUSY looks at the last second only', async () => {
    // With a limit of 3 a second: questions that arrived earlier in the class and
    // in the last second, then what the next two asks get.
    const cases = [
      { earlier: 0, lastSecond: 2, outcomes: ['active', 'SESSION_BUSY'] },
      { earlier: 0, lastSecond: 3, outcomes: ['SESSION_BUSY', 'SESSION_BUSY'] },
      { earlier: 3, lastSecond: 0, outcomes: ['active', 'active'] },
      { earlier: 5, lastSecond: 1, outcomes: ['active', 'active'] },
      { earlier: 5, lastSecond: 2, outcomes: ['active', 'SESSION_BUSY'] },
    ];
    await pool.query("update private.limits set value = 3 where name = 'questions_per_second_per_session'");
    try {
      for (const c of cases) {
        const { session, kid } = await classWithStudent();
        const seed = (n, at, tag) =>
          pool.query(
            `insert into public.questions (session_id, body, created_at)
             select $1, $3 || g, ${at} from generate_series(1, $2::int) g`,
            [session.id, n, tag],
          );
        await seed(c.earlier, "clock_timestamp() - interval '2 seconds'", 'earlier ');
        // Stamped ahead so that a slow machine cannot age them out of the window.
        await seed(c.lastSecond, "clock_timestamp() + interval '30 seconds'", 'just now ');
        const got = [];
        for (const body of ['First of mine?', 'Second of mine?']) {
          got.push(
            await ask(kid, session.id, body).then(
              (q) => q.status,
              (e) => e.message,
            ),
          );
        }
        assert.deepEqual(got, c.outcomes, JSON.stringify(c));
      }
    } finally {
      await pool.query("update private.limits set value = 1000 where name = 'questions_per_second_per_session'");
    }
  });

  test('housekeeping forgets arrivals over a minute old, which no longer make a class busy', async () => {
    const { session } = await classWithStudent();
    await pool.query(
      `insert into public.questions (session_id, body, created_at) values
         ($1, 'long ago', now() - interval '2 minutes'), ($1, 'just now', now())`,
      [session.id],
    );
    await pool.query('select private.housekeeping()');
    const { rows } = await pool.query('select n from private.class_question_arrivals where session_id = $1', [
      session.id,
    ]);
    assert.deepEqual(rows, [{ n: '2' }]);
  });

  test('classes that held questions before an upgrade keep their cap and their busy second', async () => {
    const db = await freshDatabase({ before: '20261213001000' });
    try {
      const open = async () => await openClass(db.pool, { students: 1 });
      const full = await open();
      const busy = await open();
      await db.pool.query(
        "insert into public.questions (session_id, body, created_at) select $1, 'q' || g, now() - interval '1 hour' from generate_series(1, 2000) g",
        [full.session.id],
      );
      await db.pool.query(
        "insert into public.questions (session_id, body, created_at) select $1, 'busy ' || g, clock_timestamp() + interval '30 seconds' from generate_series(1, 1000) g",
        [busy.session.id],
      );
      await db.migrateRest();
      const askIn = ({ session, students }, body) =>
        rpc(db.pool, students[0], 'ask_question', { p_session_id: session.id, p_body: body });
      await rejectsWithCode(askIn(full, 'One more please'), 'SESSION_FULL');
      await rejectsWithCode(askIn(busy, 'Can I ask too?'), 'SESSION_BUSY');
      await db.pool.query("delete from public.questions where session_id = $1 and body = 'q1'", [full.session.id]);
      assert.equal((await askIn(full, 'One more please')).status, 'active');
    } finally {
      await db.drop();
    }
  });
});

describe('vote_question', () => {
  test("one vote per student; the count is returned and goes in the class's next batch", async () => {
    const { session, kid } = await classWithStudent();
    const other = await newUser(pool);
    await rpc(pool, other, 'join_session', { p_code: session.code });
    const q = await ask(kid, session.id, 'Can we vote?');
    assert.deepEqual(await rpc(pool, kid, 'vote_question', { p_question_id: q.id }), {
      question_id: q.id,
      votes_count: 1,
    });
    const mark = await messageMark(pool);
    assert.deepEqual(await rpc(pool, other, 'vote_question', { p_question_id: q.id }), {
      question_id: q.id,
      votes_count: 2,
    });
    await pool.query("update private.count_sends set sent_at = sent_at - interval '1 minute'");
    await pool.query('select private.flush_counts()');
    const events = (await messagesSince(pool, mark)).filter((m) => m.topic === `session:${session.id}`);
    assert.deepEqual(
      events.map((m) => [m.event, m.payload.votes]),
      [['counts_changed', { [q.id]: 2 }]],
    );
    await rejectsWithCode(rpc(pool, kid, 'vote_question', { p_question_id: q.id }), 'ALREADY_VOTED');
    const { rows } = await pool.query('select votes_count from public.questions where id = $1', [q.id]);
    assert.equal(rows[0].votes_count, 2);
  });

  test('QUESTION_NOT_FOUND, NOT_A_PARTICIPANT, QUESTION_NOT_VOTABLE, SESSION_CLOSED', async () => {
    const { teacher, session, kid } = await classWithStudent();
    const q = await ask(kid, session.id, 'Vote for me');
    await rejectsWithCode(
      rpc(pool, kid, 'vote_question', { p_question_id: '00000000-0000-4000-8000-000000000011' }),
      'QUESTION_NOT_FOUND',
    );
    await rejectsWithCode(
      rpc(pool, await newUser(pool), 'vote_question', { p_question_id: q.id }),
      'NOT_A_PARTICIPANT',
    );
    for (const status of ['answered', 'hidden']) {
      await asUser(pool, teacher, 'update public.questions set status = $2 where id = $1', [q.id, status]);
      await rejectsWithCode(rpc(pool, kid, 'vote_question', { p_question_id: q.id }), 'QUESTION_NOT_VOTABLE');
    }
    await asUser(pool, teacher, "update public.questions set status = 'active' where id = $1", [q.id]);
    await rpc(pool, teacher, 'end_session', { p_session_id: session.id });
    await rejectsWithCode(rpc(pool, kid, 'vote_question', { p_question_id: q.id }), 'SESSION_CLOSED');
  });
});

describe('react_to_question', () => {
  test("toggles one reaction per student and key, counts per key, in the class's next batch", async () => {
    const { session, kid } = await classWithStudent();
    const other = await newUser(pool);
    await rpc(pool, other, 'join_session', { p_code: session.code });
    const q = await ask(kid, session.id, 'React to this');
    const react = (user, key) => rpc(pool, user, 'react_to_question', { p_question_id: q.id, p_reaction: key });
    assert.deepEqual(await react(kid, 'love'), { question_id: q.id, reactions: { love: 1 } });
    assert.deepEqual(await react(other, 'love'), { question_id: q.id, reactions: { love: 2 } });
    assert.deepEqual(await react(other, 'laugh'), { question_id: q.id, reactions: { love: 2, laugh: 1 } });
    const mark = await messageMark(pool);
    assert.deepEqual(await react(kid, 'love'), { question_id: q.id, reactions: { love: 1, laugh: 1 } });
    await pool.query("update private.count_sends set sent_at = sent_at - interval '1 minute'");
    await pool.query('select private.flush_counts()');
    const [event] = (await messagesSince(pool, mark)).filter((m) => m.topic === `session:${session.id}`);
    assert.equal(event.event, 'counts_changed');
    // A payload without an id gets the message's own.
    assert.deepEqual(event.payload, { id: event.id, reactions: { [q.id]: { love: 1, laugh: 1 } } });
    assert.deepEqual(await react(other, 'love'), { question_id: q.id, reactions: { laugh: 1 } });
    assert.deepEqual(await react(other, 'laugh'), { question_id: q.id, reactions: {} });
  });

  test('INVALID_REACTION, QUESTION_NOT_FOUND (also hidden), NOT_A_PARTICIPANT, SESSION_CLOSED', async () => {
    const { teacher, session, kid } = await classWithStudent();
    const q = await ask(kid, session.id, 'React again');
    for (const key of ['heart', 'LIKE', '', null]) {
      await rejectsWithCode(
        rpc(pool, kid, 'react_to_question', { p_question_id: q.id, p_reaction: key }),
        'INVALID_REACTION',
      );
    }
    await rejectsWithCode(
      rpc(pool, kid, 'react_to_question', { p_question_id: '00000000-0000-4000-8000-000000000012', p_reaction: 'wow' }),
      'QUESTION_NOT_FOUND',
    );
    await rejectsWithCode(
      rpc(pool, await newUser(pool), 'react_to_question', { p_question_id: q.id, p_reaction: 'wow' }),
      'NOT_A_PARTICIPANT',
    );
    await asUser(pool, teacher, "update public.questions set status = 'hidden' where id = $1", [q.id]);
    await rejectsWithCode(
      rpc(pool, kid, 'react_to_question', { p_question_id: q.id, p_reaction: 'wow' }),
      'QUESTION_NOT_FOUND',
    );
    await asUser(pool, teacher, "update public.questions set status = 'answered' where id = $1", [q.id]);
    assert.deepEqual(
      (await rpc(pool, kid, 'react_to_question', { p_question_id: q.id, p_reaction: 'wow' })).reactions,
      { wow: 1 },
    );
    await rpc(pool, teacher, 'end_session', { p_session_id: session.id });
    await rejectsWithCode(
      rpc(pool, kid, 'react_to_question', { p_question_id: q.id, p_reaction: 'think' }),
      'SESSION_CLOSED',
    );
  });
});

describe('vote_poll', () => {
  test("counts by answer index, once per student, tallies in the class's next batch", async () => {
    const { teacher, session, kid } = await classWithStudent();
    const other = await newUser(pool);
    await rpc(pool, other, 'join_session', { p_code: session.code });
    const poll = await rpc(pool, teacher, 'create_poll', {
      p_session_id: session.id,
      p_question: 'Pick',
      p_options: ['a', 'b', 'c'],
    });
    const mine = await rpc(pool, kid, 'vote_poll', { p_poll_id: poll.id, p_option: 0 });
    assert.deepEqual(mine, { ...poll, counts: [1, 0, 0], total: 1, my_option: 0 });
    const mark = await messageMark(pool);
    const theirs = await rpc(pool, other, 'vote_poll', { p_poll_id: poll.id, p_option: 2 });
    assert.deepEqual(theirs.counts, [1, 0, 1]);
    assert.equal(theirs.total, 2);
    await pool.query("update private.count_sends set sent_at = sent_at - interval '1 minute'");
    await pool.query('select private.flush_counts()');
    const [event] = (await messagesSince(pool, mark)).filter((m) => m.topic === `session:${session.id}`);
    assert.equal(event.event, 'counts_changed');
    assert.deepEqual(event.payload, {
      id: event.id,
      poll: { [poll.id]: { counts: [1, 0, 1], kind: 'single', total: 2 } },
    });
    await rejectsWithCode(rpc(pool, kid, 'vote_poll', { p_poll_id: poll.id, p_option: 1 }), 'ALREADY_VOTED');
  });

  test('INVALID_OPTION, POLL_NOT_FOUND, NOT_A_PARTICIPANT, POLL_CLOSED', async () => {
    const { teacher, session, kid } = await classWithStudent();
    const poll = await rpc(pool, teacher, 'create_poll', {
      p_session_id: session.id,
      p_question: 'Pick',
      p_options: ['a', 'b'],
    });
    for (const option of [-1, 2, null]) {
      await rejectsWithCode(rpc(pool, kid, 'vote_poll', { p_poll_id: poll.id, p_option: option }), 'INVALID_OPTION');
    }
    await rejectsWithCode(
      rpc(pool, kid, 'vote_poll', { p_poll_id: '00000000-0000-4000-8000-000000000013', p_option: 0 }),
      'POLL_NOT_FOUND',
    );
    await rejectsWithCode(
      rpc(pool, await newUser(pool), 'vote_poll', { p_poll_id: poll.id, p_option: 0 }),
      'NOT_A_PARTICIPANT',
    );
    await rpc(pool, teacher, 'close_poll', { p_poll_id: poll.id });
    await rejectsWithCode(rpc(pool, kid, 'vote_poll', { p_poll_id: poll.id, p_option: 0 }), 'POLL_CLOSED');
    const { rows } = await pool.query('select count(*)::int as n from public.poll_votes where poll_id = $1', [poll.id]);
    assert.equal(rows[0].n, 0);
  });
});

describe('my_votes', () => {
  test("lists the caller's own votes and reactions in the class only", async () => {
    const { session, kid } = await classWithStudent();
    const other = await newUser(pool);
    await rpc(pool, other, 'join_session', { p_code: session.code });
    const q1 = await ask(kid, session.id, 'First of mine');
    const q2 = await ask(kid, session.id, 'Second of mine');
    await rpc(pool, kid, 'vote_question', { p_question_id: q2.id });
    await rpc(pool, other, 'vote_question', { p_question_id: q1.id });
    await rpc(pool, kid, 'react_to_question', { p_question_id: q1.id, p_reaction: 'wow' });
    await rpc(pool, kid, 'react_to_question', { p_question_id: q1.id, p_reaction: 'like' });
    assert.deepEqual(await rpc(pool, kid, 'my_votes', { p_session_id: session.id }), {
      votes: [q2.id],
      reactions: { [q1.id]: ['like', 'wow'] },
      paused: false,
    });
    assert.deepEqual(await rpc(pool, other, 'my_votes', { p_session_id: session.id }), {
      votes: [q1.id],
      reactions: {},
      paused: false,
    });
    await rejectsWithCode(
      rpc(pool, await newUser(pool), 'my_votes', { p_session_id: session.id }),
      'NOT_A_PARTICIPANT',
    );
  });

  test('students cannot read the vote, reaction, poll, participant or token tables', async () => {
    const { kid } = await classWithStudent();
    for (const table of [
      'question_votes',
      'question_reactions',
      'polls',
      'poll_votes',
      'participants',
      'remote_tokens',
    ]) {
      await assert.rejects(asUser(pool, kid, `select * from public.${table}`), /permission denied/, table);
      await assert.rejects(asUser(pool, kid, `delete from public.${table}`), /permission denied/, `${table} delete`);
    }
  });
});

describe('send_remote_command', () => {
  test('broadcasts the command on the remote channel; token case and spaces do not matter', async () => {
    const { teacher, session } = await classWithStudent();
    const token = await rpc(pool, teacher, 'create_remote_token', { p_session_id: session.id });
    const phone = await newUser(pool);
    const mark = await messageMark(pool);
    for (const [typed, command] of [
      [token, 'up'],
      [token.toUpperCase(), 'down'],
      [` ${token} `, 'open'],
      [token, 'close'],
      [token, 'answer'],
    ]) {
      assert.equal(await rpc(pool, phone, 'send_remote_command', { p_token: typed, p_command: command }), '');
    }
    const events = await messagesSince(pool, mark);
    assert.deepEqual(
      events.map((m) => [m.topic, m.event, m.payload, m.private]),
      ['up', 'down', 'open', 'close', 'answer'].map((c, i) => [
        `remote:${session.id}`,
        'remote_command',
        { command: c, id: events[i].id },
        true,
      ]),
    );
  });

  test('REMOTE_NOT_FOUND, INVALID_OPTION, RATE_LIMITED', async () => {
    const { teacher, session } = await classWithStudent();
    const token = await rpc(pool, teacher, 'create_remote_token', { p_session_id: session.id });
    const phone = await newUser(pool);
    const send = (t, c) => rpc(pool, phone, 'send_remote_command', { p_token: t, p_command: c });
    for (const bad of ['0'.repeat(32), token.slice(1), `${token}0`, '', null, "' or 1=1 --"]) {
      await rejectsWithCode(send(bad, 'up'), 'REMOTE_NOT_FOUND');
    }
    const mark = await messageMark(pool);
    await rejectsWithCode(send('a'.repeat(32), 'status'), 'REMOTE_NOT_FOUND');
    for (const bad of ['status', 'left', 'UP', '', null]) await rejectsWithCode(send(token, bad), 'INVALID_OPTION');
    assert.deepEqual(await messagesSince(pool, mark), [], 'refused commands are not sent');
    for (let i = 0; i < 20; i++) await send(token, 'down');
    await rejectsWithCode(send(token, 'down'), 'RATE_LIMITED');
    await pool.query("update public.sessions set expires_at = now() - interval '1 second' where id = $1", [session.id]);
    await rejectsWithCode(send(token, 'up'), 'REMOTE_NOT_FOUND');
  });
});

describe('at the same moment', () => {
  test('parallel votes, reactions and poll answers are all counted exactly once', async () => {
    const { teacher, session, kid } = await classWithStudent();
    const q = await ask(kid, session.id, 'Everyone vote now');
    const poll = await rpc(pool, teacher, 'create_poll', {
      p_session_id: session.id,
      p_question: 'Now?',
      p_options: ['a', 'b'],
    });
    const kids = [];
    for (let i = 0; i < 16; i++) {
      const u = await newUser(pool);
      await rpc(pool, u, 'join_session', { p_code: session.code });
      kids.push(u);
    }
    await Promise.all(
      kids.flatMap((u, i) => [
        rpc(pool, u, 'vote_question', { p_question_id: q.id }),
        rpc(pool, u, 'react_to_question', { p_question_id: q.id, p_reaction: 'like' }),
        rpc(pool, u, 'vote_poll', { p_poll_id: poll.id, p_option: i % 2 }),
      ]),
    );
    const { rows } = await pool.query('select votes_count from public.questions where id = $1', [q.id]);
    assert.equal(rows[0].votes_count, 16);
    assert.deepEqual((await rpc(pool, teacher, 'get_question_reactions', { p_session_id: session.id })).reactions, {
      [q.id]: { like: 16 },
    });
    const { poll: final } = await rpc(pool, teacher, 'get_session_poll', { p_session_id: session.id });
    assert.deepEqual([final.counts, final.total], [[8, 8], 16]);
  });

  test('the same question sent while another is being stored waits for it and is refused', async () => {
    const { session, kid } = await classWithStudent();
    const other = await newUser(pool);
    await rpc(pool, other, 'join_session', { p_code: session.code });
    const body = 'Is the exam open book?';
    const first = await pool.connect();
    try {
      await first.query('begin');
      await first.query('set local role authenticated');
      await first.query("select set_config('request.jwt.claims', $1, true)", [JSON.stringify({ sub: kid })]);
      await first.query('select public.ask_question($1, $2)', [session.id, body]);
      // The first is stored but not committed; the second now starts.
      const second = ask(other, session.id, body).then(
        (q) => ({ ok: q }),
        (err) => ({ err }),
      );
      let outcome;
      for (;;) {
        const { rows } = await pool.query(
          "select count(*)::int as n from pg_stat_activity where datname = current_database() and wait_event_type = 'Lock'",
        );
        if (rows[0].n > 0) break;
        outcome = await Promise.race([second, new Promise((r) => setTimeout(() => r(null), 20))]);
        if (outcome) break;
      }
      await first.query('commit');
      outcome = await second;
      assert.equal(outcome.err?.message, 'DUPLICATE_QUESTION', 'the second waits for the first and sees it');
    } finally {
      await first.query('rollback').catch(() => {});
      first.release();
    }
    const { rows } = await pool.query('select count(*)::int as n from public.questions where session_id = $1', [
      session.id,
    ]);
    assert.equal(rows[0].n, 1);
  });
});

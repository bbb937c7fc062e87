// The teacher's written replies and the class export in the database: only
// the class's owner writes a reply, students read it with the question, the
// class channel carries it with the question, and refused calls change nothing.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { asUser, messageMark, messagesSince, openClass, rejectsWithCode, rpc, useFreshDatabase } from './helpers.mjs';

const pool = useFreshDatabase();

const ask = (user, session, body) => rpc(pool, user, 'ask_question', { p_session_id: session.id, p_body: body });
const reply = (user, q, text, mark) =>
  rpc(pool, user, 'set_question_reply', {
    p_question_id: q.id,
    p_reply: text,
    ...(mark === undefined ? {} : { p_mark_answered: mark }),
  });
const stored = async (id) =>
  (
    await pool.query(
      'select status, answered_at, reply, replied_at, reply_edited_at from public.questions where id = $1',
      [id],
    )
  ).rows[0];

describe('replies', () => {
  test('a reply marks the question answered, reaches the class channel and students read it', async () => {
    const { teacher, session, students } = await openClass(pool, { students: 2 });
    const q = await ask(students[0], session, 'When is the test?');
    const mark = await messageMark(pool);
    const first = await reply(teacher, q, '  We will cover this on Friday.\r\nSee https://example.org/a  ');
    assert.equal(first.reply, 'We will cover this on Friday.\nSee https://example.org/a');
    assert.equal(first.status, 'answered');
    assert.ok(first.replied_at);
    assert.equal(first.reply_edited_at, null);

    const onClass = (await messagesSince(pool, mark)).filter((m) => m.topic === `session:${session.id}`);
    assert.deepEqual(
      onClass.map((m) => [m.event, m.payload.id, m.payload.status, m.payload.reply]),
      [['question_upserted', q.id, 'answered', first.reply]],
    );
    const [read] = await asUser(pool, students[1], 'select reply, replied_at from public.questions where id = $1', [
      q.id,
    ]);
    assert.equal(read.reply, first.reply);

    // Editing keeps the first time and notes the edit; the same text again is no change and no broadcast.
    const edited = await reply(teacher, q, 'Moved to Monday.');
    assert.equal(edited.replied_at, first.replied_at);
    assert.ok(edited.reply_edited_at);
    const again = await messageMark(pool);
    await reply(teacher, q, 'Moved to Monday.');
    assert.deepEqual(await messagesSince(pool, again), []);

    // Deleting clears all three and tells the class; the question stays answered.
    const cleared = await rpc(pool, teacher, 'delete_question_reply', { p_question_id: q.id });
    assert.deepEqual([cleared.reply, cleared.replied_at, cleared.reply_edited_at], [null, null, null]);
    assert.equal((await stored(q.id)).status, 'answered');
    const last = (await messagesSince(pool, again)).at(-1);
    assert.deepEqual([last.payload.id, last.payload.reply], [q.id, null]);
  });

  test('unticked "mark answered" keeps the status; held-back questions keep theirs and stay off the class channel', async () => {
    const { teacher, session, students } = await openClass(pool, { students: 1 });
    const open = await ask(students[0], session, 'Keep me open?');
    assert.equal((await reply(teacher, open, 'Partly: more next week.', false)).status, 'active');

    const hidden = await ask(students[0], session, 'Hide me, then reply?');
    await rpc(pool, teacher, 'set_question_status', { p_question_id: hidden.id, p_status: 'hidden' });
    const mark = await messageMark(pool);
    const r = await reply(teacher, hidden, 'A private note for the teacher.');
    assert.equal(r.status, 'hidden');
    const sent = await messagesSince(pool, mark);
    assert.ok(sent.every((m) => !JSON.stringify(m.payload).includes('private note')));
    const seen = await asUser(pool, students[0], 'select id from public.questions where id = $1', [hidden.id]);
    assert.deepEqual(seen, []);
  });

  test('bad replies are refused with a code and change nothing', async () => {
    const { teacher, session, students } = await openClass(pool, { students: 1 });
    const other = await openClass(pool);
    const q = await ask(students[0], session, 'Will you reply?');
    await reply(teacher, q, 'The first reply.', false);
    const before = await stored(q.id);
    const cases = [
      ['over the limit', () => reply(teacher, q, 'x'.repeat(1001)), 'REPLY_TOO_LONG'],
      ['a control character', () => reply(teacher, q, 'bell\u0007here'), 'REPLY_INVALID'],
      ['a tab', () => reply(teacher, q, 'a\tb'), 'REPLY_INVALID'],
      ['a direction override', () => reply(teacher, q, 'abc\u202Edef'), 'REPLY_INVALID'],
      ['only spaces', () => reply(teacher, q, ' \n\u200B '), 'REPLY_EMPTY'],
      ['null', () => reply(teacher, q, null), 'REPLY_EMPTY'],
      ["another teacher's question", () => reply(other.teacher, q, 'Mine now.'), 'FORBIDDEN'],
      ['a student', () => reply(students[0], q, 'I answer myself.'), 'FORBIDDEN'],
      [
        'a delete by a student',
        () => rpc(pool, students[0], 'delete_question_reply', { p_question_id: q.id }),
        'FORBIDDEN',
      ],
      [
        'a delete by another teacher',
        () => rpc(pool, other.teacher, 'delete_question_reply', { p_question_id: q.id }),
        'FORBIDDEN',
      ],
      ['no question', () => reply(teacher, { id: other.session.id }, 'Nothing here.'), 'QUESTION_NOT_FOUND'],
    ];
    for (const [name, call, code] of cases) {
      await rejectsWithCode(call(), code).catch((err) => assert.fail(`${name}: ${err.message}`));
    }
    assert.deepEqual(await stored(q.id), before);
    // Exactly the limit is accepted; there is no way around the procedures.
    assert.equal((await reply(teacher, q, 'y'.repeat(1000))).reply.length, 1000);
    await assert.rejects(
      asUser(pool, teacher, "update public.questions set reply = 'direct' where id = $1", [q.id]),
      /permission denied/,
    );
  });
});

describe("the asker's own questions", () => {
  test('a student reads the ids of the questions they asked, and nobody else does', async () => {
    const { teacher, session, students } = await openClass(pool, { students: 2 });
    const [asker, other] = students;
    const first = await ask(asker, session, 'My first question?');
    await ask(other, session, 'Not mine at all?');
    const second = await ask(asker, session, 'My second question?');
    assert.deepEqual(await rpc(pool, asker, 'my_questions', { p_session_id: session.id }), [first.id, second.id]);
    await rpc(pool, teacher, 'set_question_status', { p_question_id: second.id, p_status: 'hidden' });
    assert.deepEqual(await rpc(pool, asker, 'my_questions', { p_session_id: session.id }), [first.id]);
    const outsider = await openClass(pool);
    await rejectsWithCode(
      rpc(pool, outsider.teacher, 'my_questions', { p_session_id: session.id }),
      'NOT_A_PARTICIPANT',
    );
  });
});

describe('class export', () => {
  test('the owner reads every question with its reactions and every poll with its counts; others are refused', async () => {
    const { teacher, session, students } = await openClass(pool, { students: 2 });
    const q1 = await ask(students[0], session, 'First question?');
    const q2 = await ask(students[1], session, 'Second question?');
    await rpc(pool, teacher, 'set_question_status', { p_question_id: q2.id, p_status: 'hidden' });
    await reply(teacher, q1, 'Answered here.');
    for (const s of students) await rpc(pool, s, 'react_to_question', { p_question_id: q1.id, p_reaction: 'like' });
    await rpc(pool, students[0], 'react_to_question', { p_question_id: q1.id, p_reaction: 'wow' });
    const poll = await rpc(pool, teacher, 'create_poll', {
      p_session_id: session.id,
      p_question: 'Pick one',
      p_options: ['A', 'B', 'C'],
    });
    await rpc(pool, students[0], 'vote_poll', { p_poll_id: poll.id, p_option: 1 });
    await rpc(pool, students[1], 'vote_poll', { p_poll_id: poll.id, p_option: 1 });
    await rpc(pool, teacher, 'close_poll', { p_poll_id: poll.id });
    // A quiz never revealed still reaches its owner's spreadsheet with its counts and answer.
    const quiz = await rpc(pool, teacher, 'create_poll', {
      p_session_id: session.id,
      p_question: '2 + 2?',
      p_options: ['3', '4'],
      p_quiz: true,
      p_correct: [1],
    });
    await rpc(pool, students[0], 'answer_poll', { p_poll_id: quiz.id, p_options: [1] });

    const data = await rpc(pool, teacher, 'get_class_export', { p_session_id: session.id });
    assert.equal(data.session.code, session.code);
    assert.deepEqual(
      data.questions.map((q) => [q.body, q.status, q.reply, q.reactions]),
      [
        ['First question?', 'answered', 'Answered here.', { like: 2, wow: 1 }],
        ['Second question?', 'hidden', null, {}],
      ],
    );
    assert.deepEqual(
      data.polls.map((p) => [p.question, p.options, p.counts, p.total, p.correct ?? null]),
      [
        ['Pick one', ['A', 'B', 'C'], [0, 2, 0], 2, null],
        ['2 + 2?', ['3', '4'], [0, 1], 1, [1]],
      ],
    );

    const other = await openClass(pool);
    const cases = [
      ['another teacher', other.teacher, session.id, 'FORBIDDEN'],
      ['a student of the class', students[0], session.id, 'FORBIDDEN'],
      ['no class', teacher, q1.id, 'SESSION_NOT_FOUND'],
    ];
    for (const [name, user, id, code] of cases) {
      await rejectsWithCode(rpc(pool, user, 'get_class_export', { p_session_id: id }), code).catch((err) =>
        assert.fail(`${name}: ${err.message}`),
      );
    }
  });
});

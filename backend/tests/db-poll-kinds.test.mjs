// Kinds of poll at the database: each kind answered, changed, closed and
// revealed by real students, the counts read back against the stored answers,
// and every bad input refused with nothing stored.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { messageMark, messagesSince, newUser, openClass, rejectsWithCode, rpc, useFreshDatabase } from './helpers.mjs';

const pool = useFreshDatabase();

const create = (teacher, session, args) => rpc(pool, teacher, 'create_poll', { p_session_id: session.id, ...args });
const answer = (user, poll, args) => rpc(pool, user, 'answer_poll', { p_poll_id: poll.id, ...args });
const storedAnswers = async (poll) =>
  (await pool.query('select count(*)::int as n from public.poll_votes where poll_id = $1', [poll.id])).rows[0].n;

// Per kind: how it is made, what three students answer first, what the first
// student changes to, and the results expected after each step.
const kinds = [
  {
    name: 'single choice',
    make: { p_question: 'Best?', p_options: ['a', 'b', 'c'] },
    answers: [{ p_options: [0] }, { p_options: [2] }, { p_options: [2] }],
    change: { p_options: [1] },
    first: { counts: [1, 0, 2], total: 3 },
    changed: { counts: [0, 1, 2], total: 3 },
    mine: { my_option: 1 },
  },
  {
    name: 'multiple choice',
    make: { p_kind: 'multiple', p_question: 'Which?', p_options: ['a', 'b', 'c'] },
    answers: [{ p_options: [0, 2] }, { p_options: [2] }, { p_options: [1, 0, 2] }],
    change: { p_options: [1] },
    first: { counts: [2, 1, 3], total: 3 },
    changed: { counts: [1, 2, 2], total: 3 },
    mine: { my_options: [1] },
  },
  {
    name: 'rating 1 to 5',
    make: { p_kind: 'rating', p_question: 'How hard?', p_rating_max: 5, p_low_label: 'Easy', p_high_label: 'Hard' },
    answers: [{ p_rating: 1 }, { p_rating: 5 }, { p_rating: 3 }],
    change: { p_rating: 4 },
    first: { counts: [1, 0, 1, 0, 1], total: 3, mean: 3, low_label: 'Easy', high_label: 'Hard', rating_max: 5 },
    changed: { counts: [0, 0, 1, 1, 1], total: 3, mean: 4 },
    mine: { my_rating: 4 },
  },
  {
    name: 'rating 1 to 10',
    make: { p_kind: 'rating', p_question: 'How sure?', p_rating_max: 10 },
    answers: [{ p_rating: 10 }, { p_rating: 10 }, { p_rating: 1 }],
    change: { p_rating: 2 },
    first: { counts: [1, 0, 0, 0, 0, 0, 0, 0, 0, 2], total: 3, mean: 7 },
    changed: { counts: [1, 1, 0, 0, 0, 0, 0, 0, 0, 1], total: 3, mean: 4.33 },
    mine: { my_rating: 2 },
  },
  {
    name: 'open text',
    make: { p_kind: 'text', p_question: 'One word?' },
    answers: [{ p_text: 'Photosynthesis ' }, { p_text: 'photosynthesis' }, { p_text: '  light   energy ' }],
    change: { p_text: 'Light energy' },
    first: {
      counts: [],
      total: 3,
      answers: [
        { text: 'Photosynthesis', count: 2, lang: 'en' },
        { text: 'light energy', count: 1, lang: 'en' },
      ],
    },
    changed: {
      counts: [],
      total: 3,
      answers: [
        { text: 'Light energy', count: 2, lang: 'en' },
        { text: 'photosynthesis', count: 1, lang: 'en' },
      ],
    },
    mine: { my_text: 'Light energy' },
  },
  {
    name: 'quiz, single choice',
    make: { p_question: '2 + 2?', p_options: ['3', '4', '5'], p_quiz: true, p_correct: [1] },
    answers: [{ p_options: [1] }, { p_options: [0] }, { p_options: [1] }],
    change: { p_options: [2] },
    hidden: true,
    first: { counts: [], total: 3 },
    changed: { counts: [], total: 3 },
    revealed: { counts: [1, 1, 1], total: 3, correct: [1], revealed: true },
    mine: { my_option: 2 },
    right: [false, false, true],
  },
  {
    name: 'quiz, multiple choice',
    make: { p_kind: 'multiple', p_question: 'Primes?', p_options: ['2', '4', '7'], p_quiz: true, p_correct: [2, 0] },
    answers: [{ p_options: [0] }, { p_options: [2, 0] }, { p_options: [0, 1, 2] }],
    change: { p_options: [0, 2] },
    hidden: true,
    first: { counts: [], total: 3 },
    changed: { counts: [], total: 3 },
    revealed: { counts: [3, 1, 3], total: 3, correct: [0, 2], revealed: true },
    mine: { my_options: [0, 2] },
    right: [true, true, false],
  },
];

function pick(record, expected) {
  return Object.fromEntries(Object.keys(expected).map((k) => [k, record[k]]));
}

// Tallies reach the class in its next batch of counts, as if the class's last
// message went out a while ago; the owner hears each change at once elsewhere.
async function classTallies(session, poll, mark) {
  await pool.query("update private.count_sends set sent_at = sent_at - interval '1 minute' where session_id = $1", [
    session.id,
  ]);
  await pool.query('select private.flush_counts()');
  return (await messagesSince(pool, mark))
    .filter((m) => m.topic === `session:${session.id}` && m.event === 'counts_changed')
    .map((m) => m.payload.poll?.[poll.id])
    .filter(Boolean);
}

describe('poll kinds: answer, change, close, reveal', () => {
  for (const kind of kinds) {
    test(kind.name, async () => {
      const { teacher, session, students } = await openClass(pool, { students: 3 });
      const poll = await create(teacher, session, kind.make);
      assert.equal(poll.status, 'open');

      let mark = await messageMark(pool);
      for (const [i, a] of kind.answers.entries()) {
        await answer(students[i], poll, { ...a, p_lang: 'en-GB' });
      }
      const batches = await classTallies(session, poll, mark);
      assert.equal(batches.length, 1, 'every answer in one batch');
      const last = batches[0];
      assert.deepEqual(pick(last, kind.first), kind.first);
      if (kind.hidden) assert.equal(last.correct, undefined, 'the class does not see the correct options');

      mark = await messageMark(pool);
      const changed = await answer(students[0], poll, { ...kind.change, p_lang: 'en' });
      assert.deepEqual(pick(changed, kind.changed), kind.changed);
      assert.deepEqual(pick(changed, kind.mine), kind.mine);
      const [update] = await classTallies(session, poll, mark);
      assert.deepEqual(pick(update, kind.changed), kind.changed);
      assert.equal(update.my_option, undefined, 'the batch names nobody');
      assert.equal(await storedAnswers(poll), 3, 'a change replaces the answer');

      mark = await messageMark(pool);
      await answer(students[0], poll, kind.change);
      await classTallies(session, poll, mark);
      assert.deepEqual(await messagesSince(pool, mark), [], 'the same answer again changes nothing');

      const teacherView = await rpc(pool, teacher, 'get_session_poll', { p_session_id: session.id });
      assert.equal(teacherView.poll.total, 3);
      if (kind.hidden) assert.deepEqual(teacherView.poll.correct, kind.revealed.correct);

      const closed = await rpc(pool, teacher, 'close_poll', { p_poll_id: poll.id });
      assert.equal(closed.status, 'closed');
      await rejectsWithCode(answer(students[1], poll, kind.change), 'POLL_CLOSED');

      if (!kind.revealed) {
        await rejectsWithCode(rpc(pool, teacher, 'reveal_poll', { p_poll_id: poll.id }), 'POLL_NOT_QUIZ');
        return;
      }
      const studentBefore = await rpc(pool, students[1], 'get_session_poll', { p_session_id: session.id });
      assert.deepEqual(studentBefore.poll.counts, [], 'closing alone keeps a quiz hidden');
      mark = await messageMark(pool);
      const revealed = await rpc(pool, teacher, 'reveal_poll', { p_poll_id: poll.id });
      assert.deepEqual(pick(revealed, kind.revealed), kind.revealed);
      const [shown] = await messagesSince(pool, mark);
      assert.deepEqual(pick(shown.payload, kind.revealed), kind.revealed);
      for (const [i, right] of kind.right.entries()) {
        const view = await rpc(pool, students[i], 'get_session_poll', { p_session_id: session.id });
        assert.equal(view.poll.my_correct, right, `student ${i}`);
      }
    });
  }

  test('revealing an open quiz closes it and answers stop', async () => {
    const { teacher, session, students } = await openClass(pool, { students: 1 });
    const poll = await create(teacher, session, {
      p_question: 'Q?',
      p_options: ['a', 'b'],
      p_quiz: true,
      p_correct: [0],
    });
    await answer(students[0], poll, { p_options: [0] });
    const revealed = await rpc(pool, teacher, 'reveal_poll', { p_poll_id: poll.id });
    assert.equal(revealed.status, 'closed');
    assert.deepEqual(revealed.counts, [1, 0]);
    await rejectsWithCode(answer(students[0], poll, { p_options: [1] }), 'POLL_CLOSED');
    await rejectsWithCode(rpc(pool, students[0], 'reveal_poll', { p_poll_id: poll.id }), 'FORBIDDEN');
  });

  test('polls made before kinds existed, and old phones, read as single choice', async () => {
    const { teacher, session, students } = await openClass(pool, { students: 2 });
    const poll = await create(teacher, session, { p_question: 'Old?', p_options: ['x', 'y'] });
    assert.equal(poll.kind, 'single');
    assert.equal(poll.quiz, undefined);
    const voted = await rpc(pool, students[0], 'vote_poll', { p_poll_id: poll.id, p_option: 1 });
    assert.deepEqual(voted.counts, [0, 1]);
    await rejectsWithCode(rpc(pool, students[0], 'vote_poll', { p_poll_id: poll.id, p_option: 0 }), 'ALREADY_VOTED');
    const multi = await create(teacher, session, { p_kind: 'multiple', p_question: 'M?', p_options: ['x', 'y'] });
    const one = await rpc(pool, students[1], 'vote_poll', { p_poll_id: multi.id, p_option: 0 });
    assert.deepEqual(one.counts, [1, 0]);
  });

  test('a time limit closes the poll for answers once it has passed', async () => {
    const { teacher, session, students } = await openClass(pool, { students: 1 });
    const poll = await create(teacher, session, { p_question: 'Quick?', p_options: ['a', 'b'], p_time_limit: 30 });
    assert.match(poll.closes_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    await answer(students[0], poll, { p_options: [0] });
    await pool.query("update public.polls set closes_at = now() - interval '1 second' where id = $1", [poll.id]);
    await rejectsWithCode(answer(students[0], poll, { p_options: [1] }), 'POLL_CLOSED');
    const { poll: after } = await rpc(pool, teacher, 'get_session_poll', { p_session_id: session.id });
    assert.equal(after.status, 'closed');
    assert.deepEqual(after.counts, [1, 0]);
  });
});

describe('open text: the word filter and the teacher', () => {
  test('a filtered answer is held back until let through; a removed word leaves the cloud', async () => {
    const { teacher, session, students } = await openClass(pool, { students: 3 });
    await rpc(pool, teacher, 'add_filter_word', { p_word: 'banana' });
    const poll = await create(teacher, session, { p_kind: 'text', p_question: 'Fruit?' });
    const held = await answer(students[0], poll, { p_text: 'Banana split' });
    assert.equal(held.held, true);
    assert.equal(held.my_text, 'Banana split', 'the student still sees their own answer');
    await answer(students[1], poll, { p_text: 'green apple' });
    await answer(students[2], poll, { p_text: 'apple pie' });
    const cloud = (await rpc(pool, students[1], 'get_session_poll', { p_session_id: session.id })).poll;
    assert.deepEqual(
      cloud.answers.map((a) => a.text),
      ['apple pie', 'green apple'],
    );
    assert.equal(cloud.total, 3);

    const list = await rpc(pool, teacher, 'get_poll_answers', { p_poll_id: poll.id });
    assert.deepEqual(
      list.map((a) => [a.text, a.held, a.shown]),
      [
        ['apple pie', false, true],
        ['Banana split', true, false],
        ['green apple', false, true],
      ],
    );
    await rejectsWithCode(rpc(pool, students[0], 'get_poll_answers', { p_poll_id: poll.id }), 'FORBIDDEN');

    let after = await rpc(pool, teacher, 'set_poll_answer', {
      p_poll_id: poll.id,
      p_text: 'BANANA split',
      p_shown: true,
    });
    assert.deepEqual(after.answers.map((a) => a.text).sort(), ['Banana split', 'apple pie', 'green apple']);
    after = await rpc(pool, teacher, 'set_poll_answer', { p_poll_id: poll.id, p_text: 'Apple', p_shown: false });
    assert.deepEqual(
      after.answers.map((a) => a.text),
      ['Banana split'],
      'removing a word takes out every answer holding it',
    );
    await rejectsWithCode(
      rpc(pool, students[1], 'set_poll_answer', { p_poll_id: poll.id, p_text: 'pie', p_shown: false }),
      'FORBIDDEN',
    );
  });
});

describe('bad input is refused and nothing is stored', () => {
  const creates = [
    ['POLL_OPTIONS_COUNT', { p_question: 'Q?', p_options: [] }],
    ['POLL_OPTIONS_COUNT', { p_question: 'Q?', p_options: null }],
    ['POLL_OPTIONS_COUNT', { p_question: 'Q?', p_options: ['only'] }],
    ['POLL_OPTIONS_COUNT', { p_question: 'Q?', p_options: Array.from({ length: 11 }, (_, i) => `o${i}`) }],
    ['POLL_OPTIONS_COUNT', { p_kind: 'text', p_question: 'Q?', p_options: ['a', 'b'] }],
    ['POLL_OPTION_TOO_LONG', { p_question: 'Q?', p_options: ['a', 'o'.repeat(121)] }],
    ['POLL_OPTIONS_DUPLICATE', { p_kind: 'multiple', p_question: 'Q?', p_options: ['Yes', ' yes '] }],
    ['POLL_RATING_RANGE', { p_kind: 'rating', p_question: 'Q?', p_rating_max: 7 }],
    ['POLL_RATING_RANGE', { p_kind: 'rating', p_question: 'Q?' }],
    ['POLL_RATING_RANGE', { p_question: 'Q?', p_options: ['a', 'b'], p_rating_max: 5 }],
    ['POLL_KIND_INVALID', { p_kind: 'ranking', p_question: 'Q?', p_options: ['a', 'b'] }],
    ['POLL_QUIZ_KIND', { p_kind: 'text', p_question: 'Q?', p_quiz: true, p_correct: [0] }],
    ['POLL_CORRECT_INVALID', { p_question: 'Q?', p_options: ['a', 'b'], p_quiz: true }],
    ['POLL_CORRECT_INVALID', { p_question: 'Q?', p_options: ['a', 'b'], p_quiz: true, p_correct: [0, 1] }],
    ['POLL_CORRECT_INVALID', { p_question: 'Q?', p_options: ['a', 'b'], p_quiz: true, p_correct: [2] }],
    [
      'POLL_CORRECT_INVALID',
      { p_kind: 'multiple', p_question: 'Q?', p_options: ['a', 'b'], p_quiz: true, p_correct: [1, 1] },
    ],
    ['POLL_CORRECT_INVALID', { p_question: 'Q?', p_options: ['a', 'b'], p_correct: [0] }],
    ['POLL_TIME_LIMIT', { p_question: 'Q?', p_options: ['a', 'b'], p_time_limit: 5 }],
  ];
  for (const [code, args] of creates) {
    test(`create_poll: ${code} ${JSON.stringify(args).slice(0, 70)}`, async () => {
      const { teacher, session } = await openClass(pool);
      await rejectsWithCode(create(teacher, session, args), code);
      assert.deepEqual(await rpc(pool, teacher, 'get_session_poll', { p_session_id: session.id }), { poll: null });
    });
  }

  test('inclusive limits: 10 options of 120 characters', async () => {
    const { teacher, session } = await openClass(pool);
    const options = Array.from({ length: 10 }, (_, i) => `${i}`.padEnd(120, 'x'));
    const poll = await create(teacher, session, { p_kind: 'multiple', p_question: 'Q?', p_options: options });
    assert.equal(poll.counts.length, 10);
  });

  const answers = [
    ['single', { p_question: 'Q?', p_options: ['a', 'b'] }, { p_options: [0, 1] }, 'INVALID_OPTION'],
    ['single', { p_question: 'Q?', p_options: ['a', 'b'] }, { p_options: [2] }, 'INVALID_OPTION'],
    ['single', { p_question: 'Q?', p_options: ['a', 'b'] }, { p_options: [] }, 'INVALID_OPTION'],
    ['single', { p_question: 'Q?', p_options: ['a', 'b'] }, { p_rating: 1 }, 'INVALID_OPTION'],
    [
      'multiple',
      { p_kind: 'multiple', p_question: 'Q?', p_options: ['a', 'b'] },
      { p_options: [1, 1] },
      'POLL_CHOICE_DUPLICATE',
    ],
    [
      'multiple',
      { p_kind: 'multiple', p_question: 'Q?', p_options: ['a', 'b'] },
      { p_options: [0, -1] },
      'INVALID_OPTION',
    ],
    ['rating', { p_kind: 'rating', p_question: 'Q?', p_rating_max: 5 }, { p_rating: 6 }, 'POLL_RATING_RANGE'],
    ['rating', { p_kind: 'rating', p_question: 'Q?', p_rating_max: 5 }, { p_rating: 0 }, 'POLL_RATING_RANGE'],
    ['rating', { p_kind: 'rating', p_question: 'Q?', p_rating_max: 5 }, { p_options: [0] }, 'POLL_RATING_RANGE'],
    ['text', { p_kind: 'text', p_question: 'Q?' }, { p_text: ' \u200b  ' }, 'POLL_ANSWER_EMPTY'],
    ['text', { p_kind: 'text', p_question: 'Q?' }, { p_text: null }, 'POLL_ANSWER_EMPTY'],
    ['text', { p_kind: 'text', p_question: 'Q?' }, { p_text: 'x'.repeat(61) }, 'POLL_ANSWER_TOO_LONG'],
    ['text', { p_kind: 'text', p_question: 'Q?' }, { p_options: [0] }, 'INVALID_OPTION'],
  ];
  for (const [kind, make, args, code] of answers) {
    test(`answer_poll (${kind}): ${code} ${JSON.stringify(args).slice(0, 40)}`, async () => {
      const { teacher, session, students } = await openClass(pool, { students: 1 });
      const poll = await create(teacher, session, make);
      await rejectsWithCode(answer(students[0], poll, args), code);
      assert.equal(await storedAnswers(poll), 0);
    });
  }

  test('a text answer of exactly 60 characters is taken', async () => {
    const { teacher, session, students } = await openClass(pool, { students: 1 });
    const poll = await create(teacher, session, { p_kind: 'text', p_question: 'Q?' });
    const got = await answer(students[0], poll, { p_text: 'y'.repeat(60) });
    assert.equal(got.total, 1);
  });

  test("another class's poll, a stranger, an unknown poll, a closed class", async () => {
    const mine = await openClass(pool, { students: 1 });
    const theirs = await openClass(pool, { students: 0 });
    const poll = await create(theirs.teacher, theirs.session, { p_question: 'Q?', p_options: ['a', 'b'] });
    await rejectsWithCode(answer(mine.students[0], poll, { p_options: [0] }), 'NOT_A_PARTICIPANT');
    await rejectsWithCode(answer(await newUser(pool), poll, { p_options: [0] }), 'NOT_A_PARTICIPANT');
    await rejectsWithCode(
      answer(mine.students[0], { id: '00000000-0000-4000-8000-000000000031' }, { p_options: [0] }),
      'POLL_NOT_FOUND',
    );
    const own = await create(mine.teacher, mine.session, { p_question: 'Q?', p_options: ['a', 'b'] });
    await rpc(pool, mine.teacher, 'end_session', { p_session_id: mine.session.id });
    await rejectsWithCode(answer(mine.students[0], own, { p_options: [0] }), 'POLL_CLOSED');
    assert.equal(await storedAnswers(poll), 0);
    assert.equal(await storedAnswers(own), 0);
  });
});

describe('limits on answering', () => {
  test('one student changing an answer over and over is stopped with RATE_LIMITED', async () => {
    const { teacher, session, students } = await openClass(pool, { students: 1 });
    const poll = await create(teacher, session, { p_kind: 'rating', p_question: 'Q?', p_rating_max: 10 });
    const { rows } = await pool.query(
      "select value from private.limits where name = 'poll_answers_per_minute_per_user'",
    );
    const max = rows[0].value;
    for (let i = 0; i < max; i++) await answer(students[0], poll, { p_rating: (i % 10) + 1 });
    await rejectsWithCode(answer(students[0], poll, { p_rating: 1 }), 'RATE_LIMITED');
  });

  test('answers from one address are limited per class', async () => {
    const { teacher, session, students } = await openClass(pool, { students: 3 });
    const poll = await create(teacher, session, { p_kind: 'text', p_question: 'Q?' });
    await pool.query("update private.limits set value = 2 where name = 'poll_answers_per_minute_per_address'");
    try {
      const fromAddress = async (user, text) => {
        const client = await pool.connect();
        try {
          await client.query('begin');
          await client.query('set local role authenticated');
          await client.query("select set_config('request.jwt.claims', $1, true)", [
            JSON.stringify({ sub: user, role: 'authenticated' }),
          ]);
          await client.query("select set_config('request.headers', $1, true)", [
            JSON.stringify({ 'x-real-ip': '203.0.113.9' }),
          ]);
          await client.query('select public.answer_poll(p_poll_id => $1, p_text => $2)', [poll.id, text]);
          await client.query('commit');
        } catch (err) {
          await client.query('rollback');
          throw err;
        } finally {
          client.release();
        }
      };
      await fromAddress(students[0], 'one');
      await fromAddress(students[1], 'two');
      await rejectsWithCode(fromAddress(students[2], 'three'), 'RATE_LIMITED');
      assert.equal(await storedAnswers(poll), 2);
      await answer(students[2], poll, { p_text: 'no address' });
    } finally {
      await pool.query("update private.limits set value = 1200 where name = 'poll_answers_per_minute_per_address'");
    }
  });
});

describe('get_class_polls', () => {
  test("lists the class's polls oldest first in full, quiz results included before any reveal", async () => {
    const { teacher, session, students } = await openClass(pool, { students: 2 });
    const single = await create(teacher, session, { p_question: 'First?', p_options: ['a', 'b'] });
    await answer(students[0], single, { p_options: [1] });
    const quiz = await create(teacher, session, {
      p_kind: 'multiple',
      p_question: 'Primes?',
      p_options: ['2', '4', '7'],
      p_quiz: true,
      p_correct: [0, 2],
    });
    await answer(students[0], quiz, { p_options: [0, 2] });
    await answer(students[1], quiz, { p_options: [0] });
    await rpc(pool, teacher, 'close_poll', { p_poll_id: quiz.id });
    const polls = await rpc(pool, teacher, 'get_class_polls', { p_session_id: session.id });
    assert.deepEqual(
      polls.map((p) => [p.question, p.kind, p.status, p.counts, p.total]),
      [
        ['First?', 'single', 'closed', [0, 1], 1],
        ['Primes?', 'multiple', 'closed', [2, 0, 1], 2],
      ],
    );
    assert.deepEqual([polls[1].correct, polls[1].right, polls[1].revealed], [[0, 2], 1, false]);
    assert.match(polls[0].created_at, /Z$/);
    const classView = await rpc(pool, students[1], 'get_session_poll', { p_session_id: session.id });
    assert.deepEqual(classView.poll.counts, [], 'the class still sees nothing of the unrevealed quiz');
    await rejectsWithCode(rpc(pool, students[0], 'get_class_polls', { p_session_id: session.id }), 'FORBIDDEN');
  });
});

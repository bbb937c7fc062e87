// The teacher's moderation in the database: statuses and who may set them,
// review before questions show, the word filter, pausing a student and the
// one-phone remote. Refused calls change nothing.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import {
  asUser,
  canReceive,
  messageMark,
  messagesSince,
  newUser,
  openClass,
  rejectsWithCode,
  rpc,
  useFreshDatabase,
} from './helpers.mjs';
import { MIGRATION, renderMigration } from '../tools/word-lists.mjs';

const pool = useFreshDatabase();
const COLUMNS = 'id, session_id, body, status, votes_count, created_at, answered_at';

const ask = (user, session, body) => rpc(pool, user, 'ask_question', { p_session_id: session.id, p_body: body });
const readAs = (user, session) =>
  asUser(pool, user, `select ${COLUMNS} from public.questions where session_id = $1 order by created_at`, [session.id]);
const stored = async (id) =>
  (await pool.query('select status, answered_at from public.questions where id = $1', [id])).rows[0];

describe('statuses', () => {
  test('hide keeps answered_at and show again gives back the status the question had', async () => {
    const { teacher, session, students } = await openClass(pool, { students: 1 });
    const answered = await ask(students[0], session, 'Was this answered?');
    const open = await ask(students[0], session, 'Is this still open?');
    await asUser(pool, teacher, "update public.questions set status = 'answered' where id = $1", [answered.id]);
    const { answered_at: at } = await stored(answered.id);
    for (const q of [answered, open]) {
      const hidden = await rpc(pool, teacher, 'set_question_status', { p_question_id: q.id, p_status: 'hidden' });
      assert.equal(hidden.status, 'hidden');
    }
    assert.deepEqual(await stored(answered.id), { status: 'hidden', answered_at: at });
    assert.equal((await rpc(pool, teacher, 'show_question', { p_question_id: answered.id })).status, 'answered');
    assert.deepEqual(await stored(answered.id), { status: 'answered', answered_at: at });
    // The owner's direct update, as the desktop makes it, still works for both ways.
    await asUser(pool, teacher, "update public.questions set status = 'active' where id = $1", [open.id]);
    assert.deepEqual(await stored(open.id), { status: 'active', answered_at: null });
  });

  test('bad status changes are refused and change nothing', async () => {
    const { teacher, session, students } = await openClass(pool, { students: 1 });
    const other = await openClass(pool);
    const q = await ask(students[0], session, 'Which status am I?');
    const cases = [
      [
        'an unknown status',
        () => rpc(pool, teacher, 'set_question_status', { p_question_id: q.id, p_status: 'gone' }),
        'INVALID_STATUS',
      ],
      [
        'pending again',
        () => rpc(pool, teacher, 'set_question_status', { p_question_id: q.id, p_status: 'pending' }),
        'INVALID_STATUS',
      ],
      [
        'a null status',
        () => rpc(pool, teacher, 'set_question_status', { p_question_id: q.id, p_status: null }),
        'INVALID_STATUS',
      ],
      [
        'an unknown status, updated directly',
        () => asUser(pool, teacher, "update public.questions set status = 'gone' where id = $1", [q.id]),
        'INVALID_STATUS',
      ],
      [
        'pending, updated directly',
        () => asUser(pool, teacher, "update public.questions set status = 'pending' where id = $1", [q.id]),
        'INVALID_STATUS',
      ],
      [
        'a hide by another teacher',
        () => rpc(pool, other.teacher, 'set_question_status', { p_question_id: q.id, p_status: 'hidden' }),
        'FORBIDDEN',
      ],
      ['a show by a student', () => rpc(pool, students[0], 'show_question', { p_question_id: q.id }), 'FORBIDDEN'],
      [
        'a hide of no question',
        () => rpc(pool, teacher, 'set_question_status', { p_question_id: other.session.id, p_status: 'hidden' }),
        'QUESTION_NOT_FOUND',
      ],
    ];
    for (const [name, call, code] of cases) {
      await rejectsWithCode(call(), code).catch((err) => assert.fail(`${name}: ${err.message}`));
    }
    // Row security hides the row from another teacher's direct update: no row changes.
    const rows = await asUser(
      pool,
      other.teacher,
      "update public.questions set status = 'hidden' where id = $1 returning id",
      [q.id],
    );
    assert.deepEqual(rows, []);
    assert.equal((await stored(q.id)).status, 'active');
  });
});

describe('review before questions show', () => {
  async function reviewedClass() {
    const c = await openClass(pool, { students: 2 });
    await rpc(pool, c.teacher, 'set_session_moderation', { p_session_id: c.session.id, p_review: true });
    return c;
  }

  test('only the owner and the asker read a pending question, and its text stays off the class channel', async () => {
    const { teacher, session, students } = await reviewedClass();
    const [asker, other] = students;
    const mark = await messageMark(pool);
    const q = await ask(asker, session, 'Secret pending text?');
    assert.equal(q.status, 'pending');
    assert.deepEqual(
      (await readAs(asker, session)).map((r) => r.id),
      [q.id],
    );
    assert.deepEqual(await readAs(other, session), []);
    assert.equal((await readAs(teacher, session))[0].body, 'Secret pending text?');
    const sent = await messagesSince(pool, mark);
    assert.deepEqual(
      sent.map((m) => m.topic),
      [`moderation:${session.id}`],
    );
    assert.equal(sent[0].payload.body, 'Secret pending text?');
    await rejectsWithCode(rpc(pool, other, 'vote_question', { p_question_id: q.id }), 'QUESTION_NOT_VOTABLE');
    await rejectsWithCode(
      rpc(pool, other, 'react_to_question', { p_question_id: q.id, p_reaction: 'like' }),
      'QUESTION_NOT_FOUND',
    );
    assert.equal(await canReceive(pool, other, `moderation:${session.id}`), false);
    assert.equal(await canReceive(pool, teacher, `moderation:${session.id}`), true);
  });

  test('"Show" makes it active for everyone, "Hide" sends no text, turning review off shows nothing', async () => {
    const { teacher, session, students } = await reviewedClass();
    const [asker, other] = students;
    const shown = await ask(asker, session, 'Show me please?');
    const kept = await ask(asker, session, 'Hide me please?');
    await rpc(pool, teacher, 'set_session_moderation', { p_session_id: session.id, p_review: false });
    assert.deepEqual(await readAs(other, session), []);
    const mark = await messageMark(pool);
    assert.equal((await rpc(pool, teacher, 'show_question', { p_question_id: shown.id })).status, 'active');
    await rpc(pool, teacher, 'set_question_status', { p_question_id: kept.id, p_status: 'hidden' });
    const onClass = (await messagesSince(pool, mark)).filter((m) => m.topic === `session:${session.id}`);
    assert.deepEqual(
      onClass.map((m) => [m.payload.id, m.payload.status, m.payload.body]),
      [
        [shown.id, 'active', 'Show me please?'],
        [kept.id, 'hidden', undefined],
      ],
    );
    assert.deepEqual(
      (await readAs(other, session)).map((r) => r.body),
      ['Show me please?'],
    );
  });

  test("the review choice is remembered for the teacher's next class; the filter is on in each", async () => {
    const teacher = await newUser(pool);
    assert.deepEqual(await rpc(pool, teacher, 'get_moderation_settings'), { review: false, words: [] });
    const first = await rpc(pool, teacher, 'create_session', { p_title: null });
    assert.deepEqual([first.review, first.word_filter], [false, true]);
    await rpc(pool, teacher, 'set_session_moderation', {
      p_session_id: first.id,
      p_review: true,
      p_word_filter: false,
    });
    const second = await rpc(pool, teacher, 'create_session', { p_title: null });
    assert.deepEqual([second.review, second.word_filter], [true, true]);
    await rpc(pool, teacher, 'set_moderation_defaults', { p_review: false });
    assert.equal((await rpc(pool, teacher, 'create_session', { p_title: null })).review, false);
    const stranger = await newUser(pool);
    await rejectsWithCode(
      rpc(pool, stranger, 'set_session_moderation', { p_session_id: first.id, p_review: false }),
      'FORBIDDEN',
    );
  });
});

describe('word filter', () => {
  // [text, held back]: every language of the lists, and innocent words that hold a listed one.
  const cases = [
    ['What is the class about?', false],
    ['Is this assessment graded?', false],
    ['Where is Scunthorpe?', false],
    ['Can we redo the analysis?', false],
    ['I am a fan of cocktails and Dickens.', false],
    ['you are an ASS', true],
    ['ＦＵＣＫ', true],
    ['two girls one cup', true],
    ['Das ist Scheiße!', true],
    ['Das ist scheisse', true],
    ['Bitte erklären Sie das nicht noch einmal', false],
    ['Quelle connasse', true],
    ['¿Qué significa cabrón?', true],
    ['¿Puedes hablar con el profesor del curso?', false],
    ['Che cazzo dici', true],
    ['Vai tomar no cu, caralho', true],
    ['Jij bent een klootzak', true],
    ['Ty kurwa', true],
    ['Sen bir orospu', true],
    ['Ты хуй', true],
    ['Что такое химия?', false],
    ['انت شرموطة', true],
    ['这是一个关于细胞分裂的问题', false],
    ['他妈的老师', true],
    ['我他妈的不懂', true],
    ['ชั้นเรียนวันนี้', false],
  ];

  test('matching holds back listed words in every language and passes innocent ones', async () => {
    const { session, students } = await openClass(pool, { students: 1 });
    await pool.query("update private.limits set value = 100 where name = 'questions_per_minute_per_user'");
    try {
      const got = [];
      for (const [text] of cases) got.push([text, (await ask(students[0], session, text)).status === 'pending']);
      assert.deepEqual(got, cases);
    } finally {
      await pool.query("update private.limits set value = 5 where name = 'questions_per_minute_per_user'");
    }
  });

  test("the teacher's own words hold questions back in their classes; the filter can be switched off", async () => {
    const { teacher, session, students } = await openClass(pool, { students: 1 });
    const other = await openClass(pool, { students: 1 });
    const settings = await rpc(pool, teacher, 'add_filter_word', { p_word: '  Homework Machine ' });
    assert.deepEqual(settings.words, ['Homework Machine']);
    await rpc(pool, teacher, 'add_filter_word', { p_word: 'Trámite' });
    assert.equal((await ask(students[0], session, 'Is the HOMEWORK machine on?')).status, 'pending');
    assert.equal((await ask(students[0], session, 'Un tramite, por favor?')).status, 'pending');
    assert.equal((await ask(students[0], session, 'Is the homework done?')).status, 'active');
    assert.equal((await ask(other.students[0], other.session, 'A tramite again?')).status, 'active');
    await rpc(pool, teacher, 'set_session_moderation', { p_session_id: session.id, p_word_filter: false });
    assert.equal((await ask(students[0], session, 'Fuck this homework machine')).status, 'active');
    const removed = await rpc(pool, teacher, 'remove_filter_word', { p_word: 'homework machine' });
    assert.deepEqual(removed.words, ['Trámite']);
  });

  test('bad word entries are refused and the list stays as it was', async () => {
    const teacher = await newUser(pool);
    await rpc(pool, teacher, 'add_filter_word', { p_word: 'kept' });
    const cases = [
      ['x'.repeat(10 * 1024), 'FILTER_WORD_TOO_LONG'],
      ['bad\u0007word', 'FILTER_WORD_INVALID'],
      ['tab\tword', 'FILTER_WORD_INVALID'],
      ['over\u202Eride', 'FILTER_WORD_INVALID'],
      ['?!…', 'FILTER_WORD_INVALID'],
      ['   ', 'FILTER_WORD_EMPTY'],
      [null, 'FILTER_WORD_EMPTY'],
    ];
    for (const [word, code] of cases)
      await rejectsWithCode(rpc(pool, teacher, 'add_filter_word', { p_word: word }), code);
    assert.deepEqual((await rpc(pool, teacher, 'get_moderation_settings')).words, ['kept']);
  });

  test('the committed list migration is what the generator writes from the installed package', () => {
    assert.equal(readFileSync(MIGRATION, 'utf8'), renderMigration());
  });
});

describe('pausing a student', () => {
  test('pause hides their questions and refuses ask, vote, reaction and poll answer; resume gives them back', async () => {
    const { teacher, session, students } = await openClass(pool, { students: 2 });
    const [kid, other] = students;
    const answered = await ask(kid, session, 'My answered one?');
    await rpc(pool, teacher, 'set_question_status', { p_question_id: answered.id, p_status: 'answered' });
    const open = await ask(kid, session, 'My open one?');
    const theirs = await ask(other, session, 'Somebody else asks?');
    const poll = await rpc(pool, teacher, 'create_poll', {
      p_session_id: session.id,
      p_question: 'Ready?',
      p_options: ['Yes', 'No'],
    });
    const pause = await rpc(pool, teacher, 'pause_student', { p_question_id: open.id });
    assert.deepEqual([pause.question.body, pause.questions], ['My open one?', 2]);
    assert.deepEqual(
      (await readAs(other, session)).map((r) => r.body),
      ['Somebody else asks?'],
    );
    const refused = [
      ['ask', () => ask(kid, session, 'Let me ask again?')],
      ['vote', () => rpc(pool, kid, 'vote_question', { p_question_id: theirs.id })],
      ['react', () => rpc(pool, kid, 'react_to_question', { p_question_id: theirs.id, p_reaction: 'like' })],
      ['poll', () => rpc(pool, kid, 'vote_poll', { p_poll_id: poll.id, p_option: 0 })],
    ];
    for (const [name, call] of refused) {
      await rejectsWithCode(call(), 'STUDENT_PAUSED').catch((err) => assert.fail(`${name}: ${err.message}`));
    }
    assert.equal((await rpc(pool, kid, 'my_votes', { p_session_id: session.id })).paused, true);
    const list = await rpc(pool, teacher, 'list_paused_students', { p_session_id: session.id });
    assert.deepEqual(
      list.paused.map((p) => p.id),
      [pause.id],
    );

    const resumed = await rpc(pool, teacher, 'resume_student', { p_pause_id: pause.id });
    assert.equal(resumed.restored, 2);
    assert.equal((await stored(answered.id)).status, 'answered');
    assert.equal((await stored(open.id)).status, 'active');
    for (const [, call] of refused) await call();
    assert.deepEqual((await rpc(pool, teacher, 'list_paused_students', { p_session_id: session.id })).paused, []);
  });

  test('only the owner pauses, lists and resumes, and only in their own class', async () => {
    const { teacher, session, students } = await openClass(pool, { students: 1 });
    const other = await openClass(pool, { students: 1 });
    const q = await ask(students[0], session, 'Who may pause me?');
    await rejectsWithCode(rpc(pool, other.teacher, 'pause_student', { p_question_id: q.id }), 'FORBIDDEN');
    await rejectsWithCode(rpc(pool, students[0], 'pause_student', { p_question_id: q.id }), 'FORBIDDEN');
    await rejectsWithCode(rpc(pool, other.teacher, 'list_paused_students', { p_session_id: session.id }), 'FORBIDDEN');
    const pause = await rpc(pool, teacher, 'pause_student', { p_question_id: q.id });
    await rejectsWithCode(rpc(pool, other.teacher, 'resume_student', { p_pause_id: pause.id }), 'FORBIDDEN');
    await rejectsWithCode(rpc(pool, teacher, 'resume_student', { p_pause_id: other.session.id }), 'PAUSE_NOT_FOUND');
    assert.equal((await stored(q.id)).status, 'hidden');
  });
});

describe('the phone remote', () => {
  test('the first phone claims a link, another is refused, and a new link ends the old one', async () => {
    const { teacher, session, students } = await openClass(pool, { students: 1 });
    const token = await rpc(pool, teacher, 'create_remote_token', { p_session_id: session.id });
    const phone = await newUser(pool);
    const intruder = await newUser(pool);
    assert.equal((await rpc(pool, phone, 'claim_remote', { p_token: token })).session_id, session.id);
    await rejectsWithCode(rpc(pool, intruder, 'claim_remote', { p_token: token }), 'REMOTE_CLAIMED');
    await rejectsWithCode(
      rpc(pool, intruder, 'send_remote_command', { p_token: token, p_command: 'hide' }),
      'REMOTE_CLAIMED',
    );
    const mark = await messageMark(pool);
    await rpc(pool, phone, 'send_remote_command', { p_token: token, p_command: 'hide' });
    assert.deepEqual(
      (await messagesSince(pool, mark)).map((m) => [m.topic, m.payload.command]),
      [[`remote:${session.id}`, 'hide']],
    );
    assert.equal(await canReceive(pool, phone, `moderation:${session.id}`), true);
    assert.equal(await canReceive(pool, intruder, `moderation:${session.id}`), false);

    await rpc(pool, teacher, 'set_session_moderation', { p_session_id: session.id, p_review: true });
    const q = await ask(students[0], session, 'Review me on the phone?');
    const pending = await rpc(pool, phone, 'remote_pending_questions', { p_token: token });
    assert.deepEqual(
      pending.questions.map((x) => x.body),
      ['Review me on the phone?'],
    );
    assert.equal(
      (await rpc(pool, phone, 'remote_moderate', { p_token: token, p_question_id: q.id, p_action: 'show' })).status,
      'active',
    );
    await rejectsWithCode(
      rpc(pool, phone, 'remote_moderate', { p_token: token, p_question_id: q.id, p_action: 'delete' }),
      'INVALID_OPTION',
    );
    const paused = await rpc(pool, phone, 'remote_moderate', {
      p_token: token,
      p_question_id: q.id,
      p_action: 'pause',
    });
    assert.equal(paused.questions, 1);

    const fresh = await rpc(pool, teacher, 'create_remote_token', { p_session_id: session.id });
    await rejectsWithCode(rpc(pool, phone, 'claim_remote', { p_token: token }), 'REMOTE_NOT_FOUND');
    assert.equal(await canReceive(pool, phone, `moderation:${session.id}`), false);
    assert.equal((await rpc(pool, intruder, 'claim_remote', { p_token: fresh })).session_id, session.id);
  });
});

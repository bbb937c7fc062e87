// What is kept of a class and for how long: the owner deletes a class now,
// each teacher chooses how long closed classes are kept, the upkeep purges
// by that choice, and the accounts of students whose classes are all gone are
// removed by the local platform's clean-up.
import { randomUUID } from 'node:crypto';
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

const pool = useFreshDatabase();

/** A procedure called as `user` from `address`, as the gateway passes the caller's address. */
async function rpcAt(user, address, name, args) {
  const client = await pool.connect();
  try {
    await client.query('begin');
    await client.query('set local role authenticated');
    await client.query("select set_config('request.jwt.claims', $1, true)", [
      JSON.stringify({ sub: user, role: 'authenticated' }),
    ]);
    await client.query("select set_config('request.headers', $1, true)", [JSON.stringify({ 'x-real-ip': address })]);
    const keys = Object.keys(args);
    const { rows } = await client.query(
      `select public.${name}(${keys.map((k, i) => `${k} => $${i + 1}`).join(', ')}) as result`,
      keys.map((k) => args[k]),
    );
    await client.query('commit');
    return rows[0].result;
  } catch (err) {
    await client.query('rollback').catch(() => {});
    throw err;
  } finally {
    client.release();
  }
}

/**
 * A class with something in every table a class reaches: questions (one
 * pending), votes, reactions, a poll with an answer, a claimed remote token
 * that has sent a command, a paused student, per-address counters.
 */
async function fullClass(title) {
  const { teacher, session } = await openClass(pool, { title });
  const students = [];
  for (let i = 0; i < 3; i++) {
    const s = await newUser(pool);
    await rpcAt(s, `10.0.0.${i + 1}`, 'join_session', { p_code: session.code });
    students.push(s);
  }
  const [a, b, c] = students;
  const q1 = await rpcAt(a, '10.0.0.1', 'ask_question', {
    p_session_id: session.id,
    p_body: 'Why is the sky blue?',
    p_request_id: randomUUID(),
  });
  const q2 = await rpcAt(b, '10.0.0.2', 'ask_question', { p_session_id: session.id, p_body: 'What about sunsets?' });
  await rpc(pool, b, 'vote_question', { p_question_id: q1.id });
  await rpc(pool, c, 'react_to_question', { p_question_id: q1.id, p_reaction: 'wow' });
  const poll = await rpc(pool, teacher, 'create_poll', {
    p_session_id: session.id,
    p_question: 'Ready?',
    p_options: ['Yes', 'No'],
  });
  await rpc(pool, c, 'vote_poll', { p_poll_id: poll.id, p_option: 0 });
  await rpc(pool, teacher, 'set_session_moderation', { p_session_id: session.id, p_review: true });
  await rpcAt(c, '10.0.0.3', 'ask_question', { p_session_id: session.id, p_body: 'Waiting for review?' });
  await rpc(pool, teacher, 'pause_student', { p_question_id: q2.id });
  const token = await rpc(pool, teacher, 'create_remote_token', { p_session_id: session.id });
  const phone = await newUser(pool);
  await rpc(pool, phone, 'send_remote_command', { p_token: token, p_command: 'down' });
  return { teacher, session, students };
}

/** Every id a class's rows carry: the class, its questions, polls, tokens and pauses. */
async function idsOf(sessionId) {
  const { rows } = await pool.query(
    `select $1::uuid as id
     union all select id from public.questions where session_id = $1
     union all select id from public.polls where session_id = $1
     union all select id from public.remote_tokens where session_id = $1
     union all select id from private.paused_students where session_id = $1`,
    [sessionId],
  );
  return rows.map((r) => r.id);
}

/**
 * Rows anywhere in the project's schemas that mention one of `ids`: uuid
 * columns holding one, text and json columns containing one (counters keyed
 * by "ask:<class>:<address>", channel topics, payloads). Columns are read
 * from the catalogue, so a table added later is searched too.
 * Returns { "schema.table.column": count } for the columns that have some.
 */
async function rowsMentioning(ids) {
  const { rows: columns } = await pool.query(
    `select n.nspname as schema, c.relname as tbl, a.attname as col, format_type(a.atttypid, null) as type
     from pg_attribute a
     join pg_class c on c.oid = a.attrelid
     join pg_namespace n on n.oid = c.relnamespace
     where n.nspname in ('public', 'private', 'realtime', 'local_platform')
       and c.relkind in ('r', 'p') and not c.relispartition
       and a.attnum > 0 and not a.attisdropped
       and format_type(a.atttypid, null) in ('uuid', 'text', 'jsonb', 'text[]', 'uuid[]')`,
  );
  const found = {};
  for (const { schema, tbl, col, type } of columns) {
    const target = `"${schema}"."${tbl}"`;
    const cond =
      type === 'uuid'
        ? `"${col}" = any ($1::uuid[])`
        : `"${col}"::text ilike any (select '%' || x || '%' from unnest($1::text[]) x)`;
    const { rows } = await pool.query(`select count(*)::int as n from ${target} where ${cond}`, [ids]);
    if (rows[0].n > 0) found[`${schema}.${tbl}.${col}`] = rows[0].n;
  }
  return found;
}

const TABLES_OF_A_CLASS = [
  'public.sessions.id',
  'public.participants.session_id',
  'public.questions.session_id',
  'public.question_votes.question_id',
  'public.question_reactions.question_id',
  'public.polls.session_id',
  'public.poll_votes.poll_id',
  'public.remote_tokens.session_id',
  'private.paused_students.session_id',
  'private.paused_questions.question_id',
  'private.question_requests.question_id',
  'private.class_question_counts.session_id',
  'private.class_question_arrivals.session_id',
  'private.class_address_questions.session_id',
  'private.count_changes.session_id',
  'private.rate_events.bucket',
  'realtime.messages.topic',
];

describe('delete_class', () => {
  test('removes every row of the class in every table; the other class of the teacher stays whole', async () => {
    const doomed = await fullClass('Physics');
    const kept = await openClass(pool, { students: 1 });
    // The same teacher's second class.
    await pool.query('update public.sessions set owner_id = $1 where id = $2', [doomed.teacher, kept.session.id]);
    await rpc(pool, kept.students[0], 'ask_question', { p_session_id: kept.session.id, p_body: 'Still here?' });
    await rpc(pool, doomed.teacher, 'end_session', { p_session_id: doomed.session.id });

    const ids = await idsOf(doomed.session.id);
    const before = await rowsMentioning(ids);
    for (const where of TABLES_OF_A_CLASS) assert.ok(before[where] > 0, `the fixture fills ${where}`);
    const keptIds = await idsOf(kept.session.id);
    const keptBefore = await rowsMentioning(keptIds);

    const mark = await messageMark(pool);
    await rpc(pool, doomed.teacher, 'delete_class', { p_session_id: doomed.session.id });

    // Only the end-of-class broadcast sent on the way out is left: an empty payload.
    assert.deepEqual(await rowsMentioning(ids), { 'realtime.messages.topic': 1 });
    const sent = await messagesSince(pool, mark);
    assert.deepEqual(
      sent.map((m) => [m.topic, m.event, Object.keys(m.payload)]),
      [[`session:${doomed.session.id}`, 'session_closed', ['id']]],
    );
    assert.deepEqual(await rowsMentioning(keptIds), keptBefore);
    assert.deepEqual(
      await asUser(pool, doomed.teacher, 'select id from public.sessions where id = $1', [doomed.session.id]),
      [],
    );
  });

  test('"end and delete" ends a running class and deletes it in one call; students hear it ended', async () => {
    const { teacher, session, students } = await openClass(pool, { students: 1 });
    await rpc(pool, students[0], 'ask_question', { p_session_id: session.id, p_body: 'Ending soon?' });
    const mark = await messageMark(pool);
    await rpc(pool, teacher, 'delete_class', { p_session_id: session.id, p_end: true });
    assert.deepEqual(await rowsMentioning(await idsOf(session.id)), { 'realtime.messages.topic': 1 });
    assert.deepEqual(
      (await messagesSince(pool, mark)).map((m) => [m.topic, m.event]),
      [[`session:${session.id}`, 'session_closed']],
    );
  });

  test('refusals delete nothing', async () => {
    const running = await fullClass('Running');
    const other = await openClass(pool);
    const cases = [
      ['a running class without "end"', running.teacher, { p_session_id: running.session.id }, 'CLASS_RUNNING'],
      [
        'a running class with "end" false',
        running.teacher,
        { p_session_id: running.session.id, p_end: false },
        'CLASS_RUNNING',
      ],
      ["another teacher's class", other.teacher, { p_session_id: running.session.id, p_end: true }, 'FORBIDDEN'],
      ['a student of the class', running.students[0], { p_session_id: running.session.id, p_end: true }, 'FORBIDDEN'],
      ['no such class', running.teacher, { p_session_id: '00000000-0000-4000-8000-000000000000' }, 'SESSION_NOT_FOUND'],
    ];
    const ids = await idsOf(running.session.id);
    const before = await rowsMentioning(ids);
    for (const [what, user, args, code] of cases) {
      await rejectsWithCode(rpc(pool, user, 'delete_class', args), code).catch((err) => {
        err.message = `${what}: ${err.message}`;
        throw err;
      });
    }
    assert.deepEqual(await rowsMentioning(ids), before);
  });

  test('a class already purged is not found', async () => {
    const { teacher, session } = await openClass(pool);
    await rpc(pool, teacher, 'delete_class', { p_session_id: session.id, p_end: true });
    await rejectsWithCode(rpc(pool, teacher, 'delete_class', { p_session_id: session.id }), 'SESSION_NOT_FOUND');
  });
});

describe('retention', () => {
  test('30 days until a teacher chooses; only the five choices are taken; a refused one changes nothing', async () => {
    const teacher = await newUser(pool);
    assert.deepEqual(await rpc(pool, teacher, 'get_retention'), { retention_days: 30, choices: [1, 7, 30, 90, 365] });
    for (const days of [1, 7, 30, 90, 365]) {
      assert.equal((await rpc(pool, teacher, 'set_retention', { p_days: days })).retention_days, days);
    }
    for (const bad of [0, -1, 2, 31, 366, null]) {
      await rejectsWithCode(rpc(pool, teacher, 'set_retention', { p_days: bad }), 'INVALID_RETENTION');
    }
    assert.equal((await rpc(pool, teacher, 'get_retention')).retention_days, 365);
    // Each teacher has their own.
    assert.equal((await rpc(pool, await newUser(pool), 'get_retention')).retention_days, 30);
  });

  test('a past class tells its owner when it will be deleted, and follows a new choice', async () => {
    const { teacher, session } = await openClass(pool);
    const [running] = await asUser(
      pool,
      teacher,
      'select retention_days, delete_after from public.sessions where id = $1',
      [session.id],
    );
    assert.deepEqual(running, { retention_days: 30, delete_after: null });
    await rpc(pool, teacher, 'end_session', { p_session_id: session.id });
    const read = async () =>
      (
        await asUser(pool, teacher, 'select closed_at, delete_after from public.sessions where id = $1', [session.id])
      )[0];
    const closed = await read();
    assert.equal(closed.delete_after - closed.closed_at, 30 * 86400e3);
    await rpc(pool, teacher, 'set_retention', { p_days: 7 });
    const moved = await read();
    assert.equal(moved.delete_after - moved.closed_at, 7 * 86400e3);
    // A class created after the choice takes it.
    assert.equal((await rpc(pool, teacher, 'create_session', {})).retention_days, 7);
  });

  test("the upkeep purges each class past its own teacher's retention and keeps those inside it", async () => {
    const closedDaysAgo = async (teacher, days, code) => {
      const { rows } = await pool.query(
        `insert into public.sessions (owner_id, code, status, created_at, closed_at, expires_at)
         values ($1, $2, 'closed', now() - $3 * interval '1 day' - interval '1 hour', now() - $3 * interval '1 day',
                 now() - $3 * interval '1 day') returning id`,
        [teacher, code, days],
      );
      return rows[0].id;
    };
    const brief = await newUser(pool);
    await rpc(pool, brief, 'set_retention', { p_days: 1 });
    const lasting = await newUser(pool);
    await rpc(pool, lasting, 'set_retention', { p_days: 365 });
    const usual = await newUser(pool);
    const cases = [
      [brief, 2, 'RTAAA2', false],
      [brief, 0.5, 'RTAAA3', true],
      [usual, 29, 'RTAAA4', true],
      [usual, 31, 'RTAAA5', false],
      [lasting, 200, 'RTAAA6', true],
      [lasting, 366, 'RTAAA7', false],
    ];
    const ids = [];
    for (const [teacher, days, code] of cases) ids.push(await closedDaysAgo(teacher, days, code));
    // Past its retention but before the upkeep ran: already out of the owner's sight.
    assert.deepEqual(
      await asUser(pool, brief, 'select code from public.sessions where owner_id = $1 order by code', [brief]),
      [{ code: 'RTAAA3' }],
    );
    await pool.query('select private.housekeeping()');
    const { rows } = await pool.query('select id from public.sessions where id = any ($1::uuid[])', [ids]);
    const left = new Set(rows.map((r) => r.id));
    cases.forEach(([, days, code, keep], i) =>
      assert.equal(left.has(ids[i]), keep, `${code}, closed ${days} days ago`),
    );
  });
});

describe('departed students', () => {
  test('accounts whose classes are all gone are removed; teachers and students of a kept class stay', async () => {
    const gone = await openClass(pool, { students: 2 });
    const stays = await openClass(pool);
    const [onlyGone, alsoStays] = gone.students;
    await rpc(pool, alsoStays, 'join_session', { p_code: stays.session.code });
    const permanent = await newUser(pool);
    await pool.query('update auth.users set is_anonymous = false where id = $1', [permanent]);
    await rpc(pool, permanent, 'join_session', { p_code: gone.session.code });
    // A teacher who joined another teacher's class keeps the account their settings hang on.
    const teacher = await newUser(pool);
    await rpc(pool, teacher, 'set_retention', { p_days: 90 });
    await rpc(pool, teacher, 'join_session', { p_code: gone.session.code });

    const users = [onlyGone, alsoStays, permanent, teacher, gone.teacher];
    const present = async () =>
      (await pool.query('select id from auth.users where id = any ($1::uuid[])', [users])).rows.map((r) => r.id).sort();
    // Nothing is removed while the class is kept.
    await pool.query('select local_platform.remove_departed_students()');
    assert.deepEqual(await present(), [...users].sort());

    await rpc(pool, gone.teacher, 'delete_class', { p_session_id: gone.session.id, p_end: true });
    const { rows } = await pool.query('select local_platform.remove_departed_students() as n');
    assert.equal(rows[0].n, 1);
    assert.deepEqual(await present(), [alsoStays, permanent, teacher, gone.teacher].sort());
    assert.equal(
      (await pool.query('select count(*)::int as n from private.departed_students where user_id = $1', [onlyGone]))
        .rows[0].n,
      0,
    );
  });

  test('the purge after retention marks the students of the purged class', async () => {
    const { teacher, session, students } = await openClass(pool, { students: 1 });
    await rpc(pool, teacher, 'end_session', { p_session_id: session.id });
    await pool.query(`update public.sessions set closed_at = now() - interval '31 days' where id = $1`, [session.id]);
    await pool.query('select local_platform.upkeep()');
    assert.equal(
      (await pool.query('select count(*)::int as n from auth.users where id = $1', [students[0]])).rows[0].n,
      0,
    );
    // The teacher's account owns nothing now either, but it is nobody's student: it stays.
    assert.equal((await pool.query('select count(*)::int as n from auth.users where id = $1', [teacher])).rows[0].n, 1);
  });
});

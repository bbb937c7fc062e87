// An unfiltered read or count of questions or classes costs what the caller's
// own classes hold: the planner finds their rows by the class index instead
// of checking every row of every class.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { asUser, newUser, openClass, useFreshDatabase } from './helpers.mjs';

let big, small;

const pool = useFreshDatabase(async (pool) => {
  big = await openClass(pool, { students: 1 });
  small = await openClass(pool, { students: 1 });
  await pool.query(
    `insert into public.questions (session_id, body) select $1, 'Question ' || n from generate_series(1, 20000) n`,
    [big.session.id],
  );
  await pool.query(`insert into public.questions (session_id, body) values ($1, 'Mine?'), ($1, 'Also mine?')`, [
    small.session.id,
  ]);
  // Some classes the student of the small class has nothing to do with.
  // Many classes of someone else's, each with its questions, as on a server in use.
  const other = await newUser(pool);
  await pool.query(
    `with made as (
       insert into public.sessions (owner_id, code, status, closed_at)
       select $1, translate(upper(substr(md5(n::text), 1, 6)), '01', 'GH'), 'closed', now()
       from generate_series(1, 5000) n returning id)
     insert into public.questions (session_id, body)
     select id, 'Another question ' || k from (select id from made limit 300) m, generate_series(1, 40) k`,
    [other],
  );
  await pool.query('analyze');
});

/** The plan's node types and relations, as one flat list. */
function nodes(plan, out = []) {
  out.push(`${plan['Node Type']}${plan['Relation Name'] ? ` on ${plan['Relation Name']}` : ''}`);
  for (const child of plan.Plans ?? []) nodes(child, out);
  return out;
}

test("unfiltered reads of questions and classes use the caller's classes, not every row", async () => {
  const cases = [
    [
      'a student counts every question',
      () => small.students[0],
      'select count(*) from public.questions',
      'questions',
      2,
    ],
    ['a teacher counts every question', () => small.teacher, 'select count(*) from public.questions', 'questions', 2],
    ['a student lists every class', () => small.students[0], 'select count(*) from public.sessions', 'sessions', 1],
  ];
  for (const [name, user, sql, table, expected] of cases) {
    const [
      {
        'QUERY PLAN': [plan],
      },
    ] = await asUser(pool, user(), `explain (format json) ${sql}`);
    const list = nodes(plan.Plan);
    assert.ok(!list.includes(`Seq Scan on ${table}`), `${name}: ${list.join(' > ')}`);
    const [{ count }] = await asUser(pool, user(), sql);
    assert.equal(Number(count), expected, name);
  }
  // The owner of the large class still sees all of it.
  const [{ count }] = await asUser(pool, big.teacher, 'select count(*) from public.questions');
  assert.equal(Number(count), 20000);
});

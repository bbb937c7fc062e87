// Every broadcast the procedures make is stored as a row the realtime service
// delivers: a private broadcast on the class's topic, with an object payload,
// in a partition of realtime.messages, and readable under the channel policy
// by the class's owner. Runs on a database set up as a hosted project's, the
// migrations applied as the non-superuser postgres, where realtime.send turns
// any failure into a warning: a broadcast that is lost is noticed here.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import pg from 'pg';
import { asUser, messageMark, messagesSince, newUser, openClass, rpc } from './helpers.mjs';
import { deployAsPostgres, preparePlatformDatabase, startPlatformCluster } from './platform.mjs';

let cluster;
let pool;

before(async () => {
  cluster = startPlatformCluster();
  await preparePlatformDatabase(cluster, 'postgres', { rules: true });
  const deploy = await deployAsPostgres(cluster.config('postgres', 'postgres'));
  assert.equal(deploy.failed, null, JSON.stringify(deploy.failed));
  pool = new pg.Pool({ ...cluster.config(), max: 4 });
});

after(async () => {
  await pool?.end();
  cluster?.stop();
});

/** Whether `user` may read the stored row `id` of `topic` as a channel member would. */
async function deliverable(user, topic, id) {
  const rows = await asUser(pool, user, 'select 1 from realtime.messages where id = $1', [id], { topic });
  return rows.length === 1;
}

/** A class with a student, a question of theirs and an open poll. */
async function scene() {
  const { teacher, session, students } = await openClass(pool, { students: 2 });
  const [kid, other] = students;
  const question = await rpc(pool, kid, 'ask_question', { p_session_id: session.id, p_body: 'What is a broadcast?' });
  const poll = await rpc(pool, teacher, 'create_poll', {
    p_session_id: session.id,
    p_question: 'Ready?',
    p_options: ['Yes', 'No'],
  });
  const token = await rpc(pool, teacher, 'create_remote_token', { p_session_id: session.id });
  return { teacher, session, kid, other, question, poll, token };
}

// What each procedure (or change) broadcasts: [channel prefix, event] in order.
const cases = [
  [
    'ask_question',
    (s) => rpc(pool, s.other, 'ask_question', { p_session_id: s.session.id, p_body: 'And another one?' }),
    [['session', 'question_upserted']],
  ],
  [
    'vote_question',
    (s) => rpc(pool, s.other, 'vote_question', { p_question_id: s.question.id }),
    [['moderation', 'counts_changed']],
  ],
  [
    'react_to_question',
    (s) => rpc(pool, s.other, 'react_to_question', { p_question_id: s.question.id, p_reaction: 'wow' }),
    [['moderation', 'counts_changed']],
  ],
  [
    'a status update by the owner',
    (s) => asUser(pool, s.teacher, "update public.questions set status = 'answered' where id = $1", [s.question.id]),
    [['session', 'question_upserted']],
  ],
  [
    'create_poll',
    (s) =>
      rpc(pool, s.teacher, 'create_poll', { p_session_id: s.session.id, p_question: 'Again?', p_options: ['A', 'B'] }),
    [
      ['session', 'poll_upserted'],
      ['session', 'poll_upserted'],
    ],
  ],
  [
    'vote_poll',
    (s) => rpc(pool, s.kid, 'vote_poll', { p_poll_id: s.poll.id, p_option: 1 }),
    [['moderation', 'counts_changed']],
  ],
  [
    'the counts flush, after a vote',
    async (s) => {
      // The earlier scenes' classes have counts waiting too; only this class's batch is looked at.
      await pool.query('delete from private.count_changes where session_id <> $1', [s.session.id]);
      // The scene's own text went out just now; its interval is not what is looked at here.
      await pool.query("update private.count_sends set sent_at = sent_at - interval '1 minute'");
      await rpc(pool, s.other, 'vote_question', { p_question_id: s.question.id });
      await pool.query('select private.flush_counts()');
    },
    [
      ['moderation', 'counts_changed'],
      ['session', 'counts_changed'],
    ],
  ],
  ['close_poll', (s) => rpc(pool, s.teacher, 'close_poll', { p_poll_id: s.poll.id }), [['session', 'poll_upserted']]],
  [
    'send_remote_command',
    (s) => rpc(pool, s.kid, 'send_remote_command', { p_token: s.token, p_command: 'down' }),
    [['remote', 'remote_command']],
  ],
  [
    'end_session',
    (s) => rpc(pool, s.teacher, 'end_session', { p_session_id: s.session.id }),
    [
      ['session', 'poll_upserted'],
      ['session', 'session_closed'],
    ],
  ],
  [
    'housekeeping of an expired class',
    async (s) => {
      await pool.query("update public.sessions set expires_at = now() - interval '1 second' where id = $1", [
        s.session.id,
      ]);
      await pool.query('select private.housekeeping()');
    },
    [
      ['session', 'poll_upserted'],
      ['session', 'session_closed'],
    ],
  ],
  [
    'a question removed by an operator',
    (s) => pool.query('delete from public.questions where id = $1', [s.question.id]),
    [['session', 'question_deleted']],
  ],
];

describe('broadcasts are stored for the realtime service', () => {
  for (const [what, act, expected] of cases) {
    test(what, async () => {
      const s = await scene();
      const mark = await messageMark(pool);
      await act(s);
      const stored = await messagesSince(pool, mark);
      assert.deepEqual(
        stored.map((m) => [m.topic, m.event]),
        expected.map(([prefix, event]) => [`${prefix}:${s.session.id}`, event]),
      );
      for (const m of stored) {
        const { rows } = await pool.query(
          'select extension, private, jsonb_typeof(payload) as shape, payload ? $2 as has_id from realtime.messages where id = $1',
          [m.id, 'id'],
        );
        assert.deepEqual(rows, [{ extension: 'broadcast', private: true, shape: 'object', has_id: true }]);
        assert.equal(await deliverable(s.teacher, m.topic, m.id), true, `${m.event} is not readable by the owner`);
        assert.equal(
          await deliverable(await newUser(pool), m.topic, m.id),
          false,
          `${m.event} is readable by a stranger`,
        );
      }
    });
  }
});

describe('a broadcast that cannot be stored', () => {
  test("is lost with only a warning, as on the platform, when today's partition is missing", async () => {
    const s = await scene();
    const client = await pool.connect();
    const warnings = [];
    const onNotice = (n) => n.severity === 'WARNING' && warnings.push(n.message);
    client.on('notice', onNotice);
    try {
      await client.query('begin');
      const { rows: parts } = await client.query(
        `select c.oid::regclass::text as part from pg_inherits i join pg_class c on c.oid = i.inhrelid
         where i.inhparent = 'realtime.messages'::regclass
           and c.relname = 'messages_' || to_char(now()::timestamp, 'YYYY_MM_DD')`,
      );
      assert.equal(parts.length, 1, "today's partition exists");
      await client.query(`alter table realtime.messages detach partition ${parts[0].part}`);
      await client.query('set local role authenticated');
      await client.query("select set_config('request.jwt.claims', $1, true)", [
        JSON.stringify({ sub: s.other, role: 'authenticated' }),
      ]);
      const { rows } = await client.query('select public.ask_question($1, $2) as q', [
        s.session.id,
        'Does this get lost?',
      ]);
      assert.equal(rows[0].q.body, 'Does this get lost?', 'the question itself is stored');
      await client.query('reset role');
      const { rows: stored } = await client.query(
        'select count(*)::int as n from realtime.messages where topic = $1 and event = $2 and payload @> $3',
        [`session:${s.session.id}`, 'question_upserted', JSON.stringify({ id: rows[0].q.id })],
      );
      assert.deepEqual(stored, [{ n: 0 }], 'the broadcast is gone');
      assert.equal(warnings.length, 1);
      assert.match(warnings[0], /question_upserted.*no partition of relation "messages" found/);
    } finally {
      await client.query('rollback').catch(() => {});
      client.off('notice', onNotice);
      client.release();
    }
  });
});

// Who may read and change what, and who may join which channel, at the database.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  asUser,
  canReceive,
  messageMark,
  messagesSince,
  newUser,
  rejectsWithCode,
  rpc,
  useFreshDatabase,
} from './helpers.mjs';

let teacher;
let stranger;
let kid;
let outsider;
let session;
let otherSession;
let visible;
let hidden;

const pool = useFreshDatabase(async () => {
  teacher = await newUser(pool);
  stranger = await newUser(pool);
  kid = await newUser(pool);
  outsider = await newUser(pool);
  session = await rpc(pool, teacher, 'create_session', { p_title: 'Mine' });
  otherSession = await rpc(pool, stranger, 'create_session', { p_title: 'Theirs' });
  await rpc(pool, kid, 'join_session', { p_code: session.code });
  await rpc(pool, outsider, 'join_session', { p_code: otherSession.code });
  visible = await rpc(pool, kid, 'ask_question', { p_session_id: session.id, p_body: 'A visible question' });
  hidden = await rpc(pool, kid, 'ask_question', { p_session_id: session.id, p_body: 'A question to hide' });
  await asUser(pool, teacher, "update public.questions set status = 'hidden' where id = $1", [hidden.id]);
});

const QUESTION_COLUMNS = 'id, session_id, body, status, votes_count, created_at, answered_at';

describe('sessions', () => {
  test('the owner and participants read the class; a second teacher and other students do not', async () => {
    const read = (user) => asUser(pool, user, 'select id from public.sessions where id = $1', [session.id]);
    assert.equal((await read(teacher)).length, 1);
    assert.equal((await read(kid)).length, 1);
    assert.deepEqual(await read(stranger), []);
    assert.deepEqual(await read(outsider), []);
    const all = await asUser(pool, stranger, 'select id from public.sessions');
    assert.deepEqual(
      all.map((r) => r.id),
      [otherSession.id],
    );
  });

  test('nobody writes sessions directly', async () => {
    for (const [user, sql, params] of [
      [teacher, "insert into public.sessions (code) values ('WXYZ23')", []],
      [teacher, "update public.sessions set status = 'closed' where id = $1", [session.id]],
      [teacher, "update public.sessions set expires_at = now() + interval '9 days' where id = $1", [session.id]],
      [stranger, 'delete from public.sessions where id = $1', [session.id]],
    ]) {
      await assert.rejects(asUser(pool, user, sql, params), /permission denied/, sql);
    }
    const { rows } = await pool.query('select status, expires_at from public.sessions where id = $1', [session.id]);
    assert.equal(rows[0].status, 'active');
  });

  test('a second teacher cannot end, poll, or take a remote for the class', async () => {
    for (const [name, args] of [
      ['end_session', { p_session_id: session.id }],
      ['create_poll', { p_session_id: session.id, p_question: 'Q?', p_options: ['a', 'b'] }],
      ['create_remote_token', { p_session_id: session.id }],
      ['get_session_poll', { p_session_id: session.id }],
      ['get_question_reactions', { p_session_id: session.id }],
    ]) {
      await rejectsWithCode(rpc(pool, stranger, name, args), 'FORBIDDEN');
    }
  });

  test('signed-out callers (anon) can neither read nor call anything', async () => {
    await assert.rejects(asUser(pool, null, 'select * from public.sessions'), /permission denied/);
    await assert.rejects(asUser(pool, null, `select ${QUESTION_COLUMNS} from public.questions`), /permission denied/);
    await assert.rejects(rpc(pool, null, 'join_session', { p_code: session.code }), /permission denied/);
    await assert.rejects(
      rpc(pool, null, 'ask_question', { p_session_id: session.id, p_body: 'anonymous?' }),
      /permission denied/,
    );
  });
});

describe('questions', () => {
  test('the owner reads every question, hidden ones included', async () => {
    const rows = await asUser(pool, teacher, `select ${QUESTION_COLUMNS} from public.questions where session_id = $1`, [
      session.id,
    ]);
    assert.deepEqual(rows.map((q) => q.id).sort(), [visible.id, hidden.id].sort());
  });

  test('a participant reads the class questions that are not hidden', async () => {
    const rows = await asUser(pool, kid, `select ${QUESTION_COLUMNS} from public.questions`);
    assert.deepEqual(
      rows.map((q) => q.id),
      [visible.id],
    );
  });

  test('a second teacher and other students read none of them', async () => {
    for (const user of [stranger, outsider]) {
      const rows = await asUser(pool, user, `select ${QUESTION_COLUMNS} from public.questions where session_id = $1`, [
        session.id,
      ]);
      assert.deepEqual(rows, []);
    }
  });

  test('nobody reads the author; select * is refused', async () => {
    for (const user of [teacher, kid]) {
      await assert.rejects(asUser(pool, user, 'select * from public.questions'), /permission denied/);
    }
  });

  test('only the owner updates a status; others change nothing', async () => {
    for (const user of [stranger, kid, outsider]) {
      const rows = await asUser(
        pool,
        user,
        "update public.questions set status = 'answered' where id = $1 returning id",
        [visible.id],
      );
      assert.deepEqual(rows, [], 'no row is visible to update');
    }
    const { rows } = await pool.query('select status from public.questions where id = $1', [visible.id]);
    assert.equal(rows[0].status, 'active');
    await assert.rejects(
      asUser(pool, kid, "insert into public.questions (session_id, body) values ($1, 'sneaky')", [session.id]),
      /permission denied/,
    );
  });
});

describe('channels', () => {
  const id = () => session.id;
  const cases = [
    ['owner', () => teacher, 'session:<class>', true],
    ['owner', () => teacher, 'remote:<class>', true],
    ['participant', () => kid, 'session:<class>', true],
    ['participant', () => kid, 'remote:<class>', false],
    ['second teacher', () => stranger, 'session:<class>', false],
    ['second teacher', () => stranger, 'remote:<class>', false],
    ['student of another class', () => outsider, 'session:<class>', false],
    ['owner', () => teacher, 'SESSION:<class>', false],
    ['owner', () => teacher, 'room:<class>', false],
    ['owner', () => teacher, 'session:<class>x', false],
    ['owner', () => teacher, 'session:<CLASS>', false],
    ['owner', () => teacher, 'session:not-a-uuid', false],
    ['owner', () => teacher, 'session:', false],
  ];
  for (const [who, user, topic, allowed] of cases) {
    test(`${who} ${allowed ? 'may' : 'may not'} receive on ${topic}`, async () => {
      assert.equal(
        await canReceive(pool, user(), topic.replace('<class>', id()).replace('<CLASS>', id().toUpperCase())),
        allowed,
      );
    });
  }

  test('no client can send a broadcast of its own', async () => {
    for (const user of [teacher, kid]) {
      await assert.rejects(
        asUser(
          pool,
          user,
          "insert into realtime.messages (topic, extension, event, payload) values ($1, 'broadcast', 'session_closed', '{}')",
          [`session:${session.id}`],
          { topic: `session:${session.id}` },
        ),
        /row-level security/,
      );
    }
  });
});

describe('broadcast payloads', () => {
  test('hiding a question sends its id and status but not its text again; deleting sends its id', async () => {
    const q = await rpc(pool, kid, 'ask_question', { p_session_id: session.id, p_body: 'Hide me later' });
    const mark = await messageMark(pool);
    await asUser(pool, teacher, "update public.questions set status = 'hidden' where id = $1", [q.id]);
    await asUser(pool, teacher, "update public.questions set status = 'hidden' where id = $1", [q.id]);
    await asUser(pool, teacher, "update public.questions set status = 'answered' where id = $1", [q.id]);
    await pool.query('delete from public.questions where id = $1', [q.id]);
    const events = await messagesSince(pool, mark);
    assert.equal(events.length, 3, 'an update that changes nothing is not broadcast');
    assert.deepEqual(events[0].payload, { id: q.id, session_id: session.id, status: 'hidden', answered_at: null });
    assert.equal(events[1].event, 'question_upserted');
    assert.equal(events[1].payload.body, 'Hide me later');
    assert.equal(events[1].payload.status, 'answered');
    assert.equal(typeof events[1].payload.answered_at, 'string');
    assert.equal(events[2].event, 'question_deleted');
    assert.deepEqual(events[2].payload, { id: q.id });
    assert.ok(events.every((m) => m.topic === `session:${session.id}` && m.private));
  });
});

describe('privileges', () => {
  const PROCEDURES = [
    'create_session(text)',
    'end_session(uuid)',
    'create_poll(uuid,text,text[],text,boolean,integer[],integer,text,text,integer)',
    'reveal_poll(uuid)',
    'answer_poll(uuid,integer[],integer,text,text)',
    'get_poll_answers(uuid)',
    'set_poll_answer(uuid,text,boolean)',
    'get_class_polls(uuid)',
    'close_poll(uuid)',
    'get_session_poll(uuid)',
    'get_question_reactions(uuid)',
    'create_remote_token(uuid)',
    'join_session(text)',
    'ask_question(uuid,text,uuid)',
    'vote_question(uuid)',
    'react_to_question(uuid,text)',
    'vote_poll(uuid,integer)',
    'my_votes(uuid)',
    'send_remote_command(text,text)',
    'set_question_status(uuid,text)',
    'show_question(uuid)',
    'claim_remote(text)',
    'remote_pending_questions(text)',
    'publish_remote_selection(uuid,uuid)',
    'get_moderation_settings()',
    'set_moderation_defaults(boolean)',
    'set_session_moderation(uuid,boolean,boolean)',
    'add_filter_word(text)',
    'remove_filter_word(text)',
    'pause_student(uuid)',
    'resume_student(uuid)',
    'list_paused_students(uuid)',
    'remote_moderate(text,uuid,text)',
    'delete_class(uuid,boolean)',
    'get_retention()',
    'set_retention(integer)',
    'set_question_reply(uuid,text,boolean)',
    'delete_question_reply(uuid)',
    'get_class_export(uuid)',
    'my_questions(uuid)',
  ];
  const POLICY_HELPERS = [
    'can_receive',
    'is_participant',
    'is_retained',
    'is_session_owner',
    'joined_class_ids',
    'owned_class_ids',
  ];

  test('the procedures are callable by signed-in users only', async () => {
    const { rows } = await pool.query(
      `select f, has_function_privilege('authenticated', ('public.' || f)::regprocedure, 'execute') as auth,
              has_function_privilege('anon', ('public.' || f)::regprocedure, 'execute') as anon
       from unnest($1::text[]) f`,
      [PROCEDURES],
    );
    assert.deepEqual(
      rows,
      PROCEDURES.map((f) => ({ f, auth: true, anon: false })),
    );
  });

  test('no other function of ours in public, and only the policy helpers in private, are open to the API roles', async () => {
    const { rows } = await pool.query(
      `select n.nspname as schema, p.proname as name,
              has_function_privilege('authenticated', p.oid, 'execute') as auth,
              has_function_privilege('anon', p.oid, 'execute') as anon
       from pg_proc p join pg_namespace n on n.oid = p.pronamespace
       where n.nspname in ('public', 'private')
         and not exists (select 1 from pg_depend d where d.objid = p.oid and d.deptype = 'e')
       order by 1, 2`,
    );
    const procedureNames = PROCEDURES.map((f) => f.slice(0, f.indexOf('(')));
    const open = rows.filter((r) => r.auth || r.anon);
    assert.deepEqual(
      open.map((r) => `${r.schema}.${r.name}:${r.auth}:${r.anon}`).sort(),
      [
        ...procedureNames.map((n) => `public.${n}:true:false`),
        ...POLICY_HELPERS.map((n) => `private.${n}:true:false`),
      ].sort(),
    );
  });

  test('internal tables are closed; only sessions and listed question columns are readable', async () => {
    const { rows } = await pool.query(
      `select c.relnamespace::regnamespace::text || '.' || c.relname as t, r.role, p.priv,
              has_table_privilege(r.role, c.oid, p.priv) as granted
       from pg_class c
       cross join (values ('anon'), ('authenticated')) r(role)
       cross join (values ('select'), ('insert'), ('update'), ('delete'), ('truncate')) p(priv)
       where c.relkind = 'r' and c.relnamespace::regnamespace::text in ('public', 'private')`,
    );
    const granted = rows.filter((r) => r.granted).map((r) => `${r.t}:${r.role}:${r.priv}`);
    assert.deepEqual(granted, ['public.sessions:authenticated:select']);
    const { rows: cols } = await pool.query(
      `select a.attname as col, has_column_privilege('authenticated', 'public.questions'::regclass, a.attname, 'select') as sel,
              has_column_privilege('authenticated', 'public.questions'::regclass, a.attname, 'update') as upd
       from pg_attribute a where a.attrelid = 'public.questions'::regclass and a.attnum > 0 and not a.attisdropped
       order by a.attnum`,
    );
    assert.deepEqual(
      cols.filter((c) => c.sel).map((c) => c.col),
      [
        'id',
        'session_id',
        'body',
        'status',
        'votes_count',
        'created_at',
        'answered_at',
        'reply',
        'replied_at',
        'reply_edited_at',
      ],
    );
    assert.deepEqual(
      cols.filter((c) => c.upd).map((c) => c.col),
      ['status'],
    );
  });
});

test('a token without a user (signed in as the role only) gets NOT_AUTHENTICATED', async () => {
  const client = await pool.connect();
  try {
    for (const sql of [
      'select public.create_session()',
      "select public.join_session('ABCDEF')",
      'select public.my_votes(gen_random_uuid())',
      'select public.delete_class(gen_random_uuid(), true)',
      'select public.get_retention()',
      'select public.set_retention(30)',
    ]) {
      await client.query('begin');
      await client.query('set local role authenticated');
      await client.query('select set_config(\'request.jwt.claims\', \'{"role":"authenticated"}\', true)');
      await rejectsWithCode(client.query(sql), 'NOT_AUTHENTICATED');
      await client.query('rollback');
    }
  } finally {
    await client.query('rollback').catch(() => {});
    client.release();
  }
});

// Table queries, updates and procedure calls through the real client library,
// including hostile input that must be refused without changing anything.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { database, insertClass, insertQuestion, rawFetch, signedIn, signToken, secrets } from './server-support.mjs';

let db, teacher, other, classId, ids;
const COLS = 'id, session_id, body, status, votes_count, created_at, answered_at';

before(async () => {
  db = await database();
  teacher = await signedIn();
  other = await signedIn();
  classId = await insertClass(db, teacher.user.id, { title: "Teacher's class" });
  ids = {};
  const base = Date.parse('2025-03-03T09:00:00.000Z');
  const rows = [
    ['first', 3, 'active'],
    ['second', 7, 'answered'],
    ["third with 'quotes'; and -- comment", 1, 'hidden'],
    ['fourth', 7, 'active'],
  ];
  for (let i = 0; i < rows.length; i++) {
    const [body, votes, status] = rows[i];
    ids[body.split(' ')[0]] = await insertQuestion(db, classId, body, {
      votes_count: votes,
      status,
      created_at: new Date(base + i * 60000).toISOString(),
    });
  }
  await db.query(`
    create or replace function public.server_test_add(p_a integer, p_b integer default 10) returns integer
      language sql as $$ select p_a + p_b $$;
    create or replace function public.server_test_raise(p_code text) returns void
      language plpgsql as $$ begin raise exception '%', p_code; end $$;
    create or replace function public.server_test_rows(p_n integer)
      returns table (n integer, label text) language sql as $$ select g, 'row ' || g from generate_series(1, p_n) g $$;
    create or replace function public.server_test_options(p_options text[], p_meta jsonb default null) returns jsonb
      language sql as $$ select jsonb_build_object('count', cardinality(p_options), 'last', p_options[cardinality(p_options)], 'meta', p_meta) $$;
    create table if not exists public.server_test_notes (
      id serial primary key, owner uuid not null default auth.uid(), body text not null, tags text[]);
    alter table public.server_test_notes enable row level security;
    drop policy if exists own_notes on public.server_test_notes;
    create policy own_notes on public.server_test_notes for all to authenticated
      using (owner = auth.uid()) with check (owner = auth.uid());
    grant select, insert, delete on public.server_test_notes to authenticated;
    grant usage on sequence public.server_test_notes_id_seq to authenticated;
    create or replace function public.server_test_whoami() returns text
      language sql stable as $$ select auth.uid()::text $$;
    grant execute on function public.server_test_add(integer, integer), public.server_test_raise(text),
      public.server_test_rows(integer), public.server_test_options(text[], jsonb), public.server_test_whoami()
      to authenticated;
  `);
});

after(async () => {
  await db.query(`
    drop function if exists public.server_test_add(integer, integer);
    drop function if exists public.server_test_raise(text);
    drop function if exists public.server_test_rows(integer);
    drop function if exists public.server_test_options(text[], jsonb);
    drop function if exists public.server_test_whoami();
    drop table if exists public.server_test_notes;`);
  await db.end();
});

test('select with filters, order and limit as the restore and feed queries make them', async () => {
  const sb = teacher.sb;
  const { data, error } = await sb
    .from('questions')
    .select(COLS)
    .eq('session_id', classId)
    .order('created_at', { ascending: false })
    .limit(500);
  assert.equal(error, null);
  assert.deepEqual(
    data.map((q) => q.body.split(' ')[0]),
    ['fourth', 'third', 'second', 'first'],
  );
  assert.deepEqual(Object.keys(data[0]).sort(), COLS.split(', ').sort());
  assert.equal(typeof data[0].votes_count, 'number');

  const cases = [
    [
      sb.from('questions').select('body').eq('session_id', classId).gt('votes_count', 3).order('created_at'),
      ['second', 'fourth'],
    ],
    [
      sb
        .from('questions')
        .select('body')
        .eq('session_id', classId)
        .gte('votes_count', 3)
        .lt('votes_count', 7)
        .order('created_at'),
      ['first'],
    ],
    [
      sb.from('questions').select('body').eq('session_id', classId).neq('status', 'active').order('created_at'),
      ['second', 'third'],
    ],
    [
      sb.from('questions').select('body').in('id', [ids.first, ids.fourth]).order('created_at', { ascending: false }),
      ['fourth', 'first'],
    ],
    [
      sb
        .from('questions')
        .select('body')
        .eq('session_id', classId)
        .is('answered_at', null)
        .not('status', 'eq', 'hidden')
        .order('created_at'),
      ['first', 'second', 'fourth'],
    ],
    [
      sb
        .from('questions')
        .select('body')
        .eq('session_id', classId)
        .order('votes_count', { ascending: false })
        .order('created_at')
        .range(1, 2),
      ['fourth', 'first'],
    ],
    [sb.from('questions').select('body').in('session_id', [classId]).lte('votes_count', 1), ['third']],
  ];
  for (const [query, expected] of cases) {
    const { data: rows, error: e } = await query;
    assert.equal(e, null);
    assert.deepEqual(
      rows.map((q) => q.body.split(' ')[0]),
      expected,
    );
  }

  const s = await sb
    .from('sessions')
    .select('*')
    .eq('status', 'active')
    .gt('expires_at', new Date().toISOString())
    .order('created_at', { ascending: false })
    .limit(1);
  assert.equal(s.error, null);
  assert.equal(s.data[0].id, classId);
  assert.equal(s.data[0].title, "Teacher's class");

  const single = await sb.from('sessions').select('id, code').eq('id', classId).single();
  assert.equal(single.error, null);
  assert.equal(single.data.id, classId);
  const none = await sb.from('sessions').select('id').eq('id', '00000000-0000-0000-0000-000000000000').single();
  assert.equal(none.error.code, 'PGRST116');

  const counted = await sb.from('questions').select('id', { count: 'exact' }).eq('session_id', classId).limit(1);
  assert.equal(counted.count, 4);
  assert.equal(counted.data.length, 1);
});

test("row-level security hides another teacher's class and questions", async () => {
  const { data: s } = await other.sb.from('sessions').select('id').eq('id', classId);
  assert.deepEqual(s, []);
  const { data: q } = await other.sb.from('questions').select('id').eq('session_id', classId);
  assert.deepEqual(q, []);
  const upd = await other.sb.from('questions').update({ status: 'hidden' }).eq('id', ids.first).select('id');
  assert.deepEqual(upd.data, []);
  const { rows } = await db.query('select status from public.questions where id = $1', [ids.first]);
  assert.equal(rows[0].status, 'active');
});

test('update by id, with and without the changed row back', async () => {
  const sb = teacher.sb;
  const plain = await sb.from('questions').update({ status: 'answered' }).eq('id', ids.first);
  assert.equal(plain.error, null);
  assert.equal(plain.status, 204);
  const { rows } = await db.query('select status from public.questions where id = $1', [ids.first]);
  assert.equal(rows[0].status, 'answered');
  const back = await sb
    .from('questions')
    .update({ status: 'active' })
    .eq('id', ids.first)
    .select('id, status')
    .single();
  assert.equal(back.error, null);
  assert.deepEqual(back.data, { id: ids.first, status: 'active' });
  // A column the teacher may not change is refused by the database.
  const body = await sb.from('questions').update({ body: 'rewritten' }).eq('id', ids.first);
  assert.equal(body.error.code, '42501');
  assert.equal(body.status, 403);
});

test('insert and delete, with the policies of the caller', async () => {
  const sb = teacher.sb;
  const one = await sb
    .from('server_test_notes')
    .insert({ body: 'first', tags: ['a', 'b'] })
    .select('id, body, tags, owner')
    .single();
  assert.equal(one.error, null);
  assert.equal(one.status, 201);
  assert.deepEqual([one.data.body, one.data.tags, one.data.owner], ['first', ['a', 'b'], teacher.user.id]);
  const many = await sb.from('server_test_notes').insert([{ body: 'second' }, { body: 'third' }]);
  assert.equal(many.error, null);
  assert.equal(many.status, 201);
  const forged = await sb.from('server_test_notes').insert({ body: 'as someone else', owner: other.user.id });
  assert.equal(forged.error.code, '42501');
  const theirs = await other.sb.from('server_test_notes').select('id');
  assert.deepEqual(theirs.data, []);
  const gone = await other.sb.from('server_test_notes').delete().eq('id', one.data.id).select('id');
  assert.deepEqual(gone.data, []);
  const mine = await sb.from('server_test_notes').delete().eq('body', 'second').select('body');
  assert.deepEqual(mine.data, [{ body: 'second' }]);
  const left = await sb.from('server_test_notes').select('body').order('id');
  assert.deepEqual(
    left.data.map((r) => r.body),
    ['first', 'third'],
  );
});

test('procedures: named arguments, defaults, arrays, sets and raised codes', async () => {
  const sb = teacher.sb;
  assert.deepEqual(await sb.rpc('server_test_add', { p_a: 2, p_b: 3 }).then((r) => r.data), 5);
  assert.deepEqual(await sb.rpc('server_test_add', { p_a: 2 }).then((r) => r.data), 12);
  const opts = await sb.rpc('server_test_options', {
    p_options: ['Yes', 'No, it\'s "fine"', 'Maybe'],
    p_meta: { a: [1] },
  });
  assert.deepEqual(opts.data, { count: 3, last: 'Maybe', meta: { a: [1] } });
  const rows = await sb.rpc('server_test_rows', { p_n: 3 });
  assert.deepEqual(rows.data, [
    { n: 1, label: 'row 1' },
    { n: 2, label: 'row 2' },
    { n: 3, label: 'row 3' },
  ]);
  const who = await sb.rpc('server_test_whoami');
  assert.equal(who.data, teacher.user.id);

  const raised = await sb.rpc('server_test_raise', { p_code: 'SESSION_CLOSED' });
  assert.equal(raised.error.message, 'SESSION_CLOSED');
  assert.equal(raised.error.code, 'P0001');
  assert.equal(raised.status, 400);

  const missing = await sb.rpc('server_test_nope', {});
  assert.equal(missing.status, 404);
  assert.equal(missing.error.code, 'PGRST202');
  const wrongArg = await sb.rpc('server_test_add', { p_a: 1, p_zzz: 2 });
  assert.equal(wrongArg.status, 404);
  const badValue = await sb.rpc('server_test_add', { p_a: '1); drop table public.sessions; --' });
  assert.equal(badValue.status, 400);
  assert.equal(badValue.error.code, '22P02');
});

test('hostile identifiers and values are refused or bound, and change nothing', async () => {
  const before = (
    await db.query('select count(*)::int n, max(status) s from public.questions where session_id = $1', [classId])
  ).rows[0];
  const bearer = { authorization: `Bearer ${teacher.session.access_token}` };
  const cases = [
    ['/rest/v1/questions?select=id;drop%20table%20public.questions', 400, 'PGRST100'],
    ['/rest/v1/questions?select=id,body--', 400, 'PGRST100'],
    ['/rest/v1/questions?select=nope', 400, '42703'],
    ['/rest/v1/questions?nope=eq.1', 400, '42703'],
    ['/rest/v1/questions?id%22%20or%201=1--=eq.1', 400, 'PGRST100'],
    ['/rest/v1/questions?order=id;delete', 400, 'PGRST100'],
    ['/rest/v1/questions?order=nope.desc', 400, '42703'],
    ['/rest/v1/questions?limit=1;drop', 400, 'PGRST100'],
    ['/rest/v1/questions?id=eqq.1', 400, 'PGRST100'],
    ['/rest/v1/questions%3Bdrop?select=id', 404, 'PGRST205'],
    ['/rest/v1/pg_authid?select=*', 404, 'PGRST205'],
    ['/rest/v1/rpc/pg_sleep', 404, 'PGRST202'],
  ];
  for (const [path, status, code] of cases) {
    const method = path.includes('/rpc/') ? 'POST' : 'GET';
    const headers = method === 'POST' ? { ...bearer, 'content-type': 'application/json' } : bearer;
    const r = await rawFetch(path, { method, headers, body: method === 'POST' ? '{}' : undefined });
    assert.equal(r.status, status, path);
    assert.equal(r.json.code, code, path);
    assert.equal(typeof r.json.message, 'string', path);
  }
  // Values are data, never SQL.
  const sneaky = await teacher.sb.from('questions').select('id').eq('body', "x' or '1'='1").eq('session_id', classId);
  assert.deepEqual(sneaky.data, []);
  const quoted = await teacher.sb.from('questions').select('body').eq('body', "third with 'quotes'; and -- comment");
  assert.equal(quoted.data.length, 1);
  const inList = await teacher.sb.from('questions').select('id').in('id', [ids.first, "') or true --"]);
  assert.equal(inList.status, 400);
  const patchUnknown = await rawFetch(`/rest/v1/questions?id=eq.${ids.first}`, {
    method: 'PATCH',
    headers: { ...bearer, 'content-type': 'application/json' },
    body: JSON.stringify({ status: 'hidden', "status\" = 'x' --": 1 }),
  });
  assert.equal(patchUnknown.status, 400);
  const notJson = await rawFetch(`/rest/v1/questions?id=eq.${ids.first}`, {
    method: 'PATCH',
    headers: { ...bearer, 'content-type': 'application/json' },
    body: '{"status": ',
  });
  assert.equal(notJson.status, 400);
  const deep = await rawFetch('/rest/v1/rpc/server_test_options', {
    method: 'POST',
    headers: { ...bearer, 'content-type': 'application/json' },
    body: `{"p_options": ${'['.repeat(200000)}${']'.repeat(200000)}}`,
  });
  assert.equal(deep.status, 400);
  assert.equal((await rawFetch('/auth/v1/health')).status, 200);
  const afterRow = (
    await db.query('select count(*)::int n, max(status) s from public.questions where session_id = $1', [classId])
  ).rows[0];
  assert.deepEqual(afterRow, before);
});

test('forged, expired and wrongly signed tokens get 401', async () => {
  const now = Math.floor(Date.now() / 1000);
  const claims = { sub: teacher.user.id, role: 'authenticated', aud: 'authenticated', iat: now, exp: now + 600 };
  const tokens = {
    'wrong secret': signToken(claims, 'y'.repeat(64)),
    expired: signToken({ ...claims, exp: now - 10 }),
    'alg none': signToken(claims, secrets().jwt_secret, { alg: 'none', typ: 'JWT' }).replace(/\.[^.]*$/, '.'),
    'service role claim': signToken({ ...claims, role: 'service_role' }),
    malformed: 'abc.def',
  };
  for (const [name, token] of Object.entries(tokens)) {
    const r = await rawFetch(`/rest/v1/sessions?select=id&id=eq.${classId}`, {
      headers: { authorization: `Bearer ${token}` },
    });
    assert.equal(r.status, 401, name);
    assert.match(r.json.code, /^PGRST30[13]$/, name);
  }
  const good = await rawFetch(`/rest/v1/sessions?select=id&id=eq.${classId}`, {
    headers: { authorization: `Bearer ${signToken(claims)}` },
  });
  assert.equal(good.status, 200);
  assert.equal(good.json.length, 1);
});

test('anonymous callers without a user token see nothing and cannot write', async () => {
  const r = await rawFetch(`/rest/v1/sessions?select=id&id=eq.${classId}`);
  assert.ok(r.status === 401 || (r.status === 200 && r.json.length === 0), `status ${r.status}`);
  const w = await rawFetch(`/rest/v1/questions?id=eq.${ids.first}`, {
    method: 'PATCH',
    headers: { 'content-type': 'application/json' },
    body: '{"status":"hidden"}',
  });
  assert.equal(w.status, 401);
  assert.equal(w.json.code, '42501');
});

test('an oversized body is refused and the server keeps serving', async () => {
  const big = JSON.stringify({ p_a: 1, pad: 'x'.repeat(2 * 1024 * 1024) });
  let status;
  try {
    const r = await rawFetch('/rest/v1/rpc/server_test_add', {
      method: 'POST',
      headers: { authorization: `Bearer ${teacher.session.access_token}`, 'content-type': 'application/json' },
      body: big,
    });
    status = r.status;
  } catch {
    status = 'reset';
  }
  assert.ok(status === 413 || status === 'reset', `status ${status}`);
  const health = await rawFetch('/auth/v1/health');
  assert.equal(health.status, 200);
  const r = await teacher.sb.rpc('server_test_add', { p_a: 1, p_b: 1 });
  assert.equal(r.data, 2);
});

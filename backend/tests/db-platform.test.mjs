// The local stand-in for the platform's own objects (bootstrap.sql): the
// request helpers read claims as the platform's do, and a database made by an
// earlier bootstrap is brought up to date without losing its channel policies
// or its migration history.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import pg from 'pg';
import { ROOT, pgConfig, useFreshDatabase } from './helpers.mjs';

const BOOTSTRAP = readFileSync(join(ROOT, 'backend/server/sql/bootstrap.sql'), 'utf8');

describe('request helpers', () => {
  const pool = useFreshDatabase();
  const A = randomUUID();
  const B = randomUUID();
  // settings made by the gateway -> auth.uid(), auth.role(), auth.jwt() ->> 'sub'
  const cases = [
    ['no claims at all', {}, [null, null, null]],
    [
      'the claims of a signed-in user',
      { 'request.jwt.claims': { sub: A, role: 'authenticated' } },
      [A, 'authenticated', A],
    ],
    ['the claims of the anonymous key', { 'request.jwt.claims': { role: 'anon' } }, [null, 'anon', null]],
    [
      'claim.sub before the claims',
      { 'request.jwt.claim.sub': B, 'request.jwt.claims': { sub: A, role: 'authenticated' } },
      [B, 'authenticated', A],
    ],
    [
      'an empty claim.sub',
      { 'request.jwt.claim.sub': '', 'request.jwt.claims': { sub: A, role: 'authenticated' } },
      [A, 'authenticated', A],
    ],
  ];
  for (const [what, settings, expected] of cases) {
    test(what, async () => {
      const client = await pool.connect();
      try {
        await client.query('begin');
        for (const [name, value] of Object.entries(settings)) {
          await client.query('select set_config($1, $2, true)', [
            name,
            typeof value === 'string' ? value : JSON.stringify(value),
          ]);
        }
        const { rows } = await client.query(
          "select auth.uid()::text as uid, auth.role() as role, auth.jwt() ->> 'sub' as sub",
        );
        assert.deepEqual([rows[0].uid, rows[0].role, rows[0].sub], expected);
      } finally {
        await client.query('rollback');
        client.release();
      }
    });
  }

  test('the API roles inherit, realtime.send is open to everyone and runs as its caller', async () => {
    const { rows } = await pool.query(
      `select (select bool_and(rolinherit) from pg_roles where rolname in ('anon', 'authenticated', 'service_role')) as inherit,
              has_function_privilege('public', 'realtime.send(jsonb, text, text, boolean)', 'execute') as open,
              (select prosecdef from pg_proc where oid = 'realtime.send(jsonb, text, text, boolean)'::regprocedure) as definer,
              (select extnamespace::regnamespace::text from pg_extension where extname = 'pgcrypto') as pgcrypto`,
    );
    assert.deepEqual(rows, [{ inherit: true, open: true, definer: false, pgcrypto: 'extensions' }]);
  });
});

describe('a database made by an earlier bootstrap', () => {
  const base = pgConfig();
  const name = `quillora_t_${randomUUID().replace(/-/g, '').slice(0, 16)}`;
  let client;

  before(async () => {
    const admin = new pg.Client({ ...base, database: 'postgres' });
    await admin.connect();
    await admin.query(`create database ${name}`);
    await admin.end();
    client = new pg.Client({ ...base, database: name });
    await client.connect();
    // The earlier shape: an unpartitioned messages table with numbered rows,
    // a policy a migration added, the history under public, pgcrypto in public.
    await client.query(`
      create extension pgcrypto;
      create schema realtime;
      create table realtime.messages (
        id bigserial primary key, topic text not null, extension text not null default 'broadcast',
        event text, payload jsonb, private boolean not null default true,
        inserted_at timestamptz not null default now(), updated_at timestamptz not null default now());
      alter table realtime.messages enable row level security;
      create policy earlier_receive on realtime.messages for select to authenticated using (topic = 'kept');
      insert into realtime.messages (topic, event, payload) values ('kept', 'old', '{}');
      create table public.schema_migrations (version text primary key, applied_at timestamptz not null default now());
      insert into public.schema_migrations (version) values ('20261213000100_schema.sql'), ('20261213000200_realtime.sql');`);
    await client.query(BOOTSTRAP);
    await client.query(BOOTSTRAP); // every start runs it again
  });

  after(async () => {
    await client?.end();
    const admin = new pg.Client({ ...base, database: 'postgres' });
    await admin.connect();
    await admin.query(`drop database if exists ${name} with (force)`);
    await admin.end();
  });

  test('gets the partitioned messages table and keeps its policies', async () => {
    const { rows } = await client.query(
      `select c.relkind::text as kind,
              (select array_agg(a.attname::text order by a.attname) from pg_index i
               join pg_attribute a on a.attrelid = c.oid and a.attnum = any(i.indkey)
               where i.indrelid = c.oid and i.indisprimary) as key,
              (select format_type(atttypid, null) from pg_attribute where attrelid = c.oid and attname = 'id') as id_type,
              (select count(*)::int from pg_inherits where inhparent = c.oid) >= 4 as partitions,
              (select p.qual from pg_policies p where p.schemaname = 'realtime' and p.policyname = 'earlier_receive') as policy
       from pg_class c where c.oid = 'realtime.messages'::regclass`,
    );
    assert.deepEqual(rows, [
      { kind: 'p', key: ['id', 'inserted_at'], id_type: 'uuid', partitions: true, policy: "(topic = 'kept'::text)" },
    ]);
  });

  test('keeps its migration history under the name the migration tool uses', async () => {
    const { rows } = await client.query(
      'select version, name from supabase_migrations.schema_migrations order by version',
    );
    assert.deepEqual(rows, [
      { version: '20261213000100', name: 'schema' },
      { version: '20261213000200', name: 'realtime' },
    ]);
    const { rows: gone } = await client.query("select to_regclass('public.schema_migrations') is null as gone");
    assert.deepEqual(gone, [{ gone: true }]);
  });

  test('moves pgcrypto to schema extensions', async () => {
    const { rows } = await client.query(
      "select extnamespace::regnamespace::text as schema from pg_extension where extname = 'pgcrypto'",
    );
    assert.deepEqual(rows, [{ schema: 'extensions' }]);
  });
});

// The migrations deploy onto a database set up as a hosted project's: applied
// as the non-superuser `postgres`, with nothing but what the platform allows
// that role, and they still apply on a plain PostgreSQL without that
// allowance. Runs in a cluster of its own (initdb), with pg_cron loaded.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { migrationFiles } from './helpers.mjs';
import {
  deployAsPostgres,
  preparePlatformDatabase,
  refusedAsPostgres,
  runSql,
  startPlatformCluster,
} from './platform.mjs';

const ENABLE_SCHEDULER = 'create extension pg_cron with schema pg_catalog';

let cluster;
const hosted = {};
const plain = {};

before(async () => {
  cluster = startPlatformCluster({ preload: ['pg_cron'] });
  // A hosted project: the platform's rules, and the scheduler enabled by the owner beforehand.
  await preparePlatformDatabase(cluster, 'postgres', { rules: true });
  await runSql(cluster.config(), ENABLE_SCHEDULER);
  hosted.messagesAcl = await messagesAcl();
  Object.assign(hosted, await deployAsPostgres(cluster.config('postgres', 'postgres')));
  // Plain PostgreSQL with the platform's roles and schemas but none of its allowances.
  await preparePlatformDatabase(cluster, 'plain', { rules: false });
  Object.assign(plain, await deployAsPostgres(cluster.config('postgres', 'plain')));
});

after(() => cluster?.stop());

const messagesAcl = async () =>
  (
    await runSql(
      cluster.config(),
      "select relacl::text[] as acl from pg_class where oid = 'realtime.messages'::regclass",
    )
  ).rows[0].acl.sort();

const allFiles = () => migrationFiles().map((f) => basename(f));
const warnings = (deploy) => deploy.notices.filter((n) => n.severity === 'WARNING');

describe('on a hosted project', () => {
  test('postgres is not a superuser there', async () => {
    const { rows } = await runSql(cluster.config(), "select rolsuper from pg_roles where rolname = 'postgres'");
    assert.deepEqual(rows, [{ rolsuper: false }]);
  });

  test('every migration applies, without a warning, and is recorded in the history', async () => {
    assert.equal(hosted.failed, null, JSON.stringify(hosted.failed));
    assert.deepEqual(hosted.applied, allFiles());
    assert.deepEqual(warnings(hosted), []);
    const { rows } = await runSql(
      cluster.config(),
      'select version, name from supabase_migrations.schema_migrations order by version',
    );
    assert.deepEqual(
      rows.map((r) => `${r.version}_${r.name}.sql`),
      allFiles(),
    );
  });

  test('the channel policy is on realtime.messages, which still belongs to the platform', async () => {
    const { rows } = await runSql(
      cluster.config(),
      `select p.policyname, p.cmd, p.roles::text[] as roles, c.relowner::regrole::text as owner
       from pg_policies p join pg_class c on c.oid = 'realtime.messages'::regclass
       where p.schemaname = 'realtime' and p.tablename = 'messages'`,
    );
    assert.deepEqual(rows, [
      { policyname: 'quillora_channels_receive', cmd: 'SELECT', roles: ['authenticated'], owner: 'supabase_admin' },
    ]);
    assert.deepEqual(await messagesAcl(), hosted.messagesAcl, 'its grants are as before');
  });

  test('nothing of the platform changes hands', async () => {
    const { rows } = await runSql(
      cluster.config(),
      `select n.nspname || '.' || c.relname as name from pg_class c join pg_namespace n on n.oid = c.relnamespace
       where n.nspname in ('auth', 'realtime', 'extensions') and c.relowner = 'postgres'::regrole
       union all
       select p.oid::regprocedure::text from pg_proc p join pg_namespace n on n.oid = p.pronamespace
       where n.nspname in ('auth', 'realtime', 'extensions') and p.proowner = 'postgres'::regrole`,
    );
    assert.deepEqual(rows, []);
  });

  test('housekeeping runs every minute and batched counts every second (or minute), as postgres', async () => {
    // Seconds came with pg_cron 1.5; an older one flushes every minute instead.
    const { rows: ext } = await runSql(
      cluster.config(),
      "select extversion from pg_extension where extname = 'pg_cron'",
    );
    const [major, minor] = ext[0].extversion.split('.').map(Number);
    const flushEvery = major > 1 || minor >= 5 ? '1 seconds' : '* * * * *';
    const { rows } = await runSql(
      cluster.config(),
      'select jobname, schedule, command, username, active from cron.job order by jobname',
    );
    assert.deepEqual(rows, [
      {
        jobname: 'quillora-counts-flush',
        schedule: flushEvery,
        command: 'select private.flush_counts()',
        username: 'postgres',
        active: true,
      },
      {
        jobname: 'quillora-housekeeping',
        schedule: '* * * * *',
        command: 'select private.housekeeping()',
        username: 'postgres',
        active: true,
      },
    ]);
  });

  test('running the schedules again keeps one job of each', async () => {
    for (const file of migrationFiles().filter((f) => /_scheduled_/.test(f)))
      await runSql(cluster.config('postgres', 'postgres'), readFileSync(file, 'utf8'));
    const { rows } = await runSql(cluster.config(), 'select count(*)::int as n from cron.job');
    assert.deepEqual(rows, [{ n: 2 }]);
  });

  // Statements a migration must not need: each is refused as postgres.
  const needsMore = [
    ['altering a platform table', 'alter table realtime.messages add column note text', /must be owner/],
    ['taking over a platform table', 'alter table realtime.messages owner to postgres', /must be owner/],
    ['a policy on any other platform table', 'create policy p on auth.users for select using (true)', /must be owner/],
    [
      'replacing a platform function',
      'create or replace function realtime.topic() returns text language sql as $$ select null $$',
      /must be owner|permission denied for schema realtime/,
    ],
    ['an extension outside schema extensions', 'create extension citext', /must be created in schema extensions/],
    [
      'an extension only a superuser may create',
      'create extension pg_stat_statements with schema extensions',
      /permission denied|superuser/i,
    ],
    ['a superuser right', 'alter role postgres superuser', /permission denied|superuser/i],
  ];
  for (const [what, sql, refusal] of needsMore) {
    test(`a migration needing more is refused: ${what}`, async () => {
      const error = await refusedAsPostgres(cluster.config('postgres', 'postgres'), sql);
      assert.ok(error, `${sql} was allowed`);
      assert.match(error.message, refusal);
    });
  }

  test('the policy allowance covers policies on realtime.messages and hands the table back', async () => {
    const error = await refusedAsPostgres(
      cluster.config('postgres', 'postgres'),
      `create policy another on realtime.messages for select to authenticated using (false);
       drop policy another on realtime.messages;
       alter table realtime.messages add column note text;`,
    );
    assert.match(error?.message ?? '', /must be owner of table messages/);
  });
});

describe('on plain PostgreSQL', () => {
  test('every migration applies; the channel policy is left to the table owner, with a warning', async () => {
    assert.equal(plain.failed, null, JSON.stringify(plain.failed));
    assert.deepEqual(plain.applied, allFiles());
    const warned = warnings(plain);
    assert.equal(warned.length, 1, JSON.stringify(warned));
    assert.match(warned[0].message, /quillora_channels_receive.*must be owner of table messages/);
    const { rows } = await runSql(
      cluster.config('supabase_admin', 'plain'),
      "select count(*)::int as n from pg_policies where schemaname = 'realtime' and tablename = 'messages'",
    );
    assert.deepEqual(rows, [{ n: 0 }]);
  });

  test('nothing is scheduled, and a notice says why for each job', async () => {
    for (const why of [/housekeeping is not scheduled/, /batched counts are not flushed/]) {
      const said = plain.notices.filter((n) => why.test(n.message));
      assert.equal(said.length, 1, JSON.stringify(plain.notices));
    }
    const { rows } = await runSql(
      cluster.config('supabase_admin', 'plain'),
      "select count(*)::int as n from pg_extension where extname = 'pg_cron'",
    );
    assert.deepEqual(rows, [{ n: 0 }]);
  });
});

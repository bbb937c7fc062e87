// A throw-away PostgreSQL cluster set up as a hosted project's database is:
// its superuser is supabase_admin, which owns the platform's objects, and
// `postgres`, the role that migrations run as, is not a superuser. With
// `rules`, the database also gets what the platform allows `postgres` beyond
// plain PostgreSQL (backend/server/sql/platform_rules.sql).
import { execFileSync } from 'node:child_process';
import { appendFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { basename, join } from 'node:path';
import pg from 'pg';
import { ROOT, migrationFiles } from './helpers.mjs';

const PG_BIN = (() => {
  const versions = readdirSync('/usr/lib/postgresql').sort((a, b) => Number(a) - Number(b));
  return `/usr/lib/postgresql/${versions.at(-1)}/bin`;
})();
const BOOTSTRAP = join(ROOT, 'backend/server/sql/bootstrap.sql');
const RULES = join(ROOT, 'backend/server/sql/platform_rules.sql');

const asOwner = (cmd, args) =>
  process.getuid?.() === 0
    ? execFileSync('runuser', ['-u', 'postgres', '--', cmd, ...args], { stdio: 'pipe' })
    : execFileSync(cmd, args, { stdio: 'pipe' });

/**
 * Starts a cluster on a Unix socket of its own. `preload` names libraries to
 * load at start (pg_cron runs its jobs in database `postgres`, the one a
 * hosted project uses). Returns { config(user, database), stop() }.
 */
export function startPlatformCluster({ preload = [] } = {}) {
  mkdirSync(join(ROOT, '.local'), { recursive: true });
  const base = mkdtempSync(join(ROOT, '.local', 'platform-'));
  const data = join(base, 'data');
  const run = join(base, 'run');
  mkdirSync(run);
  if (process.getuid?.() === 0) execFileSync('chown', ['-R', 'postgres:postgres', base]);
  asOwner(`${PG_BIN}/initdb`, [
    '-D',
    data,
    '-U',
    'supabase_admin',
    '--auth=trust',
    '--encoding=UTF8',
    '--locale=C.UTF-8',
  ]);
  const conf = [
    "listen_addresses = ''",
    `unix_socket_directories = '${run}'`,
    'port = 54329',
    'fsync = off',
    'synchronous_commit = off',
    "timezone = 'UTC'",
    ...(preload.length ? [`shared_preload_libraries = '${preload.join(',')}'`, "cron.database_name = 'postgres'"] : []),
  ].join('\n');
  appendFileSync(join(data, 'postgresql.conf'), `\n${conf}\n`);
  asOwner(`${PG_BIN}/pg_ctl`, ['-D', data, '-l', join(base, 'server.log'), '-w', '-t', '60', 'start']);
  return {
    config: (user = 'supabase_admin', database = 'postgres') => ({ host: run, port: 54329, user, database }),
    stop() {
      try {
        asOwner(`${PG_BIN}/pg_ctl`, ['-D', data, '-m', 'immediate', '-w', 'stop']);
      } finally {
        rmSync(base, { recursive: true, force: true });
      }
    },
  };
}

/** Runs SQL as a connection of `config`. */
export async function runSql(config, sql) {
  const client = new pg.Client(config);
  await client.connect();
  try {
    return await client.query(sql);
  } finally {
    await client.end();
  }
}

/**
 * Prepares a database of the cluster as the platform would before the first
 * deploy: its platform objects, and with `rules` what it lets `postgres` do.
 */
export async function preparePlatformDatabase(cluster, database, { rules = true } = {}) {
  if (database !== 'postgres') await runSql(cluster.config(), `create database ${database}`);
  await runSql(cluster.config('supabase_admin', database), readFileSync(BOOTSTRAP, 'utf8'));
  if (rules) await runSql(cluster.config('supabase_admin', database), readFileSync(RULES, 'utf8'));
}

/**
 * Applies migration files as the role `postgres`, each in its own
 * transaction, recording each in the migration history as the hosted
 * migration tool does, and stopping at the first failure as it does. Returns
 * { applied: [file names], failed: { file, message } | null, notices: [{ file, severity, message }] }.
 */
export async function deployAsPostgres(config, files = migrationFiles()) {
  const client = new pg.Client({ ...config, user: 'postgres' });
  const notices = [];
  let current = null;
  client.on('notice', (n) => notices.push({ file: current, severity: n.severity, message: n.message }));
  await client.connect();
  const applied = [];
  let failed = null;
  try {
    for (const file of files) {
      current = basename(file);
      const [, version, name] = /^(\d+)_(.*)\.sql$/.exec(current) ?? [null, current, ''];
      try {
        await client.query('begin');
        await client.query(readFileSync(file, 'utf8'));
        await client.query('insert into supabase_migrations.schema_migrations (version, name) values ($1, $2)', [
          version,
          name,
        ]);
        await client.query('commit');
        applied.push(current);
      } catch (err) {
        await client.query('rollback').catch(() => {});
        failed = { file: current, message: err.message };
        break;
      }
    }
  } finally {
    await client.end();
  }
  return { applied, failed, notices };
}

/** Runs `sql` as `postgres` in a transaction that is always rolled back; resolves with the error, or null. */
export async function refusedAsPostgres(config, sql) {
  const client = new pg.Client({ ...config, user: 'postgres' });
  await client.connect();
  try {
    await client.query('begin');
    await client.query(sql);
    return null;
  } catch (err) {
    return err;
  } finally {
    await client.query('rollback').catch(() => {});
    await client.end();
  }
}

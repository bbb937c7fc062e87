// Read-only look at the local backend's database, as the ground truth the
// desktop is compared with. Values are passed as psql variables, never spliced.
import { spawn } from 'node:child_process';

function psql(args, input) {
  return new Promise((resolve, reject) => {
    const child = spawn('psql', args, { stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve(out) : reject(new Error(`psql: ${err.trim()}`))));
    child.stdin.end(input);
  });
}

function conninfo() {
  const c = process.env.QUILLORA_PG;
  if (!c) throw new Error('QUILLORA_PG is not set (scripts/test.sh exports it)');
  return c;
}

/**
 * Runs one query and returns its rows as objects. `vars` become psql variables,
 * referenced in the query as :'name' (quoted literal).
 */
export async function query(sql, vars = {}) {
  const args = ['-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1', '-d', conninfo(), '-f', '-'];
  for (const [k, v] of Object.entries(vars)) args.push('-v', `${k}=${v}`);
  const wrapped = `select coalesce(json_agg(t), '[]'::json) from (${sql}) t`;
  const stdout = await psql(args, `${wrapped};\n`);
  return JSON.parse(stdout.trim() || '[]');
}

/** votes_count of every question of one class, by id. */
export async function voteCounts(sessionId) {
  const rows = await query("select id::text as id, votes_count from public.questions where session_id = :'sid'", {
    sid: sessionId,
  });
  return Object.fromEntries(rows.map((r) => [r.id, r.votes_count]));
}

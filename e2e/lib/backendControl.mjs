// Stops and starts the local backend's server process (PostgreSQL keeps
// running), the way a school's server restart or a dropped link looks to the
// teacher's app; and the ground truth the app's lists must come back to.
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { ROOT } from './env.mjs';
import { query } from './db.mjs';

const run = promisify(execFile);

export async function stopServer() {
  await run('bash', ['scripts/backend.sh', 'stop-server'], { cwd: ROOT });
}

/** Starts the server again; resolves once it answers. */
export async function startServer() {
  await run('bash', ['scripts/backend.sh', 'start'], { cwd: ROOT });
}

/** The class's id from the code shown on screen ("ABC-DEF"). */
export async function classId(code) {
  const rows = await query("select id::text as id from public.sessions where code = :'code'", {
    code: code.replace('-', ''),
  });
  if (!rows[0]) throw new Error(`no class with code ${code}`);
  return rows[0].id;
}

/** The bodies of the class's questions that the teacher sees (all but hidden), sorted. */
export async function shownBodies(sessionId) {
  const rows = await query("select body from public.questions where session_id = :'sid' and status <> 'hidden'", {
    sid: sessionId,
  });
  return rows.map((r) => r.body).sort();
}

/**
 * Puts a question straight into the database while the server is down, as if
 * asked while the teacher's link was cut: its broadcast reaches nobody.
 */
export function insertQuestion(sessionId, body) {
  return new Promise((resolve, reject) => {
    const child = spawn('psql', [
      '-X',
      '-q',
      '-v',
      'ON_ERROR_STOP=1',
      '-v',
      `sid=${sessionId}`,
      '-v',
      `body=${body}`,
      '-d',
      process.env.QUILLORA_PG,
      '-f',
      '-',
    ]);
    let err = '';
    child.stderr.on('data', (d) => (err += d));
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve() : reject(new Error(`psql: ${err.trim()}`))));
    child.stdin.end("insert into public.questions (session_id, body) values (:'sid', :'body');\n");
  });
}

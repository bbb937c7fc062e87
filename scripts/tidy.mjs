// Runs clang-tidy over the project's own C++ sources (host/, backend/server/)
// from build/compile_commands.json, in parallel. A file whose source, project
// headers, compile command and tidy configuration are unchanged since it last
// passed is skipped: its result is remembered under .local/lint/tidy/.
import { createHash } from 'node:crypto';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { cpus } from 'node:os';
import path from 'node:path';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const build = path.join(root, 'build');
const cacheDir = path.join(root, '.local', 'lint', 'tidy');
const tidy = process.env.CLANG_TIDY ?? 'clang-tidy';
const ownDirs = ['host', 'backend/server'].map((d) => path.join(root, d) + path.sep);

const db = JSON.parse(readFileSync(path.join(build, 'compile_commands.json'), 'utf8'));
const entries = new Map();
for (const e of db) {
  const file = path.resolve(e.directory, e.file);
  if (ownDirs.some((d) => file.startsWith(d)) && !entries.has(file)) entries.set(file, e);
}

// Header dependencies of every object, as the last build recorded them.
const deps = new Map();
{
  const text = execFileSync('ninja', ['-C', build, '-t', 'deps'], { encoding: 'utf8', maxBuffer: 1 << 28 });
  let current = null;
  for (const line of text.split('\n')) {
    if (!line.startsWith(' ') && line.includes(': #deps')) {
      current = [];
      deps.set(path.resolve(build, line.slice(0, line.indexOf(': #deps'))), current);
    } else if (current && line.trim()) {
      current.push(path.resolve(build, line.trim()));
    }
  }
}

const base = createHash('sha256')
  .update(execFileSync(tidy, ['--version'], { encoding: 'utf8' }))
  .update(readFileSync(path.join(root, '.clang-tidy')))
  .digest('hex');

function keyOf(file, entry) {
  const h = createHash('sha256')
    .update(base)
    .update(entry.command ?? JSON.stringify(entry.arguments));
  const out = /(?:^|\s)-o\s+(\S+)/.exec(entry.command ?? '')?.[1];
  const headers = (out && deps.get(path.resolve(entry.directory, out))) || [];
  // System headers change only with a package upgrade, which changes the
  // tool's version or the compile command far less often than it matters.
  for (const f of [file, ...headers.filter((p) => p.startsWith(root + path.sep)).sort()]) {
    h.update(f).update('\0');
    h.update(existsSync(f) ? readFileSync(f) : 'missing').update('\0');
  }
  return h.digest('hex');
}

mkdirSync(cacheDir, { recursive: true });
const work = [];
let cached = 0;
for (const [file, entry] of entries) {
  const key = keyOf(file, entry);
  if (existsSync(path.join(cacheDir, key))) cached++;
  else work.push({ file, key });
}

const jobs = Math.max(1, Number(process.env.LINT_JOBS) || cpus().length);
console.log(`clang-tidy: ${work.length} file(s) to check, ${cached} unchanged, ${jobs} at a time`);
let failed = 0;

function check({ file, key }) {
  return new Promise((resolve) => {
    const child = spawn(tidy, ['-p', build, '--quiet', file], { cwd: root });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    child.on('close', (code) => {
      const rel = path.relative(root, file);
      // Warnings are promoted to errors by the configuration, so any finding fails the file.
      if (code === 0 && !/\b(warning|error):/.test(output)) {
        writeFileSync(path.join(cacheDir, key), rel + '\n');
      } else {
        failed++;
        console.log(`clang-tidy: ${rel}\n${output.replace(/^\d+ warnings? (generated|treated as errors)\.\n/gm, '')}`);
      }
      resolve();
    });
  });
}

const queue = [...work];
await Promise.all(
  Array.from({ length: jobs }, async () => {
    for (let item = queue.shift(); item; item = queue.shift()) await check(item);
  }),
);
if (failed) {
  console.log(`clang-tidy: findings in ${failed} file(s)`);
  process.exit(1);
}

#!/usr/bin/env node
// Runs each bench/<area>/run.mjs in turn and collects its figures.
// A benchmark reports a figure by printing one line:
//   RESULT {"name": "...", "value": 12.3, "unit": "ms", "goal": "< 16 ms"}
// Everything else it prints is kept as its log. Nothing here fails on a figure.
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const only = process.argv.slice(2);
// Runs long enough to want a quiet machine of their own: only when named.
const OPT_IN = new Set(['soak']);
const areas = readdirSync(here, { withFileTypes: true })
  .filter((d) => d.isDirectory() && existsSync(join(here, d.name, 'run.mjs')))
  .map((d) => d.name)
  .filter((name) => (only.length === 0 ? !OPT_IN.has(name) : only.includes(name)))
  .sort();
// The soak runs for its set minutes plus the class's start and its report.
const timeoutMs = (area) =>
  area === 'soak' ? (Number(process.env.SOAK_MINUTES ?? 20) + 20) * 60 * 1000 : 15 * 60 * 1000;

const rows = [];
const logs = [];
for (const area of areas) {
  console.log(`\n== ${area} ==`);
  const run = spawnSync(process.execPath, [join(here, area, 'run.mjs')], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'inherit'],
    timeout: timeoutMs(area),
    maxBuffer: 64 * 1024 * 1024,
  });
  const out = run.stdout ?? '';
  process.stdout.write(out);
  for (const line of out.split('\n')) {
    if (!line.startsWith('RESULT ')) continue;
    try {
      rows.push({ area, ...JSON.parse(line.slice(7)) });
    } catch {
      /* a malformed line stays in the log */
    }
  }
  const status = run.status === 0 ? 'ok' : `exit ${run.status ?? run.signal}`;
  if (run.status !== 0) rows.push({ area, name: 'run', value: status, unit: '', goal: '' });
  logs.push(`### ${area} (${status})\n\n\`\`\`\n${out.trim()}\n\`\`\`\n`);
}

const fmt = (v) => (typeof v === 'number' ? (Number.isInteger(v) ? String(v) : v.toFixed(2)) : String(v));
const table = [
  '| area | figure | value | goal |',
  '|---|---|---|---|',
  ...rows.map((r) => `| ${r.area} | ${r.name} | ${fmt(r.value)} ${r.unit ?? ''} | ${r.goal ?? ''} |`),
].join('\n');
const machine = `${process.platform} ${process.arch}, node ${process.version}`;
writeFileSync(
  join(here, 'results.md'),
  `# Benchmark results\n\nMeasured ${new Date().toISOString()} on ${machine}.\n\n${table}\n\n## Logs\n\n${logs.join('\n')}`,
);
console.log(`\n${table}\n\nwritten to bench/results.md`);

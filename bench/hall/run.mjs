#!/usr/bin/env node
// A lecture hall on one machine: 5,000 sockets in one class, through the backend
// bench's harness, held to the hall's goals, beside nginx + nchan with the same
// sockets. See bench/backend/run.mjs.
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const sockets = process.env.BENCH_HALL_SOCKETS ?? '5000';
const run = spawnSync(
  process.execPath,
  [
    join(here, '../backend/run.mjs'),
    '--hall',
    '--sockets',
    sockets,
    '--rounds',
    process.env.BENCH_HALL_ROUNDS ?? '300',
    '--questions',
    process.env.BENCH_HALL_QUESTIONS ?? '600',
    '--nchan',
  ],
  { stdio: 'inherit' },
);
process.exit(run.status ?? 1);

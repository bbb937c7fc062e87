#!/usr/bin/env node
// How fast the teacher's app recovers from a dropped server, in the real host:
// the local backend's server is stopped, a question is put into the database
// while it is down (its broadcast reaches nobody), the server is started again,
// and the clock runs from the moment it answers until the overlay's card lists
// exactly the database's questions. p50 and p95 over BENCH_DROPS drops (20).
import { performance } from 'node:perf_hooks';
import { launchHost, makeProfile } from '../../e2e/lib/host.mjs';
import { Student } from '../../e2e/lib/students.mjs';
import { waitUntil } from '../../e2e/lib/env.mjs';
import { cardState, startClass, waitForStatus } from '../../e2e/lib/teacher.mjs';
import { classId, insertQuestion, shownBodies, startServer, stopServer } from '../../e2e/lib/backendControl.mjs';

const DROPS = Number(process.env.BENCH_DROPS ?? 20);
const result = (name, value, unit, goal) => console.log(`RESULT ${JSON.stringify({ name, value, unit, goal })}`);

function percentile(sorted, p) {
  const i = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
  return sorted[i];
}

async function cardBodies(overlay) {
  const card = await cardState(overlay);
  return [...card.live.map((q) => q.text), ...card.answered].sort();
}

const profile = makeProfile('quillora-bench-');
const host = await launchHost({ profile });
const times = [];
try {
  const control = await host.control();
  const overlay = await host.overlay();
  const code = await startClass(control, overlay);
  const sessionId = await classId(code);
  await waitForStatus(overlay, 'Live now');
  const student = await Student.create();
  await student.join(code);
  await student.ask('A question from before the first drop?');

  for (let i = 0; i < DROPS; i++) {
    await stopServer();
    await waitForStatus(overlay, 'Reconnecting…', 60_000);
    await insertQuestion(sessionId, `Asked during drop ${i + 1}, while the server was away?`);
    const truth = JSON.stringify(await shownBodies(sessionId));
    await startServer();
    const t0 = performance.now();
    await waitUntil(async () => JSON.stringify(await cardBodies(overlay)) === truth, {
      timeout: 90_000,
      interval: 25,
      what: `the card to equal the database after drop ${i + 1}`,
    });
    times.push(performance.now() - t0);
    console.log(`drop ${i + 1}: lists equal the database ${times.at(-1).toFixed(0)} ms after the server answered`);
  }
  await student.close();
} finally {
  await startServer().catch(() => undefined);
  await host.kill();
  profile.remove();
}
times.sort((a, b) => a - b);
result('server back to lists equal to the database p50', Math.round(percentile(times, 50)), 'ms', 'part of the below');
result(
  `server back to lists equal to the database p95 (${times.length} drops)`,
  Math.round(percentile(times, 95)),
  'ms',
  '< 3000 ms',
);

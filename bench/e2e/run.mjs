#!/usr/bin/env node
// End-to-end figures through the real host and the real local backend:
//  1. a student asks -> the question is in the overlay's document (p50, p95 over 200);
//  2. 300 students vote 3 times within 10 s: final counts against the database, and
//     how many `lab:state` messages the control page sent for it;
//  3. the overlay with its panel open and nothing happening (auto-scroll off, cursor
//     still): main-thread time of the overlay page (hit-test loop included) and CPU
//     of the whole host.
// Figures are printed as RESULT lines; nothing here fails on a figure.
import { performance } from 'node:perf_hooks';
import { launchHost, makeProfile } from '../../e2e/lib/host.mjs';
import { createStudents, mapLimit } from '../../e2e/lib/students.mjs';
import { voteCounts } from '../../e2e/lib/db.mjs';
import { sleep, waitUntil } from '../../e2e/lib/env.mjs';
import { openPanel, startClass, waitForStatus } from '../../e2e/lib/teacher.mjs';
import { treeCpuSeconds } from '../lib/proc.mjs';
import { countLabStateSends, shownVotes, watchArrivals } from '../../e2e/lib/probes.mjs';

const QUESTIONS = Number(process.env.BENCH_QUESTIONS ?? 200);
const VOTERS = Number(process.env.BENCH_VOTERS ?? 300);
const VOTES_EACH = 3;
const BURST_MS = 10_000;

const now = () => performance.timeOrigin + performance.now();
const result = (name, value, unit, goal) => console.log(`RESULT ${JSON.stringify({ name, value, unit, goal })}`);

function percentile(sorted, p) {
  if (sorted.length === 0) return NaN;
  const i = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
  return sorted[i];
}

async function questionLatency(control, overlay, code) {
  // Five questions per student per minute is the backend's limit: spread the questions.
  const askers = await createStudents(Math.ceil(QUESTIONS / 4), { code });
  await watchArrivals(overlay);
  const sends = await countLabStateSends(control);
  const latencies = [];
  const calls = [];
  const toEmit = [];
  for (let i = 0; i < QUESTIONS; i++) {
    const body = `Bench question ${i + 1}: how long does this take to arrive?`;
    await sends.await(body);
    const t0 = now();
    await askers[i % askers.length].ask(body);
    calls.push(now() - t0);
    const seenAt = await overlay
      .waitForFunction((b) => window.__benchArrivals?.get(b) ?? null, { timeout: 20_000, polling: 'mutation' }, body)
      .then((h) => h.jsonValue());
    latencies.push(seenAt - t0);
    const emittedAt = await sends.awaitedAt();
    if (emittedAt) toEmit.push(emittedAt - t0);
  }
  latencies.sort((a, b) => a - b);
  calls.sort((a, b) => a - b);
  toEmit.sort((a, b) => a - b);
  console.log(`asked ${QUESTIONS} questions; min ${latencies[0].toFixed(1)} ms, max ${latencies.at(-1).toFixed(1)} ms`);
  const pair = (list) => `p50 ${percentile(list, 50).toFixed(1)} ms, p95 ${percentile(list, 95).toFixed(1)} ms`;
  console.log(`the ask_question call itself: ${pair(calls)}`);
  console.log(`ask -> the control page sends the lab:state that carries it: ${pair(toEmit)} (${toEmit.length} seen)`);
  result('ask to lab:state sent p50', Number(percentile(toEmit, 50).toFixed(1)), 'ms', 'part of the above');
  result('ask to lab:state sent p95', Number(percentile(toEmit, 95).toFixed(1)), 'ms', 'part of the above');
  result('question to overlay p50', Number(percentile(latencies, 50).toFixed(1)), 'ms', 'p95 < 30 ms');
  result('question to overlay p95', Number(percentile(latencies, 95).toFixed(1)), 'ms', '< 30 ms');
  return askers;
}

async function voteBurst(control, overlay, code, askers) {
  const voters = await createStudents(VOTERS, { code, concurrency: 24 });
  const targets = (await askers[0].questions()).slice(0, VOTES_EACH);
  const sessionId = askers[0].sessionId;
  const probe = await countLabStateSends(control);
  await probe.reset();

  // 900 votes spread over the burst window, many in flight at once.
  const calls = voters.flatMap((v) => targets.map((q) => () => v.vote(q.id)));
  const spacing = BURST_MS / calls.length;
  const t0 = now();
  let refused = 0;
  await mapLimit(calls, 120, async (call, i) => {
    const due = t0 + i * spacing * 0.7 - now();
    if (due > 0) await sleep(due);
    await call().catch(() => refused++);
  });
  const burstMs = now() - t0;

  const db = await voteCounts(sessionId);
  const expected = targets.map((q) => db[q.id]);
  // What the overlay finally shows must be the database's numbers.
  const bodies = targets.map((q) => q.body);
  let shown = null;
  const final = await waitUntil(
    async () => {
      shown = await shownVotes(overlay, bodies);
      return bodies.every((b, i) => shown[b] === expected[i]);
    },
    { timeout: 15_000, what: 'the overlay to show the final counts' },
  ).catch(() => false);
  await sleep(500);
  const { sends, frames, spanMs } = await probe.read();

  console.log(`burst: ${calls.length} votes (${refused} refused) in ${burstMs.toFixed(0)} ms`);
  console.log(
    `database counts ${JSON.stringify(expected)}; overlay shows ${JSON.stringify(bodies.map((b) => shown?.[b]))}`,
  );
  console.log(
    `lab:state sent ${sends} times over ${spanMs.toFixed(0)} ms; control page frames in that time: ${frames}`,
  );
  result('vote burst duration', Math.round(burstMs), 'ms', `${VOTERS} x ${VOTES_EACH} votes within 10000 ms`);
  result('vote burst final counts equal database', final ? 1 : 0, 'bool', '1');
  result('vote burst lab:state messages', sends, 'count', `<= frames (${frames}), last state delivered`);
  result('vote burst lab:state per second', Number((sends / (spanMs / 1000)).toFixed(1)), '/s', '<= 60 /s');
  await Promise.all(voters.map((v) => v.close()));
}

async function idleOverlay(host, overlay) {
  await openPanel(overlay);
  // Nothing happening means auto-scroll off too: with it on, a long list scrolls.
  await overlay.evaluate(() => document.querySelector('.aq-autoscroll-btn.is-on')?.click());
  // the tip under the remote button slides in and bobs a few times first
  await overlay
    .waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'), {
      timeout: 20_000,
      polling: 250,
    })
    .catch(() => console.log('an animation still runs in the overlay after 20 s'));
  await sleep(1500);
  const session = await overlay.target().createCDPSession();
  await session.send('Performance.enable');
  const task = async () =>
    (await session.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  const seconds = 10;
  const [task0, cpu0, t0] = [await task(), treeCpuSeconds(host.child.pid), Date.now()];
  await sleep(seconds * 1000);
  const [task1, cpu1, t1] = [await task(), treeCpuSeconds(host.child.pid), Date.now()];
  const wall = (t1 - t0) / 1000;
  const mainPct = ((task1 - task0) / wall) * 100;
  const hostPct = ((cpu1 - cpu0) / wall) * 100;
  console.log(
    `overlay, panel open with ${QUESTIONS} questions, cursor still, nothing happening for ${wall.toFixed(1)} s:` +
      ` overlay page main-thread tasks ${mainPct.toFixed(2)} %, whole host CPU ${hostPct.toFixed(2)} %` +
      ' (hit-test loop and its bridge calls included)',
  );
  result(
    'idle open panel in the host, overlay main-thread tasks',
    Number(mainPct.toFixed(2)),
    '% of a core',
    '< 0.5 %',
  );
  result('idle open panel in the host, whole host CPU', Number(hostPct.toFixed(2)), '% of a core', '');
  await session.detach();
}

async function main() {
  const profile = makeProfile('quillora-bench-');
  const host = await launchHost({ profile });
  try {
    const control = await host.control();
    const overlay = await host.overlay();
    const code = await startClass(control, overlay);
    await waitForStatus(overlay, 'Live now');
    const askers = await questionLatency(control, overlay, code);
    await voteBurst(control, overlay, code, askers);
    await idleOverlay(host, overlay);
    await Promise.all(askers.map((a) => a.close()));
  } finally {
    await host.kill();
    profile.remove();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

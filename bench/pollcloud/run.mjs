#!/usr/bin/env node
// Open-text poll figures, printed only: the overlay's main-thread time per
// update while a class of 300 sends 300 distinct answers (the cloud and its
// ranked list recomputed and laid out each time), on the production build of
// the presenter harness. Two figures per update: the wall time from the new
// Snapshot to the laid-out section, which on a shared machine mostly counts
// the renderer waiting for a core, and the main thread's own CPU time for the
// update (script, style, layout, paint), read from a trace. Then the
// freshness: a class answers an open-text poll within 10 s through the
// server's procedures, the teacher's batches of counts arrive over a real
// socket and are handed to the overlay; last answer -> the overlay shows every
// answer.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { dirname, extname, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import { CHROMIUM, CHROMIUM_ARGS } from '../../e2e/lib/chromium.mjs';
import { percentile, sleep } from '../lib/local.mjs';
import { startServer } from '../lib/server.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const uiDir = resolve(root, 'ui');
const outDir = resolve(root, 'bench/out/pollcloud-harness');
const STUDENTS = Number(process.env.POLLCLOUD_STUDENTS ?? 300);

await build({
  configFile: false,
  root: uiDir,
  base: './',
  logLevel: 'warn',
  mode: 'production',
  build: {
    outDir,
    emptyOutDir: true,
    target: 'chrome102',
    cssTarget: 'chrome102',
    modulePreload: { polyfill: false },
    rollupOptions: { input: resolve(uiDir, 'test/harness/presenter.html') },
  },
});

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };
const server = createServer(async (req, res) => {
  const path = resolve(outDir, '.' + decodeURIComponent(new URL(req.url, 'http://x').pathname));
  if (!path.startsWith(outDir + sep)) return res.writeHead(403).end();
  let body;
  try {
    body = await readFile(path);
  } catch {
    return res.writeHead(404).end();
  }
  res.writeHead(200, { 'content-type': types[extname(path)] ?? 'application/octet-stream' }).end(body);
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const url = `http://127.0.0.1:${server.address().port}/test/harness/presenter.html?questions=20`;
/**
 * Per update, the renderer main thread's CPU time of the tasks from the
 * update's stamp to the next Snapshot's (the new Snapshot, React's render,
 * style, layout and the painted frame).
 */
function updateCpu(events, n) {
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const stamp = (prefix) => {
    const at = new Map();
    for (const e of events) {
      const m = e.name === 'TimeStamp' && e.args?.data?.message?.match(new RegExp(`^${prefix} (\\d+)$`));
      if (m) at.set(Number(m[1]), e.ts);
    }
    return at;
  };
  const starts = stamp('update');
  const ends = stamp('build');
  const tasks = events.filter(
    (e) => e.ph === 'X' && e.name === 'RunTask' && e.pid === main?.pid && e.tid === main?.tid,
  );
  const out = [];
  for (let i = 0; i < n; i++) {
    const from = starts.get(i);
    const to = ends.get(i + 1);
    if (from === undefined || to === undefined) throw new Error(`no trace stamps for update ${i}`);
    // The task that set the Snapshot, and every task begun before the next one is made.
    const inside = tasks.filter((t) => (t.ts <= from && from < t.ts + t.dur) || (t.ts > from && t.ts < to));
    out.push(inside.reduce((sum, t) => sum + (t.tdur ?? t.dur) / 1000, 0));
  }
  return out;
}
/** Milliseconds from the last answer's commit to the overlay's total counting every answer. */
async function freshness(page) {
  const server = await startServer();
  const sockets = [];
  try {
    const teacher = await server.newUser();
    const session = await server.rpc(teacher, 'create_session', { p_title: 'Cloud freshness' });
    const students = [];
    for (let i = 0; i < STUDENTS; i++) {
      const user = await server.newUser();
      await server.rpc(user, 'join_session', { p_code: session.code });
      students.push(user);
    }
    const poll = await server.rpc(teacher, 'create_poll', {
      p_session_id: session.id,
      p_question: 'One word for today?',
      p_kind: 'text',
    });
    await page.evaluate((p) => window.__harness.set({ poll: { poll: p, busy: false, error: null } }), poll);
    const all = `${STUDENTS} answers`;
    const shownAt = page
      .waitForFunction((t) => document.querySelector('.aq-pp-total')?.textContent === t, all, {
        timeout: 60_000,
        polling: 'raf',
      })
      .then(() => performance.now());
    // Each batch goes to the overlay as the controller hands it on: the poll with its new tallies.
    sockets.push(
      await server.listen(teacher, `moderation:${session.id}`, (payload) => {
        const tallies = payload?.poll?.[poll.id];
        if (!tallies) return;
        void page.evaluate((t) => {
          const held = window.__harness.snapshot().poll.poll;
          const { id: _id, status: _status, question: _question, options: _options, ...rest } = t;
          window.__harness.set({ poll: { poll: { ...held, ...rest }, busy: false, error: null } });
        }, tallies);
      }),
    );
    await sleep(1000);
    const words = ['energy', 'force', 'gravity', 'light', 'mass', 'motion', 'speed', 'heat', 'wave', 'atom'];
    let last = 0;
    for (let i = 0; i < STUDENTS; i++) {
      const due = performance.now() + 10_000 / STUDENTS;
      await server.rpc(students[i], 'answer_poll', {
        p_poll_id: poll.id,
        p_text: `${words[i % words.length]} idea ${i}`,
        p_lang: 'en',
      });
      last = performance.now();
      await sleep(Math.max(0, due - performance.now()));
    }
    // The page's clock and ours differ: the moment the wait resolves is taken here.
    return (await shownAt) - last;
  } finally {
    await Promise.all(sockets.map((sb) => sb.removeAllChannels()));
    await server.stop();
  }
}

const result = (name, value, unit, goal) => console.log(`RESULT ${JSON.stringify({ name, value, unit, goal })}`);

const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
try {
  const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
  await page.addInitScript(() => localStorage.setItem('quillora-prototypes.autoscroll', 'off'));
  await page.goto(url);
  await page.locator('.aq-widget').click();
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const traced = new Promise((done) => cdp.once('Tracing.tracingComplete', done));
  await cdp.send('Tracing.start', {
    categories: 'devtools.timeline,disabled-by-default-devtools.timeline',
    transferMode: 'ReportEvents',
  });
  // Each update is a fresh Snapshot whose poll holds one more distinct answer,
  // as the batched counts bring it; a few answers repeat so sizes differ.
  const runs = await page.evaluate(async (students) => {
    const words = ['energy', 'force', 'gravity', 'light', 'mass', 'motion', 'speed', 'heat', 'wave', 'atom'];
    const answers = [];
    const out = [];
    for (let i = 0; i < students; i++) {
      const text = i % 4 === 0 ? words[i % words.length] : `${words[i % words.length]} idea ${i}`;
      const same = answers.find((a) => a.text === text);
      if (same) same.count += 1;
      else answers.push({ text, count: 1, lang: 'en' });
      // The next Snapshot is made in a task of its own, outside the update's window.
      await new Promise((r) => setTimeout(r, 0));
      console.timeStamp(`build ${i}`);
      const poll = {
        id: 'cloud',
        status: 'open',
        question: 'One word for today?',
        options: [],
        counts: [],
        total: i + 1,
        kind: 'text',
        answers: structuredClone(answers).sort((a, b) => b.count - a.count),
      };
      await new Promise((r) => setTimeout(r, 0));
      console.timeStamp(`update ${i}`);
      const t0 = performance.now();
      const total = `${i + 1} ${i === 0 ? 'answer' : 'answers'}`;
      const ms = await new Promise((done) => {
        const observer = new MutationObserver(() => {
          if (document.querySelector('.aq-pp-total')?.textContent !== total) return;
          observer.disconnect();
          void document.querySelector('.aq-pp').scrollHeight; // style + layout
          done(performance.now() - t0);
        });
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        window.__harness.set({ poll: { poll, busy: false, error: null } });
      });
      out.push(ms);
      await new Promise((r) => setTimeout(r, 5)); // the frame is painted
    }
    console.timeStamp(`build ${students}`);
    return out;
  }, STUDENTS);
  await cdp.send('Tracing.end');
  await traced;
  const cpu = updateCpu(events, STUDENTS);
  const warm = runs.slice(10);
  console.log(`${STUDENTS} updates of an open-text poll, up to ${STUDENTS} answers (production build):`);
  console.log(`  median ${percentile(warm, 50).toFixed(2)} ms, p95 ${percentile(warm, 95).toFixed(2)} ms per update`);
  console.log(`  the last 50 updates (250 to 300 answers): p95 ${percentile(runs.slice(-50), 95).toFixed(2)} ms`);
  console.log(
    `  main-thread CPU per update: median ${percentile(cpu.slice(10), 50).toFixed(2)} ms, p95 ${percentile(cpu.slice(10), 95).toFixed(2)} ms, last 50 p95 ${percentile(cpu.slice(-50), 95).toFixed(2)} ms`,
  );
  result('overlay cloud update, main-thread CPU (p95)', percentile(cpu.slice(10), 95), 'ms', '< 16 ms');
  result(
    'overlay cloud update at 250-300 answers, main-thread CPU (p95)',
    percentile(cpu.slice(-50), 95),
    'ms',
    '< 16 ms',
  );
  result('overlay cloud update, up to 300 distinct answers (p95, with layout)', percentile(warm, 95), 'ms', '< 16 ms');
  result(
    'overlay cloud update at 250-300 answers (p95, with layout)',
    percentile(runs.slice(-50), 95),
    'ms',
    '< 16 ms',
  );
  await page.screenshot({ path: resolve(root, 'bench/out/pollcloud.png') });
  const fresh = await freshness(page);
  console.log(`last of ${STUDENTS} answers -> the overlay shows all of them: ${fresh.toFixed(0)} ms`);
  result(`last of ${STUDENTS} open-text answers in 10 s -> cloud current on the overlay`, fresh, 'ms', '< 1500 ms');
} finally {
  await browser.close();
  server.close();
}

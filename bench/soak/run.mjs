#!/usr/bin/env node
// A long class without drift: one class in the real host under the display,
// 300 simulated students at about ten times a real class's pace (questions,
// votes, reactions, polls, the teacher's phone remote), two server restarts
// and a network drop, then the class ends with its PDF report. Once a minute
// it prints the host's and each renderer's PSS, the server's RSS and open
// descriptors, PostgreSQL's connections and the database's size; at the end
// the slope of each and the checks: memory growth after the warm-up, the
// descriptors and connections back where they began, every acknowledged
// question and vote in the database and in the report, the teacher's lists
// equal to the database.
//
// Opt-in (`make soak`, or `node bench/run.mjs soak` with the services up).
// SOAK_MINUTES (20), SOAK_STUDENTS (300) and SOAK_PACE (10) set its size.
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import pg from 'pg';
import { ROOT, sleep, waitUntil } from '../../e2e/lib/env.mjs';
import { clickText, launchHost, makeProfile, waitForText } from '../../e2e/lib/host.mjs';
import { classId, startServer, stopServer } from '../../e2e/lib/backendControl.mjs';
import { cardState, showControl, startClass, statusText, storedRemoteToken } from '../../e2e/lib/teacher.mjs';
import { pgConfig, pgConninfo } from '../lib/local.mjs';
import { commandLine, openDescriptors, pssKiB, rssKiB, tree, treePssKiB } from '../lib/proc.mjs';
import { growthPercent, sampleTable, settledPair, slope } from './figures.mjs';
import { createClass, dropIdleConnections, network, SoakStudent } from './students.mjs';

const run = promisify(execFile);
const MINUTES = Number(process.env.SOAK_MINUTES ?? 20);
const STUDENTS = Number(process.env.SOAK_STUDENTS ?? 300);
const PACE = Number(process.env.SOAK_PACE ?? 10);
// A real class of 300 in one minute: about 4 questions, 30 votes and 20 reactions; a poll every 10 minutes.
const PER_MINUTE = { ask: 4 * PACE, vote: 30 * PACE, react: 20 * PACE };
const POLL_EVERY_MS = (10 * 60_000) / PACE;
const REMOTE_DOWN_MS = 6000;
const REMOTE_ANSWER_MS = 30_000;
const DROP_MS = 15_000;
const WARM_UP_MS = 30_000;
// Phones behind ten routers; the teacher's phone on its own.
const ADDRESSES = Array.from({ length: 10 }, (_, i) => `127.0.0.${i + 2}`);
const REMOTE_ADDRESS = '127.0.0.12';
const REACTIONS = ['like', 'love', 'laugh', 'wow', 'think'];
const MAX_IN_FLIGHT = 64;

const result = (name, value, unit, goal) => console.log(`RESULT ${JSON.stringify({ name, value, unit, goal })}`);
const log = (text) => console.log(`[${((Date.now() - t0) / 60_000).toFixed(2)} min] ${text}`);
const pick = (xs) => xs[Math.floor(Math.random() * xs.length)];
const MiB = (kib) => kib / 1024;
let t0 = Date.now();

const backendPid = () => {
  try {
    return Number(readFileSync(join(ROOT, '.local/backend/server.pid'), 'utf8').trim());
  } catch {
    return 0;
  }
};

// ---- what the students were told succeeded --------------------------------

const acked = { questions: new Map(), votes: new Set(), reactions: 0, pollAnswers: 0, remote: 0 };
const refused = new Map();
let inFlight = 0;
let asked = 0;
const active = []; // ids of acknowledged questions, newest last

function attempt(what, call, onOk) {
  if (inFlight >= MAX_IN_FLIGHT) {
    refused.set('skipped: too many in flight', (refused.get('skipped: too many in flight') ?? 0) + 1);
    return;
  }
  inFlight += 1;
  call()
    .then(onOk, (error) => {
      const key = `${what}: ${error.code ?? error.message ?? error}`.slice(0, 80);
      refused.set(key, (refused.get(key) ?? 0) + 1);
    })
    .finally(() => (inFlight -= 1));
}

function ask(students) {
  const s = pick(students);
  asked += 1;
  const body = `Soak question ${asked}: does step ${asked % 97} still hold at scale?`;
  attempt(
    'ask',
    () => s.ask(body),
    (row) => {
      acked.questions.set(row.id, body);
      active.push(row.id);
    },
  );
}

function vote(students) {
  if (active.length === 0) return;
  const s = pick(students);
  // mostly the newer questions, as a room votes on what it just read
  const id = active[Math.max(0, active.length - 1 - Math.floor(Math.random() * Math.min(active.length, 40)))];
  const key = `${s.userId}:${id}`;
  if (acked.votes.has(key)) return;
  attempt(
    'vote',
    () => s.vote(id),
    () => acked.votes.add(key),
  );
}

function react(students) {
  if (active.length === 0) return;
  const s = pick(students);
  attempt(
    'react',
    () => s.react(pick(active.slice(-40)), pick(REACTIONS)),
    () => (acked.reactions += 1),
  );
}

// ---- the teacher, through the control window -------------------------------

/** Fills and launches a poll in the control window's composer, as the teacher types it. */
async function launchPoll(control, n) {
  await control.evaluate(
    (question, answers) => {
      const set = (el, value) => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, value);
        el.dispatchEvent(new Event('input', { bubbles: true }));
      };
      const inputs = document.querySelectorAll('.aq-pc input.aq-pc-input');
      set(inputs[0], question);
      answers.forEach((a, i) => set(inputs[i + 1], a));
    },
    `Poll ${n}: is this clear so far?`,
    ['Yes', 'Not yet', 'Partly'],
  );
  await control.waitForFunction(() => document.querySelector('.aq-pc-launch')?.disabled === false, { timeout: 10_000 });
  await control.evaluate(() => document.querySelector('.aq-pc-launch').click());
}

/** Closes the open poll, pressing again while the server refuses, until the composer is back. */
async function closePoll(control) {
  await waitUntil(
    () =>
      control.evaluate(() => {
        const close = document.querySelector('.aq-pc-close');
        if (!close) return true;
        if (!close.disabled) close.click();
        return false;
      }),
    { timeout: 30_000, interval: 1000, what: 'the poll to close' },
  ).catch((error) => log(error.message));
}

async function runPoll(control, students, n) {
  try {
    await closePoll(control); // one left open by a refused close
    await launchPoll(control, n);
    const poll = await waitUntil(
      async () => {
        const { poll: shown } = await students[0].rpc('get_session_poll', { p_session_id: students[0].sessionId });
        return shown?.status === 'open' ? shown : null;
      },
      { timeout: 15_000, what: 'the poll on a phone' },
    );
    // seven in ten answer within the first third of the poll's time
    const voters = students.filter(() => Math.random() < 0.7);
    const spread = POLL_EVERY_MS / 3;
    for (const s of voters) {
      setTimeout(
        () =>
          attempt(
            'poll',
            () => s.votePoll(poll.id, Math.floor(Math.random() * 3)),
            () => (acked.pollAnswers += 1),
          ),
        Math.random() * spread,
      );
    }
    await sleep((POLL_EVERY_MS * 2) / 3);
    await closePoll(control);
  } catch (error) {
    log(`poll ${n}: ${error.message}`);
  }
}

// ---- samples ---------------------------------------------------------------

/**
 * A page's live JavaScript heap after a collection, its DOM nodes and its
 * listeners: what tells a leak from garbage that PSS still counts. Read after
 * the PSS figures, so that the collection does not flatter them.
 */
async function pageMemory(page) {
  const cdp = await page.createCDPSession();
  try {
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    const { nodes, jsEventListeners } = await cdp.send('Memory.getDOMCounters');
    return { heap: MiB(usedSize / 1024), nodes, listeners: jsEventListeners };
  } finally {
    await cdp.detach().catch(() => {});
  }
}

async function sample(minute, hostPid, db, students, pages) {
  // Renderers are forked by the engine's sandboxed zygote and keep its command line; the other
  // zygote ("--no-zygote-sandbox") forks the GPU and utility processes.
  const procs = tree(hostPid).map((p) => ({ ...p, line: commandLine(p.pid).join(' ') }));
  const line = new Map(procs.map((p) => [p.pid, p.line]));
  const forkedBy = (p) => line.get(p.ppid) ?? '';
  const renderers = procs
    .filter(
      (p) => p.ppid !== hostPid && /--type=zygote\b/.test(forkedBy(p)) && !/--no-zygote-sandbox/.test(forkedBy(p)),
    )
    .map((p) => MiB(pssKiB(p.pid)));
  const pid = backendPid();
  const { rows } = await db.query(
    `select (select count(*)::int from pg_stat_activity where datname = current_database() and pid <> pg_backend_pid()) as conns,
            pg_database_size(current_database())::bigint as size`,
  );
  const hostPss = MiB(pssKiB(hostPid));
  const treePss = MiB(treePssKiB(hostPid));
  return {
    minute,
    hostPss,
    renderers,
    treePss,
    control: await pageMemory(pages.control),
    overlay: await pageMemory(pages.overlay),
    backendRss: pid ? MiB(rssKiB(pid)) : NaN,
    backendFds: pid ? openDescriptors(pid) : NaN,
    pgConns: rows[0].conns,
    dbSize: Number(rows[0].size) / 1024 / 1024,
    listening: students.filter((s) => s.subscribed).length,
    questions: acked.questions.size,
    votes: acked.votes.size,
  };
}

const COLUMNS = [
  { label: 'host PSS MiB', value: (s) => s.hostPss },
  { label: 'renderers PSS MiB', value: (s) => s.renderers.map((r) => r.toFixed(1)).join(' + ') },
  { label: 'host tree PSS MiB', value: (s) => s.treePss },
  { label: 'heap MiB control + overlay', value: (s) => `${s.control.heap.toFixed(1)} + ${s.overlay.heap.toFixed(1)}` },
  { label: 'DOM nodes control + overlay', value: (s) => `${s.control.nodes} + ${s.overlay.nodes}` },
  { label: 'listeners', value: (s) => `${s.control.listeners} + ${s.overlay.listeners}` },
  { label: 'server RSS MiB', value: (s) => s.backendRss },
  { label: 'server fds', value: (s) => s.backendFds },
  { label: 'pg conns', value: (s) => s.pgConns },
  { label: 'db MiB', value: (s) => s.dbSize },
  { label: 'listening', value: (s) => s.listening },
  { label: 'questions', value: (s) => s.questions },
  { label: 'votes', value: (s) => s.votes },
];

/**
 * The load paused: the last calls answered, the routers' idle connections
 * closed, every phone listening again; then a sample. Taken the same way at
 * the start and at the end, so that the two compare.
 */
async function settledSample(minute, hostPid, db, students, pages) {
  await waitUntil(() => inFlight === 0, { timeout: 60_000, what: 'the last calls to settle' });
  await waitUntil(() => students.every((s) => s.subscribed), { timeout: 60_000, what: 'every phone listening' }).catch(
    () => log(`${students.filter((s) => !s.subscribed).length} phones not listening`),
  );
  dropIdleConnections();
  await sleep(10_000);
  return sample(minute, hostPid, db, students, pages);
}

/**
 * The room's network goes away for DROP_MS: the teacher's page is offline
 * and its connections to the server are cut again and again (they would come
 * straight back otherwise); the phones can neither call nor connect.
 */
async function networkDrop(control, overlay, students) {
  const seen = [];
  network.down = true;
  await control.setOfflineMode(true);
  for (const s of students) s.dropSocket();
  const until = Date.now() + DROP_MS;
  while (Date.now() < until) {
    await run('ss', ['-K', 'dst', '127.0.0.1', 'dport', '=', ':54321']).catch((error) =>
      seen.push(`(ss -K failed: ${error.message.split('\n')[0]})`),
    );
    seen.push(await statusText(overlay).catch(() => ''));
    await sleep(200);
  }
  await control.setOfflineMode(false);
  network.down = false;
  return [...new Set(seen.filter(Boolean))];
}

// ---- the run ---------------------------------------------------------------

const profile = makeProfile('quillora-soak-');
const host = await launchHost({ profile });
const db = new pg.Client(pgConfig(pgConninfo()));
await db.connect();
let students = [];
let remote = null;
const samples = [];
const checks = [];
const check = (name, ok, detail = '') => {
  checks.push({ name, ok });
  result(name, ok ? 'ok' : `FAILED ${detail}`.trim(), '', 'ok');
};

try {
  const control = await host.control();
  const overlay = await host.overlay();
  const code = await startClass(control, overlay);
  const sessionId = await classId(code);
  log(`class ${code} started; ${STUDENTS} students join`);
  students = await createClass(STUDENTS, { code, addresses: ADDRESSES });

  await showControl(host);
  await clickText(control, 'button', 'Show the remote QR code');
  const token = await waitUntil(() => storedRemoteToken(control, sessionId), { timeout: 20_000, what: 'a remote' });
  remote = await SoakStudent.create(REMOTE_ADDRESS);
  await remote.rpc('claim_remote', { p_token: token });
  const press = (command) =>
    attempt(
      'remote',
      () => remote.rpc('send_remote_command', { p_token: token, p_command: command }),
      () => {
        acked.remote += 1;
      },
    );

  const hostPid = host.child.pid;
  const carry = { ask: 0, vote: 0, react: 0 };
  const load = () => {
    for (const [kind, rate] of Object.entries(PER_MINUTE)) {
      carry[kind] += rate / 60;
      for (; carry[kind] >= 1; carry[kind] -= 1) ({ ask, vote, react })[kind](students);
    }
  };
  // a short warm-up fills the server's pool and the page's caches before the first sample
  let tick = setInterval(load, 1000);
  await sleep(WARM_UP_MS / 2);
  // and a burst, as when the whole room votes at once, opens every connection of the server's pool
  for (let i = 0; i < MAX_IN_FLIGHT; i++) vote(students);
  await sleep(WARM_UP_MS / 2);
  clearInterval(tick);
  const began = await settledSample(0, hostPid, db, students, { control, overlay });
  samples.push(began);
  t0 = Date.now();
  log(`${began.listening} students listening; load starts for ${MINUTES} minutes`);

  const end = t0 + MINUTES * 60_000;
  // Between the minute marks, so that no sample falls on a restart.
  const offMinute = (m) => (Number.isInteger(m) ? m + 0.3 : m);
  const events = [
    { at: offMinute(MINUTES / 3), what: 'restart' },
    { at: offMinute(MINUTES / 2), what: 'drop' },
    { at: offMinute((2 * MINUTES) / 3), what: 'restart' },
  ];
  let lastRestart = 0;
  const timers = [
    setInterval(() => press('down'), REMOTE_DOWN_MS),
    setInterval(() => press('answer'), REMOTE_ANSWER_MS),
  ];
  let polls = 0;
  let pollRun = Promise.resolve();
  const nextPoll = () => {
    polls += 1;
    pollRun = pollRun.then(() => runPoll(control, students, polls));
  };
  // the first poll a few seconds in, then one each period
  let pollTimer = setTimeout(() => {
    nextPoll();
    pollTimer = setInterval(nextPoll, POLL_EVERY_MS);
  }, 5000);
  tick = setInterval(load, 1000);

  let nextMinute = 1;
  const dropSeen = [];
  while (Date.now() < end) {
    const minutes = (Date.now() - t0) / 60_000;
    const due = events.find((e) => !e.done && minutes >= e.at);
    if (due) {
      due.done = true;
      if (due.what === 'restart') {
        log('server restart');
        await stopServer();
        await sleep(5000);
        await startServer();
        lastRestart = (Date.now() - t0) / 60_000;
        log('server back');
      } else {
        log(`network drop for ${DROP_MS / 1000} s`);
        dropSeen.push(...(await networkDrop(control, overlay, students)));
        log(`network back; the card said ${dropSeen.join(', ') || 'nothing'} meanwhile`);
      }
    }
    if (Date.now() >= t0 + nextMinute * 60_000) {
      samples.push(await sample(nextMinute, hostPid, db, students, { control, overlay }));
      const s = samples.at(-1);
      log(
        `host ${s.treePss.toFixed(0)} MiB, server ${s.backendRss.toFixed(0)} MiB / ${s.backendFds} fds, ` +
          `pg ${s.pgConns} conns / ${s.dbSize.toFixed(1)} MiB, ${s.questions} questions, ${s.votes} votes`,
      );
      nextMinute += 1;
    }
    await sleep(250);
  }
  clearInterval(tick);
  clearInterval(pollTimer);
  clearTimeout(pollTimer);
  timers.forEach(clearInterval);
  await pollRun;
  log('load stopped; waiting for the phones and the teacher to settle');
  const settled = await settledSample(MINUTES, hostPid, db, students, { control, overlay });
  samples.push({ ...settled, minute: `${MINUTES} (settled)` });

  // ---- checks on the running class ----
  const { rows: dbQuestions } = await db.query(
    'select id::text as id, body, status, votes_count from public.questions where session_id = $1',
    [sessionId],
  );
  const byId = new Map(dbQuestions.map((q) => [q.id, q]));
  const lostQuestions = [...acked.questions.keys()].filter((id) => !byId.has(id));
  check(
    'every acknowledged question is in the database',
    lostQuestions.length === 0,
    `${lostQuestions.length} missing`,
  );
  const { rows: voteRows } = await db.query(
    `select v.user_id::text || ':' || v.question_id::text as key from public.question_votes v
     join public.questions q on q.id = v.question_id where q.session_id = $1`,
    [sessionId],
  );
  const stored = new Set(voteRows.map((r) => r.key));
  const lostVotes = [...acked.votes].filter((k) => !stored.has(k));
  check('every acknowledged vote is in the database', lostVotes.length === 0, `${lostVotes.length} missing`);
  const countedVotes = dbQuestions.reduce((sum, q) => sum + q.votes_count, 0);
  check(
    "the questions' vote counts equal their votes",
    countedVotes === voteRows.length,
    `${countedVotes} vs ${voteRows.length}`,
  );

  const truth = {
    live: dbQuestions
      .filter((q) => q.status === 'active')
      .map((q) => q.body)
      .sort(),
    answered: dbQuestions.filter((q) => q.status === 'answered').length,
  };
  let card = null;
  const listsEqual = await waitUntil(
    async () => {
      card = await cardState(overlay);
      const live = card.live.map((q) => q.text).sort();
      return (
        card.liveCount === truth.live.length &&
        card.answeredCount === truth.answered &&
        (!card.expanded || JSON.stringify(live) === JSON.stringify(truth.live))
      );
    },
    { timeout: 30_000, what: "the teacher's lists to equal the database" },
  ).then(
    () => true,
    () => false,
  );
  check(
    "the teacher's lists equal the database",
    listsEqual,
    `card ${card?.liveCount} open / ${card?.answeredCount} answered, database ${truth.live.length} / ${truth.answered}`,
  );

  // The teacher's browser engine keeps up to six idle connections to a server of its own accord.
  check(
    "the server's descriptors end where they began",
    Math.abs(settled.backendFds - began.backendFds) <= 6,
    `${began.backendFds} → ${settled.backendFds}`,
  );
  check(
    'PostgreSQL connections end where they began',
    settled.pgConns <= began.pgConns,
    `${began.pgConns} → ${settled.pgConns}`,
  );

  // ---- the class ends with its report ----
  await showControl(host);
  await control.evaluate(() => document.querySelector('.aq-ip-end').click());
  await control.evaluate(() => document.querySelector('.aq-ip-end').click());
  await waitForText(control, 'Class ended.', { timeout: 30_000 });
  const kept = dbQuestions.filter((q) => q.status !== 'hidden').length;
  await waitForText(control, `${kept} questions saved.`, { timeout: 30_000 });
  await clickText(control, 'button.aq-ac-btn.is-primary', 'Download PDF report');
  await waitForText(control, 'Saved ✓', { timeout: 180_000 });
  const [file] = profile.reports();
  const { stdout: pdf } = await run('pdftotext', ['-layout', join(profile.downloads, file), '-'], {
    maxBuffer: 256 * 1024 * 1024,
  });
  const flat = pdf.replace(/\s+/g, ' ');
  const notInReport = [...acked.questions.values()].filter((body) => !flat.includes(body));
  check('every acknowledged question is in the report', notInReport.length === 0, `${notInReport.length} missing`);
  const summary = /(\d+) (\d+) (\d+) (\d+) questions answered still open votes/.exec(flat);
  check(
    "the report's vote total equals the database's",
    summary !== null && Number(summary[4]) === countedVotes,
    summary ? `${summary[4]} vs ${countedVotes}` : 'no summary found',
  );

  // ---- figures ----
  console.log(`\n${sampleTable(samples, COLUMNS)}\n`);
  const numeric = samples.filter((s) => typeof s.minute === 'number');
  const xs = numeric.map((s) => s.minute);
  for (const [label, pickValue, unit] of [
    ['host tree PSS', (s) => s.treePss, 'MiB/min'],
    ['host main PSS', (s) => s.hostPss, 'MiB/min'],
    ['renderers PSS', (s) => s.renderers.reduce((a, b) => a + b, 0), 'MiB/min'],
    ['server RSS', (s) => s.backendRss, 'MiB/min'],
    ['server descriptors', (s) => s.backendFds, '/min'],
    ['PostgreSQL connections', (s) => s.pgConns, '/min'],
    ['database size', (s) => s.dbSize, 'MiB/min'],
  ]) {
    result(
      `soak slope: ${label}`,
      Number(slope(xs, numeric.map(pickValue)).toFixed(3)),
      unit,
      'about 0 after the warm-up',
    );
  }
  // The host lives through the whole class; each restart makes a new server process, so the
  // server's growth is measured over its last life, from a minute after the last restart.
  const growth = (label, value, fromMinute) => {
    const pair = settledPair(numeric, fromMinute);
    const ok = pair.first && pair.last && pair.first !== pair.last;
    result(
      ok ? `soak ${label} growth, minute ${pair.first.minute} to ${pair.last.minute}` : `soak ${label} growth`,
      ok ? Number(growthPercent(value(pair.first), value(pair.last)).toFixed(1)) : 'too short a run',
      ok ? '%' : '',
      '< 5 %',
    );
  };
  const warmMinute = Math.min(5, Math.max(1, Math.floor(MINUTES / 3)));
  growth('host tree PSS', (s) => s.treePss, warmMinute);
  growth('server RSS', (s) => s.backendRss, Math.ceil(lastRestart + 1));
  // What each page keeps for every question the class adds: the class's own data, not garbage.
  const warm = settledPair(numeric, warmMinute);
  if (warm.first && warm.last && warm.last.questions > warm.first.questions) {
    const added = warm.last.questions - warm.first.questions;
    for (const page of ['control', 'overlay']) {
      const per = (value) => Number(((value(warm.last) - value(warm.first)) / added).toFixed(2));
      result(
        `soak ${page} live heap per added question`,
        per((s) => s[page].heap * 1024),
        'KiB',
        '',
      );
      result(
        `soak ${page} DOM nodes per added question`,
        per((s) => s[page].nodes),
        '',
        '',
      );
    }
  }
  result('soak acknowledged', acked.questions.size, 'questions', '');
  result('soak acknowledged', acked.votes.size, 'votes', '');
  result('soak acknowledged', acked.reactions, 'reactions', '');
  result('soak acknowledged', acked.pollAnswers, 'poll answers', '');
  result('soak acknowledged', acked.remote, 'remote presses', '');
  result('soak polls', polls, '', '');
  console.log('refused or skipped calls (the restarts and the drop make most of them):');
  for (const [key, n] of [...refused].sort((a, b) => b[1] - a[1])) console.log(`  ${n}\t${key}`);
  console.log(
    `the card during the drop: ${[...new Set(dropSeen)].join(', ') || 'not read'}` +
      ' ("Reconnecting…" when the teacher\'s page noticed it)',
  );
} finally {
  await startServer().catch(() => undefined);
  await Promise.all([...students, remote].filter(Boolean).map((s) => s.close()));
  await db.end().catch(() => undefined);
  await host.kill();
  profile.remove();
}
if (checks.some((c) => !c.ok)) process.exit(1);
process.exit(0);

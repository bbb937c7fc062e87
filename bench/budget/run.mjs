// The broadcast budget of a class: messages a second counted the hosted
// platform's way (each broadcast is one message sent plus one per client on
// its channel) during a poll answered by everyone in 10 s and a storm of 20
// votes a second, for classes of 100, 300 and 1,000; the messages of a
// typical class-hour beside the monthly quotas; and how stale counts get:
// vote -> every listening student's count equal to the database, and vote ->
// the teacher's overlay (the owner-only channel).
//
// Students vote through the database as themselves (the procedures the app
// calls); a sample of them listen over real sockets to the server's channels.
// BUDGET_SIZES=100,300 and BUDGET_LISTENERS=40 shrink a run.
import { percentile, sleep } from '../lib/local.mjs';
import { startServer } from '../lib/server.mjs';

const SIZES = (process.env.BUDGET_SIZES ?? '100,300,1000').split(',').map(Number);
const LISTENERS = Number(process.env.BUDGET_LISTENERS ?? 100);
const result = (name, value, unit, goal) => console.log(`RESULT ${JSON.stringify({ name, value, unit, goal })}`);

const { db, rpc, newUser, listen, stop } = await startServer();

// Per whole second, the messages the platform counts for the class's two channels.
async function peakPerSecond(sessionId, students, since) {
  const { rows } = await db.query(
    `select date_trunc('second', inserted_at) as s, split_part(topic, ':', 1) as ch, count(*)::int as n
     from realtime.messages where topic in ($1, $2) and inserted_at >= $3 group by 1, 2`,
    [`session:${sessionId}`, `moderation:${sessionId}`, since],
  );
  const per = new Map();
  for (const r of rows) {
    const members = r.ch === 'session' ? students + 1 : 1;
    per.set(+r.s, (per.get(+r.s) ?? 0) + r.n * (1 + members));
  }
  return Math.max(0, ...per.values());
}

try {
  for (const n of SIZES) {
    const teacher = await newUser();
    const session = await rpc(teacher, 'create_session', { p_title: `Class of ${n}` });
    const students = [];
    for (let i = 0; i < n; i++) {
      const u = await newUser();
      await rpc(u, 'join_session', { p_code: session.code });
      students.push(u);
    }
    const questions = [];
    for (let i = 0; i < 10; i++)
      questions.push(
        await rpc(students[i], 'ask_question', { p_session_id: session.id, p_body: `Question ${i + 1} of the bench?` }),
      );

    // Listeners: a sample of students on the class channel, the teacher on the owner channel.
    const votesSeen = []; // per listener: question id -> [count, time] arrivals
    const sockets = [];
    for (let i = 0; i < Math.min(LISTENERS, n); i++) {
      const seen = [];
      votesSeen.push(seen);
      sockets.push(
        await listen(students[i], `session:${session.id}`, (p, at) => seen.push({ votes: p.votes ?? {}, at })),
      );
    }
    const ownerSeen = [];
    sockets.push(
      await listen(teacher, `moderation:${session.id}`, (p, at) => ownerSeen.push({ votes: p.votes ?? {}, at })),
    );
    await sleep(1500);

    // (a) a poll answered by everyone in 10 s.
    const poll = await rpc(teacher, 'create_poll', {
      p_session_id: session.id,
      p_question: 'Which?',
      p_options: ['A', 'B'],
    });
    let since = (await db.query('select clock_timestamp() as t')).rows[0].t;
    for (let i = 0; i < n; i++) {
      const due = performance.now() + 10_000 / n;
      await rpc(students[i], 'vote_poll', { p_poll_id: poll.id, p_option: i % 2 });
      await sleep(due - performance.now());
    }
    await sleep(1500);
    const pollPeak = await peakPerSecond(session.id, n, since);
    result(
      `class of ${n}: poll answered by all in 10 s, messages/s (peak)`,
      pollPeak,
      'msg/s',
      n <= 300 ? '<= 500' : '<= 2500',
    );
    result(
      `class of ${n}: same poll before batching, messages/s`,
      Math.round((n / 10) * (n + 2)),
      'msg/s',
      'reference',
    );

    // (b) 20 votes a second on questions, for 10 s; each vote's time kept for staleness.
    since = (await db.query('select clock_timestamp() as t')).rows[0].t;
    const votes = [];
    for (let i = 0; i < 200 && i < n * questions.length; i++) {
      const due = performance.now() + 50;
      const q = questions[i % questions.length];
      const voter = students[Math.floor(i / questions.length) % n];
      const r = await rpc(voter, 'vote_question', { p_question_id: q.id });
      votes.push({ q: q.id, count: r.votes_count, at: performance.now() });
      await sleep(due - performance.now());
    }
    await sleep(2500);
    const stormPeak = await peakPerSecond(session.id, n, since);
    result(`class of ${n}: 20 votes a second, messages/s (peak)`, stormPeak, 'msg/s', n <= 300 ? '<= 500' : '<= 2500');
    result(`class of ${n}: same votes before batching, messages/s`, 20 * (n + 2), 'msg/s', 'reference');

    const stale = (seen, v) => {
      const hit = seen.find((s) => s.at >= v.at - 50 && (s.votes[v.q] ?? -1) >= v.count);
      return hit ? Math.max(0, hit.at - v.at) : NaN;
    };
    const studentStale = votes.flatMap((v) => votesSeen.map((seen) => stale(seen, v)));
    const missing = studentStale.filter(Number.isNaN).length;
    result(
      `class of ${n}: vote -> every listening student's count (p95, ${votesSeen.length} listeners)`,
      percentile(
        studentStale.filter((x) => !Number.isNaN(x)),
        95,
      ),
      'ms',
      '<= 1500',
    );
    if (missing) console.log(`class of ${n}: ${missing} vote arrivals not seen`);
    result(
      `class of ${n}: vote -> teacher's overlay over the owner channel (p95)`,
      percentile(
        votes.map((v) => stale(ownerSeen, v)).filter((x) => !Number.isNaN(x)),
        95,
      ),
      'ms',
      '< 30',
    );
    await Promise.all(sockets.map((sb) => sb.removeAllChannels()));
  }

  // A typical class-hour of 300: 60 questions (each asked and later answered), 1,500 votes spread over the
  // hour, 5 polls answered by all (opened and closed). Text goes at once; counts in at most one batch a
  // second, here one per vote since they are spread out, ten per poll; the owner hears each change.
  const N = 300;
  const text = 60 * 2 + 5 * 2;
  const batches = 1500 + 5 * 10;
  const hour = (text + batches) * (N + 2) + 2 * (1500 + 5 * N);
  const before = (text + 1500 + 5 * N) * (N + 2);
  result('typical class-hour of 300: messages', hour, 'messages', 'Free 2,000,000 / Pro 5,000,000 a month');
  result('typical class-hour of 300 before batching: messages', before, 'messages', 'reference');
  result('class-hours of 300 a month within Pro (5,000,000)', Math.floor(5e6 / hour), 'hours', 'reference');
} finally {
  await stop();
}

// The teacher's moderation: what the word filter costs the database per
// question with every list loaded, and how soon a hidden question is gone
// from every student's socket. Prints figures; never fails on time.
//
//   node bench/moderation/run.mjs [--sockets 500] [--rounds 60] [--questions 2000]
//
// Runs its own server against a throw-away database (the server applies the
// migrations), so nothing of the project's data is touched.
import { subscribe } from '../backend/subscriber.mjs';
import { percentile as pct, publishableKey, sleep } from '../lib/local.mjs';
import { startServer } from '../lib/server.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const SOCKETS = arg('sockets', 500);
const ROUNDS = arg('rounds', 60);
const QUESTIONS = arg('questions', 2000);
const KEY = publishableKey();
const now = () => performance.timeOrigin + performance.now();
const result = (name, value, unit, goal) => console.log(`RESULT ${JSON.stringify({ name, value, unit, goal })}`);

// Questions as a class writes them, in the lists' languages, most of them innocent.
const SAMPLES = [
  'Could you explain the difference between mitosis and meiosis in the second chapter, please?',
  'Is the assessment next week about the whole class or only the analysis part?',
  'Können Sie bitte die Aufgabe drei noch einmal erklären?',
  'Pourquoi la réaction chimique dégage-t-elle de la chaleur ?',
  '¿Cuándo tenemos que entregar el proyecto de historia?',
  'Qual è la differenza tra energia cinetica e potenziale?',
  'Podemos usar a calculadora no exame de amanhã?',
  'Waarom is de hemel blauw en niet groen?',
  'Czy możemy powtórzyć ostatnie zadanie?',
  'Bu konu sınavda çıkacak mı?',
  'Почему скорость света постоянна?',
  'ما الفرق بين الخلية النباتية والحيوانية؟',
  '这是一个关于细胞分裂的问题，请老师解释一下第二章的内容',
  'この問題の答えをもう一度説明してください',
  'What the fuck is this homework?',
];

async function until(check, what, limit = 60000) {
  const end = Date.now() + limit;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
    await sleep(5);
  }
}

/** The filter's database time per question, measured inside the database around each call. */
async function filterCost(db) {
  await db.query(`create function pg_temp.filter_times(p_texts text[], p_owner uuid) returns float8[]
    language plpgsql as $$
    declare
      out float8[] := '{}';
      t0 timestamptz;
      hit boolean;
    begin
      for i in 1..cardinality(p_texts) loop
        t0 := clock_timestamp();
        hit := private.has_filtered_word(p_texts[i], p_owner);
        out := out || extract(epoch from clock_timestamp() - t0) * 1000;
      end loop;
      return out;
    end $$`);
  const {
    rows: [{ id: owner }],
  } = await db.query('insert into auth.users default values returning id');
  // A teacher with words of their own, as the filter meets them in a class.
  await db.query(
    `insert into private.teacher_filter_words (owner_id, entry, term, kind)
     select $1, w, t.term, t.kind from unnest($2::text[]) w, private.filter_term(w) t`,
    [owner, ['homework machine', 'spoiler', 'Trámite', '作弊']],
  );
  const {
    rows: [{ n }],
  } = await db.query('select count(*)::int as n from private.filter_terms');
  const texts = Array.from({ length: QUESTIONS }, (_, i) => `${SAMPLES[i % SAMPLES.length]} ${i}`);
  await db.query('select pg_temp.filter_times($1, $2)', [texts.slice(0, 100), owner]); // plans and caches warm
  const {
    rows: [{ times }],
  } = await db.query('select pg_temp.filter_times($1, $2) as times', [texts, owner]);
  console.log(`filter: ${n} terms loaded, ${times.length} questions`);
  result('word filter per question, mean', times.reduce((a, b) => a + b, 0) / times.length, 'ms', '< 1 ms');
  result('word filter per question, p95', pct(times, 95), 'ms', '< 1 ms');
}

/** Sockets joined to the class channel, recording when each saw a question hidden. */
async function openSockets(wsUrl, topic, token) {
  const hiddenAt = new Map();
  let joined = 0;
  const sockets = [];
  for (let i = 0; i < SOCKETS; i++) {
    const sock = subscribe(wsUrl, {
      onError: (e) => {
        throw e;
      },
      onOpen: () =>
        sock.send(
          JSON.stringify({
            topic,
            event: 'phx_join',
            ref: '1',
            join_ref: '1',
            payload: {
              config: { broadcast: { self: false }, presence: { enabled: false }, private: true },
              access_token: token,
            },
          }),
        ),
      onText: (data) => {
        const m = JSON.parse(data);
        if (m.event === 'phx_reply' && m.ref === '1') {
          if (m.payload.status !== 'ok') throw new Error(`join refused: ${JSON.stringify(m.payload)}`);
          joined++;
          return;
        }
        const q = m.payload?.payload;
        if (m.event === 'broadcast' && m.payload?.event === 'question_upserted' && q?.status === 'hidden') {
          const e = hiddenAt.get(q.id) ?? { n: 0, last: 0 };
          e.n++;
          e.last = Math.max(e.last, now());
          hiddenAt.set(q.id, e);
        }
      },
    });
    sockets.push(sock);
  }
  await until(() => joined === SOCKETS, 'sockets joined');
  return { hiddenAt, close: () => sockets.forEach((s) => s.close()) };
}

async function main() {
  const server = await startServer();
  const { url, db } = server;
  let sockets;
  try {
    await filterCost(db);

    await db.query(`update private.limits set value = 100000 where name = 'questions_per_minute_per_user'`);
    const api = async (path, body, token, method = 'POST') => {
      const res = await fetch(`${url}${path}`, {
        method,
        headers: {
          apikey: KEY,
          'content-type': 'application/json',
          ...(token ? { authorization: `Bearer ${token}` } : {}),
        },
        body: JSON.stringify(body ?? {}),
      });
      const text = await res.text();
      if (!res.ok) throw new Error(`${path}: ${res.status} ${text}`);
      return text ? JSON.parse(text) : null;
    };
    const teacher = await api('/auth/v1/signup', {});
    const student = await api('/auth/v1/signup', {});
    const session = await api('/rest/v1/rpc/create_session', { p_title: 'bench' }, teacher.access_token);
    await api('/rest/v1/rpc/join_session', { p_code: session.code }, student.access_token);
    const wsUrl = `${url.replace('http', 'ws')}/realtime/v1/websocket?apikey=${KEY}&vsn=1.0.0`;
    sockets = await openSockets(wsUrl, `realtime:session:${session.id}`, student.access_token);

    // One question at a time: asked, then hidden by the owner's status update
    // (the desktop's own path), until every socket has heard it go.
    const gone = [];
    for (let i = 0; i < ROUNDS; i++) {
      const q = await api(
        '/rest/v1/rpc/ask_question',
        { p_session_id: session.id, p_body: `Hide me ${i}?` },
        student.access_token,
      );
      const t0 = now();
      await api(`/rest/v1/questions?id=eq.${q.id}`, { status: 'hidden' }, teacher.access_token, 'PATCH');
      await until(() => (sockets.hiddenAt.get(q.id)?.n ?? 0) === SOCKETS, `question ${i} hidden everywhere`);
      gone.push(sockets.hiddenAt.get(q.id).last - t0);
    }
    console.log(`hide: ${ROUNDS} questions, ${SOCKETS} sockets`);
    result(`hide → gone from ${SOCKETS} sockets, p50`, pct(gone, 50), 'ms', '');
    result(`hide → gone from ${SOCKETS} sockets, p95`, pct(gone, 95), 'ms', '< 100 ms');
  } finally {
    sockets?.close();
    await server.stop();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});

// Broadcast fan-out of the local backend with 500 subscribed sockets, beside a
// bare WebSocket fan-out of the same payload in the same run. Prints figures;
// never fails on time.
//
//   node bench/backend/run.mjs [--sockets 500] [--rounds 200] [--questions 10000] [--readers 2] [--bin <server>]
//                              [--ask-addresses <concurrency>] [--hall] [--nchan]
//
// --hall holds the figures to the lecture hall's goals (bench/hall runs 5,000
// sockets): the fan-out's p99 within 1.2x of the bare one, and the sustained
// delivery rate at 90 % of the bare fan-out's.
//
// --nchan also runs nginx with the nchan module (bench/hall/nchan.mjs) with
// the same sockets, payloads and readers: a production broker beside ours.
//
// Runs its own server against a throw-away database, so limits can be lifted
// without touching the project's data. The subscribed sockets, for the server
// and for the bare fan-out alike, are read on `--readers` worker threads, so
// that reading 500 copies of every broadcast does not hold up the thread that
// asks the questions; every arrival is stamped on a clock shared by all threads.
import { createHash, randomUUID } from 'node:crypto';
import { createServer as createTcpServer } from 'node:net';
import { join, resolve } from 'node:path';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';
import { openPoster } from './poster.mjs';
import { privateJoin, subscribe } from './subscriber.mjs';
import { ROOT, percentile as pct, publishableKey, sleep } from '../lib/local.mjs';
import { startServer } from '../lib/server.mjs';
import { cpuSeconds, rssKiB } from '../lib/proc.mjs';
import { nchanProblem, openNchan } from '../hall/nchan.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
// Another build of the server, to compare two versions with the same harness.
const BIN = process.argv.includes('--bin')
  ? resolve(process.argv[process.argv.indexOf('--bin') + 1])
  : join(ROOT, 'build/backend/server/quillora-backend');
const SOCKETS = arg('sockets', 500);
const ROUNDS = arg('rounds', 200);
const QUESTIONS = arg('questions', 10000);
const CONCURRENCY = arg('concurrency', 48);
const ASK_ADDRESSES = arg('ask-addresses', CONCURRENCY);
const READERS = Math.max(1, arg('readers', 2));
const HALL = process.argv.includes('--hall');
const NCHAN = process.argv.includes('--nchan');
// The server admits a bounded number of sockets per address, as a school network
// would see them from many devices: the sockets come from several loopback addresses.
const SOCKETS_PER_ADDRESS = 1000;
const localAddress = (i) => `127.0.0.${2 + Math.floor(i / SOCKETS_PER_ADDRESS)}`;
const now = () => performance.timeOrigin + performance.now();

const KEY = publishableKey();

const ms = (x) => `${x.toFixed(2)} ms`;

async function until(check, what, limit = 30000) {
  const end = Date.now() + limit;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
    await sleep(5);
  }
}

// Worker threads holding the subscribed sockets. Each reports, for every
// question id, when the last of its sockets received it.
class Readers {
  static async open(wsUrl, join) {
    const r = new Readers();
    const shares = Array.from(
      { length: READERS },
      (_, i) => Math.floor(SOCKETS / READERS) + (i < SOCKETS % READERS ? 1 : 0),
    );
    const firsts = shares.map((_, k) => shares.slice(0, k).reduce((a, b) => a + b, 0));
    r.workers = shares.map(
      (count, k) => new Worker(new URL(import.meta.url), { workerData: { wsUrl, count, join, first: firsts[k] } }),
    );
    r.shares = shares;
    r.done = new Map();
    r.waiting = new Map();
    await Promise.all(
      r.workers.map(
        (w) =>
          new Promise((resolve, reject) => {
            w.on('error', reject);
            w.on('message', (m) => {
              if (m.type === 'ready') resolve();
              else if (m.type === 'all') r.arrived(m.id, m.last);
            });
          }),
      ),
    );
    return r;
  }

  arrived(id, last) {
    const e = this.done.get(id) ?? { workers: 0, last: 0 };
    e.workers++;
    e.last = Math.max(e.last, last);
    this.done.set(id, e);
    if (e.workers === this.workers.length) this.waiting.get(id)?.(e.last);
  }

  // Resolves with the time the last socket received `id`.
  everywhere(id) {
    const e = this.done.get(id);
    if (e && e.workers === this.workers.length) return Promise.resolve(e.last);
    return new Promise((resolve) => this.waiting.set(id, resolve));
  }

  // Deliveries of `ids` that have not arrived, over all sockets.
  async missing(ids) {
    const counts = await Promise.all(
      this.workers.map(
        (w) =>
          new Promise((resolve) => {
            const take = (m) => {
              if (m.type !== 'counts') return;
              w.off('message', take);
              resolve(m.counts);
            };
            w.on('message', take);
            w.postMessage({ type: 'counts', ids });
          }),
      ),
    );
    let lost = 0;
    counts.forEach((c, k) => c.forEach((n) => (lost += this.shares[k] - n)));
    return lost;
  }

  // Waits up to a minute for every socket to have all of `ids`; the deliveries still missing then.
  async lostOf(ids) {
    const all = Promise.all(ids.map((id) => this.everywhere(id))).then(() => true);
    if (await Promise.race([all, sleep(60000).then(() => false)])) return 0;
    return this.missing(ids);
  }

  async close() {
    await Promise.all(this.workers.map((w) => w.terminate()));
    this.workers = [];
  }
}

// The bare fan-out: a WebSocket server reduced to the handshake and one write of
// one ready-made frame per socket, the least any server can do for a broadcast.
function textFrame(text) {
  const body = Buffer.from(text);
  if (body.length >= 65536) throw new Error('a broadcast this large is not what the bench measures');
  const head = body.length < 126 ? [0x81, body.length] : [0x81, 126, body.length >> 8, body.length & 0xff];
  return Buffer.concat([Buffer.from(head), body]);
}

async function openBare() {
  const clients = new Set();
  const server = createTcpServer((sock) => {
    sock.setNoDelay(true);
    let request = '';
    const onRequest = (chunk) => {
      request += chunk.toString('latin1');
      const end = request.indexOf('\r\n\r\n');
      if (end < 0) return;
      sock.off('data', onRequest);
      sock.on('data', () => {}); // subscribers send nothing the bare server needs
      const key = /sec-websocket-key:\s*(\S+)/i.exec(request)?.[1] ?? '';
      const accept = createHash('sha1').update(`${key}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest('base64');
      sock.write(
        `HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`,
      );
      clients.add(sock);
    };
    sock.on('data', onRequest);
    sock.on('close', () => clients.delete(sock));
    sock.on('error', () => clients.delete(sock));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    port: server.address().port,
    clients,
    broadcast(text) {
      const frame = textFrame(text);
      for (const c of clients) c.write(frame);
    },
    close() {
      for (const c of clients) c.destroy();
      server.close();
    },
  };
}

const UPSERTED = Buffer.from('"question_upserted"');
const ID_KEY = Buffer.from('"id":');

function reader({ wsUrl, count, join, first }) {
  const perId = new Map();
  let ready = 0;
  const sockets = [];
  const isReady = () => ++ready === count && parentPort.postMessage({ type: 'ready' });
  for (let i = 0; i < count; i++) {
    const sock = subscribe(wsUrl, {
      localAddress: localAddress(first + i),
      onError: (e) => {
        throw e;
      },
      onOpen: () => {
        if (!join) return isReady();
        sock.send(privateJoin(join.topic, join.token));
      },
      onText: (data) => {
        // Broadcasts are recognised and their question id read in the raw bytes: at
        // 250,000 messages a second a full parse would make this load generator,
        // not the server, the thing being measured (server and bare fan-out alike).
        const upserted = data.indexOf(UPSERTED);
        if (upserted >= 0) {
          // "id" is the first key of the question: the database orders short keys first.
          let at = data.indexOf(ID_KEY, upserted + UPSERTED.length);
          if (at < 0) throw new Error(`question_upserted without an id: ${data}`);
          at += ID_KEY.length;
          while (data[at] === 0x20) at++; // the database writes '"id": "…"'
          const id = data.toString('latin1', at + 1, at + 37);
          const t = now();
          let e = perId.get(id);
          if (!e) perId.set(id, (e = { n: 0, last: 0, seen: new Uint8Array(count) }));
          // A repeated delivery to one socket must not stand in for a lost one on another.
          if (e.seen[i]) return;
          e.seen[i] = 1;
          e.n++;
          if (t > e.last) e.last = t;
          if (e.n === count) parentPort.postMessage({ type: 'all', id, last: e.last });
          return;
        }
        const m = JSON.parse(data);
        if (m.event === 'phx_reply' && m.ref === '1') {
          if (m.payload.status !== 'ok') throw new Error(`join refused: ${JSON.stringify(m.payload)}`);
          isReady();
        }
      },
    });
    sockets.push(sock);
  }
  parentPort.on('message', (m) => {
    if (m.type === 'counts')
      parentPort.postMessage({ type: 'counts', counts: m.ids.map((id) => perId.get(id)?.n ?? 0) });
  });
}

async function main() {
  const server = await startServer({
    bin: BIN,
    // Every student here comes from one address: its share is the whole server.
    args: ['--signup-burst', '1000000', '--requests-in-flight-per-address', '16'],
  });
  const { url, db } = server;
  const readers = [];
  let poster;
  try {
    // The class's caps on questions, students and questions a second are
    // lifted: the run goes beyond the first two, and measures how far past the
    // third the server can go. Each student asks within the per-minute limit,
    // which keeps its default, so the checks all run as they do in a class.
    // The limits per address go too: every student here shares one.
    await db.query(
      `update private.limits set value = 100000000 where name in ('questions_per_session', 'participants_per_session', 'questions_per_second_per_session', 'joins_per_minute_per_address', 'questions_per_minute_per_address', 'questions_per_address_per_session')`,
    );
    const {
      rows: [{ value: perStudent }],
    } = await db.query(`select value from private.limits where name = 'questions_per_minute_per_user'`);

    // Each asker is a device of its own: one address's questions in a class are
    // counted one after another (a row lock and a count over the last minute),
    // and no single address may ask at these rates anyway (300 a minute).
    poster = openPoster(
      url,
      CONCURRENCY,
      Array.from({ length: ASK_ADDRESSES }, (_, i) => `127.0.1.${i + 1}`),
    );
    const api = async (path, body, token) => {
      const headers = {
        apikey: KEY,
        'content-type': 'application/json',
        ...(token ? { authorization: `Bearer ${token}` } : {}),
      };
      const { status, text } = await poster.post(path, headers, JSON.stringify(body ?? {}));
      if (status < 200 || status > 299) throw new Error(`${path}: ${status} ${text}`);
      return text ? JSON.parse(text) : null;
    };
    const teacher = await api('/auth/v1/signup', {});
    const session = await api('/rest/v1/rpc/create_session', { p_title: 'bench' }, teacher.access_token);
    const classId = session.id;
    const students = await Promise.all(
      Array.from({ length: Math.ceil((ROUNDS + QUESTIONS) / perStudent) }, async () => {
        const s = await api('/auth/v1/signup', {});
        await api('/rest/v1/rpc/join_session', { p_code: session.code }, s.access_token);
        return s.access_token;
      }),
    );
    let asked = 0;
    const nextStudent = () => students[asked++ % students.length];

    // The sockets joined to the private class channel. The server's memory is read
    // before and after, with the sockets idle, for the cost of one joined socket.
    const topic = `realtime:session:${classId}`;
    const wsUrl = `${url.replace('http', 'ws')}/realtime/v1/websocket?apikey=${KEY}&vsn=1.0.0`;
    await sleep(500);
    const rssBefore = rssKiB(server.pid);
    const subscribers = await Readers.open(wsUrl, { topic, token: teacher.access_token });
    readers.push(subscribers);
    await sleep(1000);
    const perSocketKiB = (rssKiB(server.pid) - rssBefore) / SOCKETS;

    // Latency: one question at a time, until every socket has it.
    // The ask's own answer comes once the question is committed: the part of
    // the whole that storing it costs, which a broker that stores nothing skips.
    const latencies = [];
    const answered = [];
    for (let i = 0; i < ROUNDS; i++) {
      const t0 = now();
      const q = await api(
        '/rest/v1/rpc/ask_question',
        { p_session_id: classId, p_body: `Latency question ${i}?` },
        nextStudent(),
      );
      answered.push(now() - t0);
      latencies.push((await subscribers.everywhere(q.id)) - t0);
    }

    // The bare fan-out: the same payload, one frame written to each socket, to
    // sockets read the same way.
    const bare = await openBare();
    const bareReaders = await Readers.open(`ws://127.0.0.1:${bare.port}`, null);
    readers.push(bareReaders);
    await until(() => bare.clients.size === SOCKETS, 'bare sockets');
    const barePayload = (i, id) =>
      JSON.stringify({
        topic,
        event: 'broadcast',
        payload: {
          type: 'broadcast',
          event: 'question_upserted',
          payload: {
            id,
            session_id: classId,
            body: `${i < ROUNDS ? 'Latency' : 'Load'} question ${i}?`,
            status: 'active',
            votes_count: 0,
            created_at: new Date().toISOString(),
            answered_at: null,
          },
        },
        ref: null,
      });
    const bareLat = [];
    for (let i = 0; i < ROUNDS; i++) {
      const id = randomUUID();
      const payload = barePayload(i, id);
      const t0 = now();
      bare.broadcast(payload);
      bareLat.push((await bareReaders.everywhere(id)) - t0);
    }
    // The bare fan-out's sustained rate: as many questions as the server gets
    // below, with as many in flight as the server's askers keep.
    const bareCount = Math.min(QUESTIONS, HALL ? QUESTIONS : 2000);
    const bareT0 = performance.now();
    let bareNext = 0;
    await Promise.all(
      Array.from({ length: CONCURRENCY }, async () => {
        while (bareNext < bareCount) {
          const id = randomUUID();
          const payload = barePayload(ROUNDS + bareNext++, id);
          bare.broadcast(payload);
          await bareReaders.everywhere(id);
        }
      }),
    );
    const bareRate = bareCount / ((performance.now() - bareT0) / 1000);
    await bareReaders.close();
    bare.close();

    let broker = null;
    if (NCHAN) {
      const problem = nchanProblem();
      if (problem) console.log(`nchan left out: ${problem}`);
      else broker = await measureNchan(barePayload, readers);
    }

    // Sustained questions with every socket subscribed.
    let sent = 0,
      errors = 0,
      accepted = 0;
    const ids = [];
    const cpu0 = cpuSeconds(server.pid);
    const t0 = performance.now();
    await Promise.all(
      Array.from({ length: CONCURRENCY }, async () => {
        while (sent < QUESTIONS) {
          const n = sent++;
          try {
            const q = await api(
              '/rest/v1/rpc/ask_question',
              { p_session_id: classId, p_body: `Load question ${n}?` },
              nextStudent(),
            );
            ids.push(q.id);
            accepted++;
          } catch (e) {
            if (!errors++) console.log(`first error: ${e.message}`);
          }
        }
      }),
    );
    const acceptSeconds = (performance.now() - t0) / 1000;
    const serverCpu = cpuSeconds(server.pid) - cpu0;
    const lost = await subscribers.lostOf(ids);
    const deliverSeconds = (performance.now() - t0) / 1000;

    const ratio = pct(latencies, 99) / pct(bareLat, 99);
    const delivered = accepted / deliverSeconds;
    const ratioGoal = HALL ? '<= 1.2' : '<= 1.5';
    console.log(
      `backend fan-out, ${SOCKETS} sockets on one private class channel, ${ROUNDS} rounds (sockets read on ${READERS} threads)`,
    );
    console.log(`  question asked -> on every socket: p50 ${ms(pct(latencies, 50))}  p99 ${ms(pct(latencies, 99))}`);
    console.log(`  bare WebSocket fan-out (same payload): p50 ${ms(pct(bareLat, 50))}  p99 ${ms(pct(bareLat, 99))}`);
    console.log(`  p99 ratio backend / bare: ${ratio.toFixed(2)} (goal ${ratioGoal})`);
    console.log(
      `  server memory per idle joined socket: ${perSocketKiB.toFixed(1)} KiB (${SOCKETS} sockets; goal < 64 KiB)`,
    );
    console.log(
      `sustained: ${accepted} questions accepted in ${acceptSeconds.toFixed(2)} s = ${(accepted / acceptSeconds).toFixed(0)}/s (goal >= 500/s), ${errors} errors`,
    );
    console.log(
      `  all broadcasts on all ${SOCKETS} sockets after ${deliverSeconds.toFixed(2)} s = ${delivered.toFixed(0)} questions/s delivered everywhere; lost deliveries: ${lost}`,
    );
    console.log(
      `  bare fan-out, ${bareCount} questions to all ${SOCKETS} sockets, ${CONCURRENCY} in flight: ${bareRate.toFixed(0)} questions/s; backend / bare ${(delivered / bareRate).toFixed(2)}`,
    );
    console.log(
      `  server CPU while accepting: ${serverCpu.toFixed(2)} s = ${((serverCpu * 1000) / Math.max(1, accepted)).toFixed(2)} ms per question`,
    );
    const result = (name, value, unit, goal) => console.log(`RESULT ${JSON.stringify({ name, value, unit, goal })}`);
    result(`question to ${SOCKETS} sockets p99`, pct(latencies, 99), 'ms', '');
    result(`bare fan-out to ${SOCKETS} sockets p99`, pct(bareLat, 99), 'ms', '');
    result(`p99 ratio backend / bare, ${SOCKETS} sockets`, ratio, '', ratioGoal);
    result(`p50 ratio backend / bare, ${SOCKETS} sockets`, pct(latencies, 50) / pct(bareLat, 50), '', '');
    result(
      `sustained questions with ${SOCKETS} subscribers`,
      accepted / acceptSeconds,
      '/s',
      HALL ? 'no error' : '>= 500 /s, no error',
    );
    result(`sustained questions delivered to all ${SOCKETS} sockets`, delivered, '/s', '');
    result(`bare fan-out sustained to ${SOCKETS} sockets`, bareRate, '/s', '');
    result(`delivery rate backend / bare, ${SOCKETS} sockets`, delivered / bareRate, '', HALL ? '>= 0.9' : '');
    result(`server memory per idle joined socket, ${SOCKETS} sockets`, perSocketKiB, 'KiB', '< 64 KiB');
    result(`errors and lost deliveries, ${SOCKETS} sockets`, errors + lost, '', '0');
    if (broker) {
      const commitP99 = pct(answered, 99);
      const allowed = pct(broker.latencies, 99) + commitP99;
      console.log(
        `nginx + nchan, ${SOCKETS} WebSocket subscribers, same payloads and readers:\n` +
          `  publish -> on every socket: p50 ${ms(pct(broker.latencies, 50))}  p99 ${ms(pct(broker.latencies, 99))}\n` +
          `  our ask answered (committed): p50 ${ms(pct(answered, 50))}  p99 ${ms(commitP99)}\n` +
          `  our p99 ${ms(pct(latencies, 99))} against nchan's p99 + our commit p99 = ${ms(allowed)}\n` +
          `  sustained: ${broker.count} messages from ${CONCURRENCY} publishers on all sockets in ${broker.seconds.toFixed(2)} s = ${broker.rate.toFixed(0)}/s (ours ${delivered.toFixed(0)}/s); lost ${broker.lost}\n` +
          `  memory per idle subscriber: ${broker.perSocketKiB.toFixed(1)} KiB (ours ${perSocketKiB.toFixed(1)} KiB)`,
      );
      result(`nchan publish to ${SOCKETS} sockets p50`, pct(broker.latencies, 50), 'ms', '');
      result(`nchan publish to ${SOCKETS} sockets p99`, pct(broker.latencies, 99), 'ms', '');
      result(`our ask answered p99`, commitP99, 'ms', '');
      result(`p99 ours / (nchan + our commit), ${SOCKETS} sockets`, pct(latencies, 99) / allowed, '', '<= 1');
      result(`nchan sustained delivered to all ${SOCKETS} sockets`, broker.rate, '/s', '');
      result(`delivery rate ours / nchan, ${SOCKETS} sockets`, delivered / broker.rate, '', '>= 1');
      result(`nchan memory per idle socket, ${SOCKETS} sockets`, broker.perSocketKiB, 'KiB', '');
      result(`memory per idle socket ours / nchan`, perSocketKiB / broker.perSocketKiB, '', '<= 1');
      result(`nchan lost deliveries, ${SOCKETS} sockets`, broker.lost, '', '0');
    }
  } finally {
    for (const r of readers) await r.close();
    poster?.close();
    await server.stop();
  }
}

// The same rounds and the same sustained load through nginx + nchan: one
// message at a time until every socket has it, then as many publishers as the
// server's askers, each posting without waiting, until every socket has all.
async function measureNchan(payloadOf, readers) {
  const broker = await openNchan(SOCKETS);
  let subscribers, publisher;
  try {
    await sleep(500);
    const before = broker.rssKiB();
    subscribers = await Readers.open(broker.subscribeUrl, null);
    readers.push(subscribers);
    await sleep(1000);
    const perSocketKiB = (broker.rssKiB() - before) / SOCKETS;
    publisher = openPoster(broker.url, CONCURRENCY);
    const publish = async (payload) => {
      const { status, text } = await publisher.post(
        broker.publishPath,
        { 'content-type': 'application/json' },
        payload,
      );
      if (status < 200 || status > 299) throw new Error(`nchan publish: ${status} ${text}`);
    };
    const latencies = [];
    for (let i = 0; i < ROUNDS; i++) {
      const id = randomUUID();
      const t0 = now();
      const arrived = subscribers.everywhere(id);
      await publish(payloadOf(i, id));
      latencies.push((await arrived) - t0);
    }
    const count = Math.min(QUESTIONS, HALL ? QUESTIONS : 2000);
    const ids = [];
    let next = 0;
    const t0 = performance.now();
    await Promise.all(
      Array.from({ length: CONCURRENCY }, async () => {
        while (next < count) {
          const id = randomUUID();
          ids.push(id);
          await publish(payloadOf(ROUNDS + next++, id));
        }
      }),
    );
    const lost = await subscribers.lostOf(ids);
    const seconds = (performance.now() - t0) / 1000;
    return { latencies, perSocketKiB, count, seconds, rate: count / seconds, lost };
  } finally {
    publisher?.close();
    await subscribers?.close();
    await broker.close();
  }
}

if (isMainThread) {
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
} else {
  reader(workerData);
}

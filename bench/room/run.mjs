#!/usr/bin/env node
// The room's first minute: N phones open the class's join link at once over one
// shared 20 Mbit/s link, load the student app, sign in and join the class.
// The teacher's machine, the access point and the phones each live in a
// network namespace made here and removed after; the access point bridges
// the two others and shapes both directions with tc's token bucket (tbf).
// Every phone has an address of its own, as on a school's Wi-Fi, and the
// server keeps its own limits. No round-trip delay is
// added (netem is not available here): the figures are the link's share.
// Prints figures; never fails on time.
//   BENCH_ROOM_PHONES=50,150,300 BENCH_ROOM_MBIT=20 node bench/room/run.mjs
import { execFile, execFileSync, spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { join } from 'node:path';
import { promisify } from 'node:util';
import pg from 'pg';
import { ROOT, percentile as pct, pgConfig, pgConninfo, publishableKey } from '../lib/local.mjs';

const run = promisify(execFile);
const ROOMS = (process.env.BENCH_ROOM_PHONES ?? '50,150,300').split(',').map(Number);
const MBIT = Number(process.env.BENCH_ROOM_MBIT ?? 20);
const BIN = join(ROOT, 'build/backend/server/quillora-backend');
const id = process.pid % 100000;
const TEACHER_NS = `qrt${id}`,
  AP_NS = `qra${id}`,
  PHONES_NS = `qrp${id}`,
  TEACHER_LINK = `vrt${id}`,
  PHONES_LINK = `vrp${id}`,
  AP_TO_TEACHER = `vat${id}`,
  AP_TO_PHONES = `vap${id}`;
const SERVER = '10.214.0.1';
const phoneAddress = (i) => `10.214.${1 + Math.floor(i / 250)}.${1 + (i % 250)}`;
const result = (name, value, unit, goal) => console.log(`RESULT ${JSON.stringify({ name, value, unit, goal })}`);

const ip = (...args) => run('ip', args);
const inNs = (ns, program, args, options) => run('ip', ['netns', 'exec', ns, program, ...args], options);

// teacher ⇄ access point ⇄ phones. The link's queue lives in the access
// point, as in a classroom: a queue on the teacher's own interface would turn
// every overflow into a local send failure, which real TCP never sees.
async function makeRoom(phones) {
  for (const ns of [TEACHER_NS, AP_NS, PHONES_NS]) await ip('netns', 'add', ns);
  for (const [ns, link, apSide] of [
    [TEACHER_NS, TEACHER_LINK, AP_TO_TEACHER],
    [PHONES_NS, PHONES_LINK, AP_TO_PHONES],
  ]) {
    await ip('link', 'add', link, 'netns', ns, 'type', 'veth', 'peer', 'name', apSide, 'netns', AP_NS);
  }
  await ip('-n', AP_NS, 'link', 'add', 'br0', 'type', 'bridge');
  await ip('-n', TEACHER_NS, 'addr', 'add', `${SERVER}/16`, 'dev', TEACHER_LINK);
  const batch = Array.from({ length: phones }, (_, i) => `addr add ${phoneAddress(i)}/16 dev ${PHONES_LINK}`).join(
    '\n',
  );
  execFileSync('ip', ['-n', PHONES_NS, '-batch', '-'], { input: `${batch}\n` });
  for (const [ns, link] of [
    [TEACHER_NS, TEACHER_LINK],
    [PHONES_NS, PHONES_LINK],
  ]) {
    await ip('-n', ns, 'link', 'set', link, 'up');
    await ip('-n', ns, 'link', 'set', 'lo', 'up');
  }
  for (const apSide of [AP_TO_TEACHER, AP_TO_PHONES]) {
    await ip('-n', AP_NS, 'link', 'set', apSide, 'master', 'br0', 'up');
    // One shared link each way: the access point's rate, with a queue of a
    // quarter of a second as a busy one holds.
    await run('tc', [
      '-n',
      AP_NS,
      'qdisc',
      'add',
      'dev',
      apSide,
      'root',
      'tbf',
      'rate',
      `${MBIT}mbit`,
      'burst',
      '32kb',
      'latency',
      '250ms',
    ]);
  }
  await ip('-n', AP_NS, 'link', 'set', 'br0', 'up');
}

async function removeRoom() {
  for (const ns of [TEACHER_NS, AP_NS, PHONES_NS]) await ip('netns', 'del', ns).catch(() => {});
}

const wireBytes = async () =>
  Number((await inNs(TEACHER_NS, 'cat', [`/sys/class/net/${TEACHER_LINK}/statistics/tx_bytes`])).stdout);

async function phones(url, key, code, count) {
  const args = JSON.stringify({ url, key, code, addresses: Array.from({ length: count }, (_, i) => phoneAddress(i)) });
  const { stdout } = await inNs(PHONES_NS, process.execPath, [join(import.meta.dirname, 'phones.mjs'), args], {
    maxBuffer: 64 << 20,
  });
  return JSON.parse(stdout.trim().split('\n').pop());
}

// The teacher opens a class from the phones' side of the link (its own address).
async function openClass(url, key) {
  const post = async (path, body, token) => {
    const r = await fetch(`${url}${path}`, {
      method: 'POST',
      headers: {
        apikey: key,
        'content-type': 'application/json',
        ...(token ? { authorization: `Bearer ${token}` } : {}),
      },
      body: JSON.stringify(body),
    });
    if (!r.ok) throw new Error(`${path}: ${r.status} ${await r.text()}`);
    return r.json();
  };
  const teacher = await post('/auth/v1/signup', {});
  const session = await post('/rest/v1/rpc/create_session', { p_title: 'room bench' }, teacher.access_token);
  return session.code;
}

async function main() {
  if (process.getuid?.() !== 0) {
    console.log('room bench skipped: making network namespaces needs root');
    return;
  }
  const key = publishableKey();
  const conninfo = pgConninfo();
  const dbName = `quillora_room_${randomUUID().slice(0, 8)}`;
  const admin = new pg.Client(pgConfig(conninfo, 'postgres'));
  await admin.connect();
  await admin.query(`create database ${dbName}`);
  let server;
  try {
    await makeRoom(Math.max(...ROOMS) + 1);
    let log = '';
    server = spawn(
      'ip',
      [
        'netns',
        'exec',
        TEACHER_NS,
        BIN,
        '--listen',
        '0.0.0.0:54321',
        '--db',
        conninfo.replace(/dbname=\S+/, `dbname=${dbName}`),
        '--root',
        ROOT,
      ],
      { stdio: ['ignore', 'ignore', 'pipe'] },
    );
    server.stderr.on('data', (d) => (log += d));
    const url = `http://${SERVER}:54321`;
    const end = Date.now() + 60000;
    while (!log.includes('backend: listening on')) {
      if (server.exitCode !== null || Date.now() > end) throw new Error(`server did not start: ${log}`);
      await new Promise((r) => setTimeout(r, 50));
    }
    // The class is opened from inside the phones' namespace, where the server is reachable.
    const opener = `import(${JSON.stringify(new URL(import.meta.url).href)}).then(async (m) => console.log(await m.openClass(process.argv[1], process.argv[2])))`;
    console.log(`shared link ${MBIT} Mbit/s each way (tbf), no added round-trip delay; server ${url} in room mode`);
    for (const count of ROOMS) {
      const { stdout } = await inNs(PHONES_NS, process.execPath, ['--input-type=module', '-e', opener, url, key], {
        env: { ...process.env, QUILLORA_ROOM_OPENER: '1' },
      });
      const code = stdout.trim().split('\n').pop();
      const wire0 = await wireBytes();
      const { phones: rs, repeat } = await phones(url, key, code, count);
      const wire = ((await wireBytes()) - wire0) / count;
      const ok = rs.filter((r) => !r.error);
      if (!ok.length) throw new Error(`every phone failed, first: ${rs[0].error}`);
      const errors = rs.filter((r) => r.error);
      if (errors.length) {
        console.log(`  ${errors.length} phones failed, first: ${errors[0].error}`);
        console.log(`  server log:\n${log.split('\n').slice(-10).join('\n')}`);
      }
      const pageLast = Math.max(...ok.map((r) => r.pageAt)) / 1000;
      const joinedLast = Math.max(...ok.map((r) => r.joinedAt)) / 1000;
      const pageKB =
        pct(
          ok.map((r) => r.pageBytes),
          50,
        ) / 1000;
      const callKB =
        pct(
          ok.map((r) => r.callBytes),
          50,
        ) / 1000;
      console.log(
        `${count} phones: last has the page after ${pageLast.toFixed(2)} s (p50 ${(
          pct(
            ok.map((r) => r.pageAt),
            50,
          ) / 1000
        ).toFixed(2)} s), ` +
          `last joined after ${joinedLast.toFixed(2)} s; per phone: page ${pageKB.toFixed(1)} kB, ` +
          `sign-in and join ${callKB.toFixed(1)} kB, ${(wire / 1000).toFixed(1)} kB sent on the link; ` +
          `repeat visit ${repeat.bytes} B (${repeat.status}); ${errors.length} failed`,
      );
      const goal = (g) => (count === 300 ? g : '');
      result(`${count} phones, last has the page`, pageLast, 's', goal('<= 5 s'));
      result(`${count} phones, last joined`, joinedLast, 's', goal('<= 8 s'));
      result(`${count} phones, first load per phone (HTTP bytes)`, pageKB, 'kB', '<= 40 kB');
      result(`${count} phones, server to phones per phone on the link`, wire / 1000, 'kB', '');
      result(`${count} phones, repeat visit`, repeat.bytes, 'B', '<= 2000 B');
      result(`${count} phones, failed`, errors.length, '', '0');
    }
  } finally {
    if (server && server.exitCode === null) {
      const gone = new Promise((r) => server.once('exit', r));
      server.kill('SIGTERM');
      await Promise.race([gone, new Promise((r) => setTimeout(r, 5000))]);
    }
    await removeRoom();
    await admin.query(`drop database if exists ${dbName}`);
    await admin.end();
  }
}

export { openClass };

if (!process.env.QUILLORA_ROOM_OPENER) {
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}

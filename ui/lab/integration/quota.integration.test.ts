// @vitest-environment node
// The teacher's controller with the real client library against a second
// server of the local backend that keeps a hosted Free project's quotas, on the
// same database as the test run's own. Every client place taken, or a class
// flooded past the messages a second: the controller says 'limited' (which
// every teacher screen words as the plan's limit) and comes back live by itself.
import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { MemoryStorage } from './memoryStorage';

beforeAll(() => {
  Object.assign(globalThis, { WebSocket, window: { localStorage: new MemoryStorage() } });
});
import { createLabClient } from '../client';
import { createLabControllerCore, type LabCore, type LabHost } from '../core';

const API_URL = process.env.QUILLORA_API_URL;
const ROOT = process.env.QUILLORA_ROOT ?? join(import.meta.dirname, '../../..');
const BIN = process.env.QUILLORA_BACKEND_BIN ?? join(ROOT, 'build/backend/server/quillora-backend');
const FREE_CLIENTS = 200;

const browserHost: LabHost = {
  inDesktopHost: false,
  listen: () => Promise.reject(new Error('no host')),
  emitTo: () => Promise.reject(new Error('no host')),
  invoke: () => Promise.reject(new Error('no host')),
};

const key = (): string =>
  (JSON.parse(readFileSync(join(ROOT, '.local/backend/secrets.json'), 'utf8')) as { publishable_key: string })
    .publishable_key;
const conninfo = (): string =>
  process.env.QUILLORA_PG ?? execFileSync('bash', [join(ROOT, 'scripts/pg.sh'), 'env'], { encoding: 'utf8' }).trim();

async function waitFor(what: string, probe: () => boolean, timeoutMs = 15_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!probe()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

let server: ChildProcess | null = null;
let url = '';
const cores: LabCore[] = [];
const sockets: WebSocket[] = [];

async function teacher(): Promise<LabCore> {
  (globalThis as unknown as { window: { localStorage: MemoryStorage } }).window.localStorage.clear();
  const core = createLabControllerCore({ client: createLabClient(url, key()), host: browserHost, studentWebUrl: url });
  cores.push(core);
  core.start();
  await waitFor('restore', () => !core.getView().loading);
  expect(await core.startClass()).toBeUndefined();
  return core;
}

/** Another realtime client of the project: a socket that has joined a channel. */
function filler(): Promise<WebSocket> {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(`${url.replace('http', 'ws')}/realtime/v1/websocket?apikey=${key()}&vsn=1.0.0`);
    socket.on('error', reject);
    socket.on('open', () =>
      socket.send(
        JSON.stringify({ topic: 'realtime:hall', event: 'phx_join', payload: { config: {} }, ref: '1', join_ref: '1' }),
      ),
    );
    socket.on('message', (data) => {
      const reply = JSON.parse(String(data)) as { event: string; payload: { status: string } };
      if (reply.event === 'phx_reply') {
        if (reply.payload.status === 'ok') resolve(socket);
        else reject(new Error(`refused: ${String(data)}`));
      }
    });
  });
}

describe.skipIf(!API_URL || !existsSync(BIN))('the teacher at a hosted project quota', () => {
  beforeAll(async () => {
    const host = new URL(API_URL!).hostname;
    const port = 55500 + Math.floor(Math.random() * 400);
    url = `http://${host}:${port}`;
    server = spawn(
      BIN,
      ['--listen', `${host}:${port}`, '--db', conninfo(), '--root', ROOT, '--hosted-quotas', 'free'],
      { stdio: ['ignore', 'ignore', 'inherit'] },
    );
    const end = Date.now() + 30_000;
    while (!(await fetch(`${url}/auth/v1/health`).catch(() => null))?.ok) {
      if (Date.now() > end) throw new Error('the quota server did not start');
      await new Promise((r) => setTimeout(r, 100));
    }
  }, 40_000);

  afterAll(async () => {
    for (const core of cores) core.dispose();
    for (const socket of sockets) socket.close();
    server?.kill('SIGTERM');
  });

  it(
    'every client place taken: limited while refused, live by itself once a place frees',
    { timeout: 60_000 },
    async () => {
      for (let i = 0; i < FREE_CLIENTS; i++) sockets.push(await filler());
      const lab = await teacher();
      await waitFor('the refusal', () => lab.getView().snapshot.realtimeStatus === 'limited');
      expect(lab.getView().reconnecting).toBe(true);
      sockets.pop()!.close();
      await waitFor('the rejoin', () => lab.getView().snapshot.realtimeStatus === 'live', 30_000);
      expect(lab.getView().reconnecting).toBe(false);
      for (const socket of sockets.splice(0)) socket.close();
    },
  );

  it(
    'a class flooded past the messages a second: limited, then live again when the flood stops',
    { timeout: 60_000 },
    async () => {
      const lab = await teacher();
      const session = lab.getView().snapshot.session!;
      await waitFor('live', () => lab.getView().snapshot.realtimeStatus === 'live');
      const seen = new Set<string>();
      const unsubscribe = lab.subscribe(() => seen.add(lab.getView().snapshot.realtimeStatus));
      // 600 broadcasts to the class at once: far past five seconds of 100 messages a second
      execFileSync(
        'psql',
        ['-X', '-q', '-v', 'ON_ERROR_STOP=1', '-d', conninfo(), '-v', `topic=session:${session.id}`],
        {
          input:
            "select count(*) from (select realtime.send(jsonb_build_object('n', n), 'probe', :'topic', true) from generate_series(1, 600) n) x;\n",
        },
      );
      await waitFor('the drop', () => seen.has('limited'));
      await waitFor('the rejoin', () => lab.getView().snapshot.realtimeStatus === 'live', 30_000);
      unsubscribe();
    },
  );
});

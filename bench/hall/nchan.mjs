// nginx with the nchan module, a production pub/sub server in C, run for the
// hall bench with a configuration of its own: one channel, WebSocket
// subscribers, an HTTP publisher, as many worker processes as cores (the
// local backend moves bytes on one thread per core too). Nothing is stored
// beyond the channel's newest message.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createServer } from 'node:net';
import { rssKiB } from '../lib/proc.mjs';

export const NGINX = '/usr/sbin/nginx';
export const NCHAN_MODULE = '/usr/lib/nginx/modules/ngx_nchan_module.so';

/** Why nchan cannot run here, or null. */
export function nchanProblem() {
  if (!existsSync(NGINX) || !existsSync(NCHAN_MODULE))
    return 'nginx with nchan is not installed (scripts/setup.sh installs nginx-light and libnginx-mod-nchan)';
  return null;
}

const freePort = () =>
  new Promise((resolve) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });

/** Starts nginx; resolves with { url, subscribeUrl, publishPath, rssKiB(), close() }. */
export async function openNchan(sockets) {
  const dir = mkdtempSync(join(tmpdir(), 'quillora-nchan-'));
  for (const d of ['body', 'proxy', 'logs']) mkdirSync(join(dir, d));
  const port = await freePort();
  writeFileSync(
    join(dir, 'nginx.conf'),
    `load_module ${NCHAN_MODULE};
daemon off;
worker_processes auto;
worker_rlimit_nofile ${sockets * 2 + 1024};
pid ${dir}/nginx.pid;
error_log ${dir}/logs/error.log warn;
events { worker_connections ${sockets + 1024}; multi_accept on; }
http {
  access_log off;
  client_body_temp_path ${dir}/body;
  proxy_temp_path ${dir}/proxy;
  nchan_shared_memory_size 256m;
  server {
    listen 127.0.0.1:${port} backlog=8192;
    location = /pub { nchan_publisher http; nchan_channel_id hall; nchan_message_buffer_length 1; }
    location = /sub { nchan_subscriber websocket; nchan_channel_id hall; nchan_subscriber_first_message newest; }
  }
}
`,
  );
  const proc = spawn(NGINX, ['-p', dir, '-c', join(dir, 'nginx.conf'), '-e', join(dir, 'logs/error.log')], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  proc.stderr.on('data', (d) => (log += d));
  const url = `http://127.0.0.1:${port}`;
  const end = Date.now() + 15000;
  for (;;) {
    if (proc.exitCode !== null)
      throw new Error(`nginx ended: ${log}${readFileSync(join(dir, 'logs/error.log'), 'utf8')}`);
    if ((await fetch(`${url}/pub`).catch(() => null)) !== null) break;
    if (Date.now() > end) throw new Error('nginx did not start');
    await new Promise((r) => setTimeout(r, 50));
  }
  // The master and its workers: every process that holds the subscribers.
  const pids = () => {
    const out = [proc.pid];
    try {
      for (const line of readFileSync(`/proc/${proc.pid}/task/${proc.pid}/children`, 'utf8').trim().split(/\s+/))
        if (line) out.push(Number(line));
    } catch {
      /* no workers listed */
    }
    return out;
  };
  return {
    url,
    subscribeUrl: `${url.replace('http', 'ws')}/sub`,
    publishPath: '/pub',
    pids,
    rssKiB: () => pids().reduce((sum, p) => sum + rssKiB(p), 0),
    async close() {
      if (proc.exitCode === null) {
        const gone = new Promise((r) => proc.once('exit', r));
        proc.kill('SIGTERM');
        await gone;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

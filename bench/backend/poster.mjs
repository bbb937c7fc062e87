// An HTTP/1.1 client cut down to what the bench's askers need: JSON POSTs over
// kept-alive connections, one request in flight on each, and responses with a
// Content-Length. At 500 questions a second fetch's own work took most of a
// core on a two-core machine, which the server and the database then lacked.
import { connect } from 'node:net';

const HEAD_END = Buffer.from('\r\n\r\n');

class Connection {
  constructor(host, port, localAddress) {
    this.sock = connect({ port, host, localAddress });
    this.sock.setNoDelay(true);
    this.waiting = null;
    this.pending = null;
    this.sock.on('data', (chunk) => this.onData(chunk));
    this.sock.on('error', (e) => this.fail(e));
    this.sock.on('close', () => this.fail(new Error('connection closed')));
  }

  send(request) {
    return new Promise((resolve, reject) => {
      this.waiting = { resolve, reject };
      this.sock.write(request);
    });
  }

  fail(e) {
    const w = this.waiting;
    this.waiting = null;
    this.broken = true;
    w?.reject(e);
  }

  onData(chunk) {
    const buf = this.pending ? Buffer.concat([this.pending, chunk]) : chunk;
    this.pending = null;
    const end = buf.indexOf(HEAD_END);
    if (end < 0) return void (this.pending = buf);
    const head = buf.toString('latin1', 0, end);
    const m = /\r\ncontent-length:\s*(\d+)/i.exec(head);
    if (!m) return this.fail(new Error(`response without a Content-Length: ${head.split('\r\n')[0]}`));
    const bodyEnd = end + 4 + Number(m[1]);
    if (buf.length < bodyEnd) return void (this.pending = buf);
    if (buf.length > bodyEnd) return this.fail(new Error('response beyond the one asked for'));
    const w = this.waiting;
    this.waiting = null;
    w.resolve({ status: Number(head.slice(9, 12)), text: buf.toString('utf8', end + 4, bodyEnd) });
  }
}

/**
 * Opens `count` connections to `url` (http://host:port), the i-th from
 * `addresses[i % addresses.length]` when addresses are given. `post(path,
 * headers, body)` sends on a free connection, waiting for one when all are
 * busy, and resolves with `{ status, text }`.
 */
export function openPoster(url, count, addresses = []) {
  const u = new URL(url);
  const open = (i) =>
    new Connection(u.hostname, Number(u.port), addresses.length ? addresses[i % addresses.length] : undefined);
  const idle = Array.from({ length: count }, (_, i) => Object.assign(open(i), { slot: i }));
  const queue = [];
  const release = (c) => {
    if (c.broken) c = Object.assign(open(c.slot), { slot: c.slot });
    const next = queue.shift();
    if (next) next(c);
    else idle.push(c);
  };
  const take = () => {
    if (!idle.length) return new Promise((r) => queue.push(r));
    const c = idle.pop();
    return Promise.resolve(c.broken ? Object.assign(open(c.slot), { slot: c.slot }) : c);
  };
  return {
    async post(path, headers, body) {
      const c = await take();
      const bytes = Buffer.from(body);
      let head = `POST ${path} HTTP/1.1\r\nHost: ${u.host}\r\nContent-Length: ${bytes.length}\r\n`;
      for (const [k, v] of Object.entries(headers)) head += `${k}: ${v}\r\n`;
      try {
        return await c.send(Buffer.concat([Buffer.from(`${head}\r\n`, 'latin1'), bytes]));
      } finally {
        release(c);
      }
    },
    close() {
      for (const c of idle) c.sock.destroy();
    },
  };
}

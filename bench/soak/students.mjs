// The soak's simulated students: each a signed-in anonymous account of the
// real client library with its own socket on the class channel, as a phone's
// page holds one. They reach the server from several loopback addresses, as
// phones behind a few school routers do, so that the per-address limits see a
// room rather than one device. Every call they make that the server
// acknowledged is remembered, to be found in the database and the report.
import http from 'node:http';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { API_URL, publishableKey } from '../../e2e/lib/env.mjs';
import { Student } from '../../e2e/lib/students.mjs';

const agents = new Map();

/** While `down`, the phones' network is gone: no request leaves and no socket connects. */
export const network = { down: false };

/** Closes the idle keep-alive connections of every phone's router, so that only the sockets stay open. */
export function dropIdleConnections() {
  for (const agent of agents.values()) agent.destroy();
}

/** A fetch over node's http, through one keep-alive agent per `localAddress`, as a router's shared link. */
function boundFetch(localAddress) {
  if (!agents.has(localAddress))
    agents.set(localAddress, new http.Agent({ keepAlive: true, localAddress, maxSockets: 32 }));
  const agent = agents.get(localAddress);
  return (input, init = {}) =>
    new Promise((resolve, reject) => {
      if (network.down) return reject(new TypeError('fetch failed: the network is down'));
      const url = new URL(typeof input === 'string' || input instanceof URL ? input : input.url);
      const headers = Object.fromEntries(new Headers(init.headers ?? {}));
      const req = http.request(url, { method: init.method ?? 'GET', headers, agent }, (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('error', reject);
        res.on('end', () => {
          const out = new Headers();
          for (const [k, v] of Object.entries(res.headers)) out.set(k, Array.isArray(v) ? v.join(', ') : String(v));
          const empty = res.statusCode === 204 || res.statusCode === 304;
          resolve(new Response(empty ? null : Buffer.concat(chunks), { status: res.statusCode, headers: out }));
        });
      });
      req.on('error', reject);
      init.signal?.addEventListener('abort', () => req.destroy(new Error('aborted')));
      req.end(init.body == null ? undefined : typeof init.body === 'string' ? init.body : Buffer.from(init.body));
    });
}

/** The socket class for the client library, its connections bound to `localAddress`. */
const boundSocket = (localAddress) =>
  class extends WebSocket {
    constructor(url, protocols) {
      // a port nobody listens on: the connection is refused, as with no network
      super(network.down ? 'ws://127.0.0.1:1/' : url, protocols, { localAddress });
    }
  };

/** A student of the end-to-end helpers, bound to an address, holding the class channel open. */
export class SoakStudent extends Student {
  static async create(localAddress) {
    const client = createClient(API_URL, publishableKey(), {
      auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
      global: { fetch: boundFetch(localAddress) },
      realtime: { transport: boundSocket(localAddress) },
    });
    const { data, error } = await client.auth.signInAnonymously();
    if (error) throw new Error(`anonymous sign-in failed: ${error.message}`);
    const student = new SoakStudent(client, data.user.id);
    student.token = data.session.access_token;
    return student;
  }

  constructor(client, userId) {
    super(client, userId);
    this.channel = null;
    this.subscribed = false;
  }

  /** Holds the class channel open, as the student's page does; the client library rejoins after a drop. */
  async listen() {
    await this.client.realtime.setAuth(this.token);
    this.channel = this.client.channel(`session:${this.sessionId}`, { config: { private: true } });
    this.channel.on('broadcast', { event: '*' }, () => {});
    await new Promise((resolve) =>
      this.channel.subscribe((status) => {
        this.subscribed = status === 'SUBSCRIBED';
        if (status !== 'CLOSED') resolve();
      }),
    );
  }

  /** Cuts the socket without a goodbye, as a phone that loses the network does. */
  dropSocket() {
    const socket = this.client.realtime.conn;
    if (socket && typeof socket.terminate === 'function') socket.terminate();
  }

  async close() {
    await super.close();
    this.client.realtime.disconnect();
  }
}

/** `n` students joined to the class and listening, spread over `addresses`, at most `concurrency` at a time. */
export async function createClass(n, { code, addresses, concurrency = 12 }) {
  const students = new Array(n);
  let next = 0;
  await Promise.all(
    Array.from({ length: concurrency }, async () => {
      while (next < n) {
        const i = next++;
        const s = await SoakStudent.create(addresses[i % addresses.length]);
        await s.join(code);
        await s.listen();
        students[i] = s;
      }
    }),
  );
  return students;
}

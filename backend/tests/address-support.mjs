// Clients on other loopback addresses (127.0.0.2, 127.0.0.3, …), standing in
// for other devices on a school network, and a server of our own over a
// throw-away database whose limits a test may lower.
import { createClient } from '@supabase/supabase-js';
import { randomUUID } from 'node:crypto';
import http from 'node:http';
import pg from 'pg';
import WebSocket from 'ws';
import { KEY, memoryStorage, ownServer } from './server-support.mjs';
import { pgConfig } from './helpers.mjs';

/** fetch() whose connections leave from `localAddress`. */
export function fetchFrom(localAddress) {
  const agent = new http.Agent({ keepAlive: true, localAddress, maxSockets: 256 });
  return (input, init = {}) =>
    new Promise((resolve, reject) => {
      const url = new URL(typeof input === 'string' || input instanceof URL ? input : input.url);
      const headers = Object.fromEntries(new Headers(init.headers ?? {}).entries());
      const method = init.method ?? 'GET';
      const req = http.request(url, { method, headers, agent }, (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          const h = new Headers();
          for (const [k, v] of Object.entries(res.headers)) h.set(k, Array.isArray(v) ? v.join(', ') : v);
          const empty = method === 'HEAD' || res.statusCode === 204 || res.statusCode === 304;
          resolve(new Response(empty ? null : Buffer.concat(chunks), { status: res.statusCode, headers: h }));
        });
        res.on('error', reject);
      });
      req.on('error', reject);
      init.signal?.addEventListener('abort', () => req.destroy(new Error('aborted')));
      if (init.body != null) req.write(init.body);
      req.end();
    });
}

/** A WebSocket class for the client library whose sockets leave from `localAddress`. */
export function webSocketFrom(localAddress) {
  return class extends WebSocket {
    constructor(url, protocols, options = {}) {
      super(url, protocols, { ...options, localAddress });
    }
  };
}

/** The client library as a phone at `address` uses it, against `url`. */
export function clientFrom(url, address) {
  return createClient(url, KEY, {
    auth: { storage: memoryStorage(), persistSession: true, autoRefreshToken: false, detectSessionInUrl: false },
    global: { fetch: fetchFrom(address) },
    realtime: { transport: webSocketFrom(address) },
  });
}

/** A signed-in client at `address`: { sb, user, token }. */
export async function studentAt(url, address) {
  const sb = clientFrom(url, address);
  const { data, error } = await sb.auth.signInAnonymously();
  if (error) throw error;
  return { sb, user: data.user, token: data.session.access_token };
}

/** Raw JSON call from `address`: { status, headers, json }. */
export async function callFrom(url, address, path, { method = 'POST', body, token, headers = {} } = {}) {
  const res = await fetchFrom(address)(url + path, {
    method,
    headers: {
      apikey: KEY,
      'content-type': 'application/json',
      ...(token ? { authorization: `Bearer ${token}` } : {}),
      ...headers,
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let json = null;
  try {
    json = text ? JSON.parse(text) : null;
  } catch {}
  return { status: res.status, headers: res.headers, json };
}

/**
 * A server of our own listening on 127.0.0.1 over a new, empty database (the
 * server applies the migrations itself). Returns { url, db (owner connection),
 * log, restart, stop }; stop also drops the database.
 */
export async function ownServerOnFreshDatabase({ args = [], env = {} } = {}) {
  const base = pgConfig();
  const name = `quillora_l_${randomUUID().replace(/-/g, '').slice(0, 16)}`;
  const admin = new pg.Client({ ...base, database: 'postgres' });
  await admin.connect();
  await admin.query(`create database ${name}`);
  await admin.end();
  const conninfo = `host=${base.host} port=${base.port} user=${base.user} dbname=${name}`;
  const server = await ownServer({ args, env, conninfo });
  const db = new pg.Client({ ...base, database: name });
  await db.connect();
  return Object.assign(server, {
    db,
    async restart() {
      await server.kill();
      await server.start();
    },
    async stop() {
      await server.kill();
      await db.end().catch(() => {});
      const c = new pg.Client({ ...base, database: 'postgres' });
      await c.connect();
      await c.query(`drop database if exists ${name} with (force)`);
      await c.end();
    },
  });
}

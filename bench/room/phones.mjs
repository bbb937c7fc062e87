// The phones of one room, run inside the phones' network namespace: each opens
// the class's join link as a phone browser does (the page, then the assets it
// names, six connections at most, with a phone's Accept-Encoding), then signs
// in, joins, reads the class and joins its live channel, from an address of
// its own. Prints one JSON line with every phone's times and bytes.
//   node phones.mjs '{"url":…,"key":…,"code":…,"addresses":[…]}'
import http from 'node:http';
import { brotliDecompressSync, gunzipSync } from 'node:zlib';
import { privateJoin, subscribe } from '../backend/subscriber.mjs';

const { url, key, code, addresses } = JSON.parse(process.argv[2]);
// The columns the student app reads (the class model's list).
const QUESTION_COLUMNS = 'id,session_id,body,status,votes_count,created_at,answered_at';
const PHONE_HEADERS = {
  'user-agent':
    'Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0 Mobile Safari/537.36',
  'accept-encoding': 'gzip, deflate, br, zstd',
  'accept-language': 'en-GB,en;q=0.9',
};

/** A browser's connections to one origin: at most six, kept alive, every byte read counted. */
function connections(localAddress) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 6, localAddress });
  const sockets = new Set();
  const create = agent.createConnection.bind(agent);
  agent.createConnection = (opts, cb) => {
    const s = create(opts, cb);
    sockets.add(s);
    return s;
  };
  return {
    agent,
    bytesRead: () => [...sockets].reduce((n, s) => n + s.bytesRead, 0),
    close: () => agent.destroy(),
  };
}

function request(conn, path, { method = 'GET', headers = {}, body } = {}) {
  const u = new URL(path, url);
  return new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: u.hostname,
        port: u.port,
        path: u.pathname + u.search,
        method,
        agent: conn.agent,
        headers: { ...PHONE_HEADERS, ...headers },
      },
      (res) => {
        const chunks = [];
        res.on('data', (d) => chunks.push(d));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
        res.on('error', reject);
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

/** What a browser fetches before it can show the page: the scripts, styles and icon the HTML names. */
function assetsOf(html) {
  const found = new Set();
  for (const m of html.matchAll(/<(?:script|link)\b[^>]*?(?:src|href)="([^"]+)"[^>]*>/g)) {
    if (/rel="(?:preconnect|dns-prefetch)"/.test(m[0])) continue;
    found.add(m[1]);
  }
  return [...found];
}

async function api(conn, path, body, token) {
  const r = await request(conn, path, {
    method: body === undefined ? 'GET' : 'POST',
    headers: {
      apikey: key,
      'content-type': 'application/json',
      ...(token ? { authorization: `Bearer ${token}` } : {}),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (r.status < 200 || r.status > 299) throw new Error(`${path}: ${r.status} ${r.body.toString().slice(0, 200)}`);
  return r.body.length ? JSON.parse(r.body.toString()) : null;
}

function joinChannel(sessionId, token, localAddress) {
  return new Promise((resolve, reject) => {
    const ws = `${url.replace('http', 'ws')}/realtime/v1/websocket?apikey=${key}&vsn=1.0.0`;
    const sock = subscribe(ws, {
      localAddress,
      onError: reject,
      onOpen: () => sock.send(privateJoin(`realtime:session:${sessionId}`, token)),
      onText: (data) => {
        const m = JSON.parse(data);
        if (m.event !== 'phx_reply' || m.ref !== '1') return;
        if (m.payload.status === 'ok') resolve(sock);
        else reject(new Error(`channel join refused: ${JSON.stringify(m.payload)}`));
      },
    });
  });
}

async function phone(localAddress, t0) {
  const at = { stage: 'page' };
  try {
    return await phoneSteps(localAddress, t0, at);
  } catch (e) {
    e.stage = at.stage;
    throw e;
  }
}

async function phoneSteps(localAddress, t0, at) {
  const page = connections(localAddress);
  const html = await request(page, `/s/${code}`, { headers: { accept: 'text/html' } });
  if (html.status !== 200) throw new Error(`page: ${html.status}`);
  const text = html.headers['content-encoding'] ? null : html.body.toString();
  // The page is read as the browser would after decoding it.
  const decoded =
    text ??
    (html.headers['content-encoding'] === 'br' ? brotliDecompressSync(html.body) : gunzipSync(html.body)).toString();
  at.stage = 'assets';
  const assets = await Promise.all(assetsOf(decoded).map((a) => request(page, a)));
  const bad = assets.find((a) => a.status !== 200);
  if (bad) throw new Error(`asset: ${bad.status}`);
  const pageAt = performance.now() - t0;
  const pageBytes = page.bytesRead();

  at.stage = 'sign-in';
  const calls = connections(localAddress);
  const session = await api(calls, '/auth/v1/signup', {});
  const token = session.access_token;
  const joined = await api(calls, '/rest/v1/rpc/join_session', { p_code: code }, token);
  const id = joined.session_id;
  at.stage = 'class';
  const [sock] = await Promise.all([
    joinChannel(id, token, localAddress),
    api(
      calls,
      `/rest/v1/questions?select=${QUESTION_COLUMNS}&session_id=eq.${id}&order=id.asc&limit=1000`,
      undefined,
      token,
    ),
    api(calls, '/rest/v1/rpc/get_session_poll', { p_session_id: id }, token),
    api(calls, '/rest/v1/rpc/get_question_reactions', { p_session_id: id }, token),
    api(calls, '/rest/v1/rpc/my_votes', { p_session_id: id }, token),
  ]);
  const joinedAt = performance.now() - t0;
  const callBytes = calls.bytesRead();
  page.close();
  calls.close();
  return { pageAt, joinedAt, pageBytes, callBytes, sock };
}

// A repeat visit: the page revalidated, the hashed assets taken from the cache.
async function repeatVisit(localAddress) {
  const first = connections(localAddress);
  const html = await request(first, `/s/${code}`, { headers: { accept: 'text/html' } });
  first.close();
  const again = connections(localAddress);
  const r = await request(again, `/s/${code}`, {
    headers: { accept: 'text/html', 'if-none-match': html.headers.etag },
  });
  const bytes = again.bytesRead();
  again.close();
  return { status: r.status, bytes };
}

const t0 = performance.now();
const results = await Promise.all(
  addresses.map((a) => phone(a, t0).catch((e) => ({ error: `${e.stage ?? ''} ${String(e.message ?? e)}` }))),
);
const repeat = await repeatVisit(addresses[0]);
for (const r of results) {
  r.sock?.close();
  delete r.sock;
}
console.log(JSON.stringify({ phones: results, repeat }));
process.exit(0);

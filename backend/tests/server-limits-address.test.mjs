// Limits per client address in the server: sign-ups, requests waiting on the
// database, the time a statement may take, and a too-large body. Each abusive
// device has an address of its own; a genuine student on another address
// keeps working meanwhile.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { callFrom, clientFrom, ownServerOnFreshDatabase, studentAt } from './address-support.mjs';

let server;

before(async () => {
  // Small numbers so that the test stays short; the defaults are documented in
  // the server's README.
  server = await ownServerOnFreshDatabase({
    args: ['--signup-burst', '10', '--signups-per-second', '0.2', '--requests-waiting-per-address', '8'],
  });
  // A procedure that takes as long as asked: work that holds a database connection.
  await server.db.query(`
    create function public.slow_probe(p_ms integer) returns integer
    language plpgsql as $$ begin perform pg_sleep(p_ms / 1000.0); return p_ms; end $$;
    grant execute on function public.slow_probe(integer) to anon, authenticated;`);
});

after(() => server?.stop());

async function classWithCode() {
  const teacher = await studentAt(server.url, '127.0.0.9');
  const { data, error } = await teacher.sb.rpc('create_session', { p_title: 'Limits' });
  assert.equal(error, null);
  return data;
}

test('one address cannot make accounts without end; another address still signs up and asks', async () => {
  const tries = [];
  for (let i = 0; i < 14; i++) tries.push(await callFrom(server.url, '127.0.0.2', '/auth/v1/signup', { body: {} }));
  const ok = tries.filter((r) => r.status === 200);
  const refused = tries.filter((r) => r.status === 429);
  assert.equal(ok.length, 10);
  assert.equal(refused.length, 4);
  for (const r of refused) {
    assert.deepEqual(r.json, { code: 429, error_code: 'over_request_rate_limit', msg: 'Request rate limit reached' });
    assert.ok(Number(r.headers.get('retry-after')) >= 1, r.headers.get('retry-after'));
  }
  // The client library reports the refusal with its code.
  const { error } = await clientFrom(server.url, '127.0.0.2').auth.signInAnonymously();
  assert.equal(error?.status, 429);
  assert.equal(error?.code, 'over_request_rate_limit');

  const session = await classWithCode();
  const genuine = await studentAt(server.url, '127.0.0.3');
  const joined = await genuine.sb.rpc('join_session', { p_code: session.code });
  assert.equal(joined.error, null);
  const asked = await genuine.sb.rpc('ask_question', { p_session_id: session.id, p_body: 'Why is the sky blue?' });
  assert.equal(asked.error, null);
  assert.equal(asked.data.body, 'Why is the sky blue?');
});

test('one address holds at most its share of the database; the rest waits or is told to slow down', async () => {
  const genuine = await studentAt(server.url, '127.0.0.5');
  let done = 0;
  const flood = Array.from({ length: 30 }, () =>
    callFrom(server.url, '127.0.0.4', '/rest/v1/rpc/slow_probe', { body: { p_ms: 700 } }).then((r) => {
      if (r.status === 200) done += 1;
      return r;
    }),
  );
  // Once the flood is at the server, a genuine call from elsewhere.
  await new Promise((r) => setTimeout(r, 150));
  const mine = await genuine.sb.rpc('slow_probe', { p_ms: 1 });
  const doneWhenGenuineAnswered = done;
  assert.equal(mine.error, null);
  assert.equal(mine.data, 1);
  const results = await Promise.all(flood);
  // Four run at a time from one address: the genuine call did not wait for the
  // flood (which, holding every connection, would have made it wait for 16).
  assert.ok(doneWhenGenuineAnswered < 12, `the genuine call waited for ${doneWhenGenuineAnswered} flood calls`);
  // Those refused were told so at once, in the shape of the REST errors.
  const refused = results.filter((r) => r.status === 429);
  const served = results.filter((r) => r.status === 200);
  assert.equal(served.length + refused.length, 30);
  assert.ok(served.length >= 12, `${served.length} served`); // four running and eight waiting
  assert.ok(refused.length > 0);
  for (const r of refused) {
    assert.equal(r.headers.get('retry-after'), '1');
    assert.deepEqual(Object.keys(r.json).sort(), ['code', 'details', 'hint', 'message']);
    assert.equal(r.json.message, 'TOO_MANY_REQUESTS');
  }
});

test('a statement runs a few seconds at most and the answer keeps the database text to itself', async () => {
  const r = await callFrom(server.url, '127.0.0.6', '/rest/v1/rpc/slow_probe', { body: { p_ms: 6000 } });
  assert.equal(r.status, 503);
  assert.deepEqual(r.json, { code: '57014', details: null, hint: null, message: 'statement timeout' });
  const quick = await callFrom(server.url, '127.0.0.6', '/rest/v1/rpc/slow_probe', { body: { p_ms: 5 } });
  assert.equal(quick.status, 200);
});

/** Sends a body larger than the server takes, all of it, and returns what came back. */
function oversizedPost(port) {
  return new Promise((resolve) => {
    const sock = net.connect(port, '127.0.0.1');
    const size = 3 << 20;
    let answer = '';
    let error = null;
    sock.on('data', (d) => (answer += d.toString('latin1')));
    sock.on('error', (e) => (error = e));
    sock.on('close', () => resolve({ answer, error }));
    sock.on('connect', () => {
      sock.write(
        `POST /rest/v1/rpc/slow_probe HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: ${size}\r\n\r\n`,
      );
      const chunk = Buffer.alloc(64 * 1024, 0x20);
      let sent = 0;
      const more = () => {
        while (sent < size) {
          sent += chunk.length;
          if (!sock.write(chunk)) return void sock.once('drain', more);
        }
        sock.end();
      };
      more();
    });
  });
}

test('a body over the limit is answered 413 before the connection closes, every time', async () => {
  const port = Number(new URL(server.url).port);
  for (let i = 0; i < 8; i++) {
    const { answer, error } = await oversizedPost(port);
    assert.match(answer, /^HTTP\/1\.1 413 /, `try ${i}: ${error?.code ?? 'no error'}`);
    assert.match(answer, /"code":"PGRST413"/);
  }
});

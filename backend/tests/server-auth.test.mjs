// Sign-in, user check, refresh and sign-out through the real client library.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  API,
  KEY,
  client,
  decodeToken,
  memoryStorage,
  rawFetch,
  secrets,
  signToken,
  signedIn,
} from './server-support.mjs';

test('anonymous sign-in returns a session with a signed access token', async () => {
  const { session, user } = await signedIn();
  assert.equal(user.is_anonymous, true);
  assert.equal(typeof session.refresh_token, 'string');
  assert.ok(session.expires_in > 0);
  const claims = decodeToken(session.access_token);
  assert.equal(claims.sub, user.id);
  assert.equal(claims.role, 'authenticated');
  assert.equal(claims.aud, 'authenticated');
  assert.equal(claims.is_anonymous, true);
  assert.equal(typeof claims.session_id, 'string');
  assert.ok(claims.exp > claims.iat);
  assert.equal(session.expires_at, claims.exp);
});

test('a saved session is read back and its user checked', async () => {
  const storage = memoryStorage();
  const first = client(storage);
  const { data } = await first.auth.signInAnonymously();
  const second = client(storage);
  const saved = await second.auth.getSession();
  assert.equal(saved.data.session.access_token, data.session.access_token);
  const { data: u, error } = await second.auth.getUser();
  assert.equal(error, null);
  assert.equal(u.user.id, data.user.id);
});

test('refresh rotates the token and a reused refresh token ends the session', async () => {
  const { sb, session } = await signedIn();
  const { data, error } = await sb.auth.refreshSession();
  assert.equal(error, null);
  assert.notEqual(data.session.refresh_token, session.refresh_token);
  const { data: me } = await sb.auth.getUser(data.session.access_token);
  assert.equal(me.user.id, decodeToken(session.access_token).sub);
  assert.equal(decodeToken(data.session.access_token).session_id, decodeToken(session.access_token).session_id);

  const reuse = await rawFetch('/auth/v1/token?grant_type=refresh_token', {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ refresh_token: session.refresh_token }),
  });
  assert.equal(reuse.status, 400);
  assert.equal(reuse.json.error_code, 'refresh_token_already_used');
  // The newer token of that session no longer works either.
  const after = await rawFetch('/auth/v1/token?grant_type=refresh_token', {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ refresh_token: data.session.refresh_token }),
  });
  assert.equal(after.status, 400);
  const unknown = await rawFetch('/auth/v1/token?grant_type=refresh_token', {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ refresh_token: 'not-a-token' }),
  });
  assert.equal(unknown.status, 400);
  assert.equal(unknown.json.error_code, 'refresh_token_not_found');
});

test('local sign-out drops the saved session and ends it on the server', async () => {
  const storage = memoryStorage();
  const sb = client(storage);
  const { data } = await sb.auth.signInAnonymously();
  const token = data.session.access_token;
  const { error } = await sb.auth.signOut({ scope: 'local' });
  assert.equal(error, null);
  assert.equal((await sb.auth.getSession()).data.session, null);
  const check = await rawFetch('/auth/v1/user', { headers: { authorization: `Bearer ${token}` } });
  assert.equal(check.status, 403);
  assert.equal(check.json.error_code, 'session_not_found');
});

test('the user check refuses bad tokens with the status the client acts on', async () => {
  const { user } = await signedIn();
  const now = Math.floor(Date.now() / 1000);
  const claims = { sub: user.id, role: 'authenticated', aud: 'authenticated', iat: now, exp: now + 600 };
  const cases = [
    ['wrong secret', signToken(claims, 'x'.repeat(64))],
    ['expired', signToken({ ...claims, iat: now - 7200, exp: now - 3600 })],
    ['alg none', signToken(claims, secrets().jwt_secret, { alg: 'none' }).split('.').slice(0, 2).join('.') + '.'],
    ['garbage', 'not.a.token'],
  ];
  for (const [name, token] of cases) {
    const sb = client();
    const { error } = await sb.auth.getUser(token);
    assert.ok(error, name);
    assert.equal(error.status, 401, name);
  }
  const missing = await rawFetch('/auth/v1/user');
  assert.equal(missing.status, 401);
});

test('every auth call needs the publishable key', async () => {
  const none = await rawFetch('/auth/v1/signup', { method: 'POST', body: '{}', apikey: null });
  assert.equal(none.status, 401);
  assert.match(none.json.message, /No API key/);
  const wrong = await rawFetch('/auth/v1/signup', {
    method: 'POST',
    body: '{}',
    apikey: 'sb_publishable_' + 'x'.repeat(31),
  });
  assert.equal(wrong.status, 401);
  assert.equal(wrong.json.message, 'Invalid API key');
  assert.equal(KEY.length, 46);
});

test('CORS preflight and headers for the custom scheme origin', async () => {
  const res = await fetch(`${API}/rest/v1/sessions`, {
    method: 'OPTIONS',
    headers: {
      origin: 'quillora://app',
      'access-control-request-method': 'PATCH',
      'access-control-request-headers': 'authorization,apikey,content-type,x-client-info,prefer',
    },
  });
  assert.equal(res.status, 204);
  assert.equal(res.headers.get('access-control-allow-origin'), 'quillora://app');
  const allowed = res.headers.get('access-control-allow-headers');
  for (const h of ['authorization', 'apikey', 'content-type', 'x-client-info', 'prefer', 'accept-profile', 'range'])
    assert.ok(allowed.includes(h), h);
  assert.ok(res.headers.get('access-control-allow-methods').includes('PATCH'));
});

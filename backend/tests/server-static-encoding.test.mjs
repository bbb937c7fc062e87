// The built apps as a production web server sends them: compressed copies made
// at build time, chosen by Accept-Encoding, tagged, revalidated with 304, and
// hostile headers answered in full without extra work.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { cpSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { brotliDecompressSync, gunzipSync } from 'node:zlib';
import { precompress } from '../../scripts/precompress.mjs';
import { ROOT, ownServer } from './server-support.mjs';

let root, server;
// Large and repetitive enough that both compressed copies are much smaller.
const SCRIPT = `export const words = ${JSON.stringify(Array.from({ length: 2000 }, (_, i) => `word ${i % 50}`))};\n`;
const PAGE = `<!doctype html><title>student app</title><script type="module" src="/assets/s-1.js"></script>${' '.repeat(400)}`;
const SHELL = `<!doctype html><title>teacher shell</title>${'<p>shell</p>'.repeat(100)}`;
const FONT = Buffer.from('wOF2 already compressed bytes');

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'quillora-encoding-'));
  symlinkSync(join(ROOT, 'backend'), join(root, 'backend'));
  mkdirSync(join(root, '.local/backend'), { recursive: true });
  cpSync(join(ROOT, '.local/backend/secrets.json'), join(root, '.local/backend/secrets.json'));
  mkdirSync(join(root, 'student/dist/assets'), { recursive: true });
  writeFileSync(join(root, 'student/dist/index.html'), PAGE);
  writeFileSync(join(root, 'student/dist/assets/s-1.js'), SCRIPT);
  writeFileSync(join(root, 'student/dist/assets/f-1.woff2'), FONT);
  mkdirSync(join(root, 'dist/assets'), { recursive: true });
  writeFileSync(join(root, 'dist/index.html'), SHELL);
  writeFileSync(join(root, 'dist/assets/app-1.js'), SCRIPT.replace('words', 'teacher'));
  precompress(join(root, 'student/dist'));
  precompress(join(root, 'dist'));
  server = await ownServer({ root });
});

after(async () => {
  await server.stop();
  rmSync(root, { recursive: true, force: true });
});

/** A request with exactly these headers; the body as raw bytes, never decoded. */
function request(path, headers = {}, method = 'GET') {
  const url = new URL(server.url);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: url.hostname, port: url.port, path, method, headers }, (res) => {
      const chunks = [];
      res.on('data', (d) => chunks.push(d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end();
  });
}

function decoded(r) {
  const coding = r.headers['content-encoding'];
  if (coding === 'br') return brotliDecompressSync(r.body).toString();
  if (coding === 'gzip') return gunzipSync(r.body).toString();
  assert.equal(coding, undefined);
  return r.body.toString();
}

test('each client gets the encoding it takes best, and the same file once decoded', async () => {
  const cases = [
    ['gzip, deflate, br, zstd', 'br'], // a current phone browser
    ['gzip, deflate', 'gzip'], // an older one
    ['', undefined],
    ['identity', undefined],
    ['br;q=0.4, gzip;q=0.9', 'gzip'],
    ['br;q=0, gzip;q=0', undefined],
    ['*', 'br'],
    ['identity;q=0', undefined], // nothing it accepts: the whole file rather than an error
  ];
  for (const [path, original] of [
    ['/assets/s-1.js', SCRIPT],
    ['/s/ABCDEF', PAGE],
    ['/app/', SHELL],
    ['/app/assets/app-1.js', SCRIPT.replace('words', 'teacher')],
  ]) {
    const tags = new Map();
    for (const [accept, coding] of cases) {
      const r = await request(path, accept ? { 'accept-encoding': accept } : {});
      const what = `${path} with "${accept}"`;
      assert.equal(r.status, 200, what);
      assert.equal(r.headers['content-encoding'], coding, what);
      assert.equal(Number(r.headers['content-length']), r.body.length, what);
      assert.equal(decoded(r), original, what);
      assert.match(r.headers.vary, /accept-encoding/i, what);
      assert.match(r.headers.etag, /^"[^"]+"$/, `${what}: a strong tag`);
      if (coding) assert.ok(r.body.length < original.length / 2, `${what}: ${r.body.length} bytes`);
      // One tag per encoding: each names one exact sequence of bytes.
      const seen = tags.get(coding ?? 'identity');
      if (seen) assert.equal(r.headers.etag, seen, what);
      tags.set(coding ?? 'identity', r.headers.etag);
    }
    assert.equal(new Set(tags.values()).size, 3, path);
  }
});

test('hashed assets are cached for good, pages are revalidated', async () => {
  for (const [path, cache] of [
    ['/assets/s-1.js', 'public, max-age=31536000, immutable'],
    ['/app/assets/app-1.js', 'public, max-age=31536000, immutable'],
    ['/join', 'no-cache'],
    ['/app/', 'no-cache'],
  ]) {
    const r = await request(path, { 'accept-encoding': 'br' });
    assert.equal(r.headers['cache-control'], cache, path);
  }
});

test('a copy the client holds is confirmed with 304 and no body', async () => {
  const br = await request('/join', { 'accept-encoding': 'gzip, br' });
  const gz = await request('/join', { 'accept-encoding': 'gzip' });
  const cases = [
    [br.headers.etag, 'gzip, br', 304],
    [`W/${br.headers.etag}`, 'gzip, br', 304],
    [`"old-one", "other", ${br.headers.etag}`, 'gzip, br', 304],
    ['*', 'gzip, br', 304],
    [gz.headers.etag, 'gzip', 304],
    [gz.headers.etag, 'gzip, br', 200], // it holds the gzip copy but would now get brotli
    [br.headers.etag, '', 200],
    ['"nothing-like-it"', 'gzip, br', 200],
    [br.headers.etag.slice(1, -1), 'gzip, br', 200], // an unquoted tag is no tag
  ];
  for (const [tag, accept, status] of cases) {
    for (const method of ['GET', 'HEAD']) {
      const r = await request('/join', { 'if-none-match': tag, 'accept-encoding': accept }, method);
      const what = `${method} ${tag} / ${accept}`;
      assert.equal(r.status, status, what);
      assert.ok(r.headers.etag, what);
      if (status === 304) {
        assert.equal(r.body.length, 0, what);
        assert.equal(r.headers['cache-control'], 'no-cache', what);
        assert.match(r.headers.vary, /accept-encoding/i, what);
      } else if (method === 'GET') {
        assert.ok(decoded(r).includes('student app'), what);
      }
    }
  }
  // HEAD tells the length of the body GET would send.
  const head = await request('/assets/s-1.js', { 'accept-encoding': 'br' }, 'HEAD');
  const get = await request('/assets/s-1.js', { 'accept-encoding': 'br' });
  assert.equal(head.body.length, 0);
  assert.equal(Number(head.headers['content-length']), get.body.length);
  assert.equal(head.headers.etag, get.headers.etag);
});

test('files stored compressed already are sent as they are', async () => {
  const r = await request('/assets/f-1.woff2', { 'accept-encoding': 'gzip, br' });
  assert.equal(r.status, 200);
  assert.equal(r.headers['content-encoding'], undefined);
  assert.doesNotMatch(r.headers.vary ?? '', /accept-encoding/i);
  assert.deepEqual(r.body, FONT);
  assert.equal(r.headers['content-type'], 'font/woff2');
});

test('hostile headers get a correct whole answer', async () => {
  const full = await request('/assets/s-1.js', { 'accept-encoding': 'br' });
  const manyRanges = `bytes=${Array.from({ length: 1500 }, () => '0-').join(',')}`;
  const cases = [
    ['overlapping ranges', { range: manyRanges, 'accept-encoding': 'br' }],
    ['a range past the end', { range: 'bytes=999999999-', 'accept-encoding': 'br' }],
    ['a reversed range', { range: 'bytes=50-10', 'accept-encoding': 'br' }],
    ['a range with If-Range', { range: 'bytes=0-10', 'if-range': full.headers.etag, 'accept-encoding': 'br' }],
    [
      'a long Accept-Encoding',
      { 'accept-encoding': `${Array.from({ length: 1000 }, (_, i) => `x${i};q=0.${i % 10}`).join(', ')}, br` },
    ],
    ['Accept-Encoding with broken q-values', { 'accept-encoding': 'br;q=, gzip;q=1.5, br;q=0.x;q=1, *;q=-1' }],
    [
      'a long If-None-Match list',
      { 'if-none-match': Array.from({ length: 700 }, (_, i) => `"t${i}"`).join(', '), 'accept-encoding': 'br' },
    ],
  ];
  for (const [what, headers] of cases) {
    const r = await request('/assets/s-1.js', headers);
    assert.equal(r.status, 200, what);
    assert.equal(r.headers['content-range'], undefined, what);
    assert.equal(r.headers['accept-ranges'], 'none', what);
    assert.equal(decoded(r), SCRIPT, what);
  }
  // Headers beyond the server's limit are refused as a whole, and the server stays up.
  const huge = await request('/assets/s-1.js', { 'accept-encoding': 'br,'.repeat(12000) });
  assert.equal(huge.status, 431);
  assert.equal((await request('/assets/s-1.js')).status, 200);
});

test('a file rebuilt on disk is sent anew, never an older compressed copy of it', async () => {
  const before = await request('/assets/s-1.js', { 'accept-encoding': 'br' });
  const changed = SCRIPT.replace('word', 'term');
  const file = join(root, 'student/dist/assets/s-1.js');
  writeFileSync(file, changed);
  // The copies on disk are now older than the file: they no longer describe it.
  const later = new Date(Date.now() + 5000);
  utimesSync(file, later, later);
  const after = await request('/assets/s-1.js', { 'accept-encoding': 'br' });
  assert.equal(after.status, 200);
  assert.equal(decoded(after), changed);
  assert.equal(after.headers['content-encoding'], undefined);
  assert.notEqual(after.headers.etag, before.headers.etag);
  // Once compressed again, the new copies are used.
  precompress(join(root, 'student/dist'));
  const earlier = new Date(Date.now() - 5000);
  utimesSync(file, earlier, earlier);
  const again = await request('/assets/s-1.js', { 'accept-encoding': 'br' });
  assert.equal(again.headers['content-encoding'], 'br');
  assert.equal(decoded(again), changed);
  // The identity tag stays that of the content, whichever copy was read first.
  assert.equal((await request('/assets/s-1.js')).headers.etag, after.headers.etag);
});

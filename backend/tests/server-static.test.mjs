// The teacher's browser shell under /app/ and the student app at the root,
// served from their build folders without ever leaving them.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { cpSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, ownServer, secrets } from './server-support.mjs';

let root, server;

before(async () => {
  // A root of its own: real migrations and secrets, known pages.
  root = mkdtempSync(join(tmpdir(), 'quillora-static-'));
  symlinkSync(join(ROOT, 'backend'), join(root, 'backend'));
  mkdirSync(join(root, '.local/backend'), { recursive: true });
  cpSync(join(ROOT, '.local/backend/secrets.json'), join(root, '.local/backend/secrets.json'));
  mkdirSync(join(root, 'dist/assets'), { recursive: true });
  writeFileSync(join(root, 'dist/index.html'), '<!doctype html><title>teacher shell</title>');
  writeFileSync(join(root, 'dist/assets/app-1.js'), 'console.log("teacher")');
  mkdirSync(join(root, 'student/dist/assets'), { recursive: true });
  writeFileSync(join(root, 'student/dist/index.html'), '<!doctype html><title>student app</title>');
  writeFileSync(join(root, 'student/dist/assets/s-1.css'), 'body{}');
  writeFileSync(join(root, 'student/dist/favicon.svg'), '<svg/>');
  server = await ownServer({ root });
});

after(async () => {
  await server.stop();
  rmSync(root, { recursive: true, force: true });
});

/** GET with the path sent exactly as written (no client-side normalising). */
function get(path, method = 'GET') {
  const url = new URL(server.url);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: url.hostname, port: url.port, path, method }, (res) => {
      let body = '';
      res.on('data', (d) => (body += d));
      res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'], body }));
    });
    req.on('error', reject);
    req.end();
  });
}

test('pages and assets come from the right folder with their media types', async () => {
  const cases = [
    ['/app/', 'teacher shell', 'text/html'],
    ['/app', 'teacher shell', 'text/html'],
    ['/app/assets/app-1.js', 'console.log("teacher")', 'text/javascript'],
    ['/app/some/deep/route', 'teacher shell', 'text/html'],
    ['/', 'student app', 'text/html'],
    ['/join', 'student app', 'text/html'],
    ['/JOIN', 'student app', 'text/html'],
    ['/s/ABCDEF', 'student app', 'text/html'],
    ['/S/abcdef', 'student app', 'text/html'],
    ['/r/0123456789abcdef0123456789abcdef', 'student app', 'text/html'],
    ['/R/0123456789ABCDEF0123456789ABCDEF', 'student app', 'text/html'],
    ['/assets/s-1.css', 'body{}', 'text/css'],
    ['/favicon.svg', '<svg/>', 'image/svg+xml'],
  ];
  for (const [path, body, type] of cases) {
    const r = await get(path);
    assert.equal(r.status, 200, path);
    assert.ok(r.body.includes(body), path);
    assert.ok(r.type.startsWith(type), `${path}: ${r.type}`);
  }
  assert.equal((await get('/app/assets/missing.js')).status, 404);
  assert.equal((await get('/assets/missing.js')).status, 404);
  assert.equal((await get('/nowhere/else')).status, 404);
  const head = await get('/join', 'HEAD');
  assert.equal(head.status, 200);
  assert.equal(head.body, '');
});

test('no path leaves the served folders', async () => {
  const jwt = secrets().jwt_secret;
  const attempts = [
    '/app/../.local/backend/secrets.json',
    '/app/%2e%2e/.local/backend/secrets.json',
    '/app/..%2f.local/backend/secrets.json',
    '/app/%2E%2E%2F%2E%2E%2Fstudent/dist/index.html',
    '/app/%252e%252e/.local/backend/secrets.json',
    '/assets/..%2f..%2f..%2f.local/backend/secrets.json',
    '/assets/../../.local/backend/secrets.json',
    '/app/..%5c.local%5cbackend%5csecrets.json',
    '/app/assets/%00.js',
    '/app//etc/passwd',
    '/app/backend/server/sql/bootstrap.sql',
  ];
  for (const path of attempts) {
    const r = await get(path);
    assert.ok(
      r.status === 400 || r.status === 404 || (r.status === 200 && r.body.includes('teacher shell')),
      `${path}: ${r.status}`,
    );
    assert.ok(!r.body.includes(jwt), path);
    assert.ok(!r.body.includes('root:'), path);
    assert.ok(!r.body.includes('create schema'), path);
  }
});

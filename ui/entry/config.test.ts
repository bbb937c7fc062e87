import { describe, expect, it } from 'vitest';
import { askStudentUrl, checkUiConfig, guardConfig, isServerSideKey, STUDENT_URL_PATH, type Profile } from './config';
import { chooseApp, isOverlayWindow } from './route';

const allowed = { supabaseUrl: 'https://proj.supabase.co', studentUrl: 'https://students.example' };
const jwt = (payload: object | string) =>
  `eyJhbGciOiJIUzI1NiJ9.${btoa(typeof payload === 'string' ? payload : JSON.stringify(payload))
    .replace(/=+$/, '')
    .replace(/\+/g, '-')
    .replace(/\//g, '_')}.sig`;
const good = { ...allowed, key: 'sb_publishable_abcdefghijklmnopqrstuvwxyz01234' };

const MISSING = 'Missing configuration: run `npm run setup:env`.';
const PROJECT = 'Only the Quillora Pro Supabase project is allowed.';
const STUDENT = 'The QR code may point only to the prototypes student site.';
const SECRET = 'A server-side key must never be used here.';

describe('checkUiConfig', () => {
  it.each([
    ['empty address', { ...good, supabaseUrl: '' }, MISSING],
    ['empty key with a wrong address', { ...good, key: '', supabaseUrl: 'https://evil.example' }, MISSING],
    ['empty student address', { ...good, studentUrl: '' }, MISSING],
    [
      'wrong project and a secret key',
      { ...good, supabaseUrl: 'https://other.supabase.co', key: 'sb_secret_x' },
      PROJECT,
    ],
    ['project with trailing slash', { ...good, supabaseUrl: 'https://proj.supabase.co/' }, PROJECT],
    ['student with trailing slash', { ...good, studentUrl: 'https://students.example/' }, STUDENT],
    ['student in upper case', { ...good, studentUrl: 'https://STUDENTS.example' }, STUDENT],
    ['secret key', { ...good, key: 'sb_secret_abc' }, SECRET],
    ['service role token', { ...good, key: jwt({ role: 'service_role' }) }, SECRET],
  ])('%s', (_name, config, reason) => {
    expect(checkUiConfig(config, allowed)).toEqual({ ok: false, reason });
  });

  it('accepts a safe configuration', () => {
    expect(checkUiConfig(good, allowed)).toEqual({ ok: true });
    expect(checkUiConfig({ ...good, key: jwt({ role: 'anon' }) }, allowed)).toEqual({ ok: true });
  });
});

describe('guardConfig', () => {
  const loopback = 'http://127.0.0.1:54321';
  const room = 'http://10.213.0.1:54321';
  const local: Profile = { supabaseUrl: loopback, studentUrl: loopback, studentUrlFromBackend: true };
  const hosted: Profile = { supabaseUrl: 'https://proj.supabase.co', studentUrl: 'https://students.example' };
  const key = good.key;
  const localBuild = { supabaseUrl: loopback, studentUrl: loopback, key };
  const hostedBuild = { supabaseUrl: hosted.supabaseUrl, studentUrl: hosted.studentUrl, key };

  it.each([
    ['local, on loopback', local, localBuild, loopback, null, loopback],
    ['local, backend silent', local, localBuild, null, null, loopback],
    ['local, with a room address', local, localBuild, room, null, room],
    ['local, a pinned host name', local, localBuild, 'http://Class-PC.lan:54321', null, 'http://class-pc.lan:54321'],
    ['local, an announcement with a path', local, localBuild, `${room}/join`, null, loopback],
    ['local, an announcement with credentials', local, localBuild, 'http://me@10.213.0.1:54321', null, loopback],
    ['local, an announcement of another scheme', local, localBuild, 'javascript:alert(1)', null, loopback],
    ['local, the env file names the room itself', local, { ...localBuild, studentUrl: room }, room, STUDENT, room],
    ['local, another backend', local, { ...localBuild, supabaseUrl: room }, room, PROJECT, loopback],
    ['local, a room address and a secret key', local, { ...localBuild, key: 'sb_secret_x' }, room, SECRET, loopback],
    ['hosted, foreign backend', hosted, { ...hostedBuild, supabaseUrl: loopback }, room, PROJECT, hosted.studentUrl],
    ['hosted, foreign student site', hosted, { ...hostedBuild, studentUrl: room }, room, STUDENT, room],
    ['hosted, ignores announcements', hosted, hostedBuild, room, null, hosted.studentUrl],
    [
      'hosted, a service role key',
      hosted,
      { ...hostedBuild, key: jwt({ role: 'service_role' }) },
      null,
      SECRET,
      hosted.studentUrl,
    ],
  ] as const)('%s', (_name, profile, build, announced, reason, studentUrl) => {
    const result = guardConfig(build, profile, announced);
    expect(result.verdict).toEqual(reason ? { ok: false, reason } : { ok: true });
    if (result.verdict.ok) expect(result.studentUrl).toBe(studentUrl);
  });
});

describe('askStudentUrl', () => {
  const reply = (status: number, body: string) => async () => new Response(body, { status });
  it.each([
    ['an address', reply(200, '{"studentUrl":"http://10.213.0.1:54321"}'), 'http://10.213.0.1:54321'],
    ['no such route', reply(404, '{"message":"Not found"}'), null],
    ['not JSON', reply(200, '<html>'), null],
    ['no address in it', reply(200, '{"studentUrl":42}'), null],
    ['no server', async () => Promise.reject(new TypeError('Failed to fetch')), null],
  ] as const)('%s', async (_name, fetchFn, expected) => {
    expect(await askStudentUrl('http://127.0.0.1:54321/', fetchFn as typeof fetch)).toBe(expected);
  });

  it('asks the backend address and gives up on a server that never answers', async () => {
    const asked: string[] = [];
    const never = (url: string | URL | Request, init?: RequestInit) => {
      asked.push(String(url));
      return new Promise<Response>((_, reject) =>
        init?.signal?.addEventListener('abort', () => reject(new Error('aborted'))),
      );
    };
    expect(await askStudentUrl('http://127.0.0.1:54321//', never as typeof fetch, 20)).toBeNull();
    expect(asked).toEqual([`http://127.0.0.1:54321${STUDENT_URL_PATH}`]);
  });
});

describe('isServerSideKey', () => {
  it.each([
    ['sb_secret_anything', true],
    [jwt({ role: 'service_role' }), true],
    [jwt({ role: 'anon' }), false],
    ['abc.%%%notbase64.sig', false],
    [jwt('not json'), false],
    ['no-dots-at-all', false],
    ['head..tail', false],
    [jwt({ role: 'service_role' }).replace(/\.sig$/, ''), true],
  ])('%s -> %s', (key, expected) => expect(isServerSideKey(key)).toBe(expected));
});

describe('routing', () => {
  it('reads the window label only inside the host', () => {
    let asked = false;
    const label = () => {
      asked = true;
      return 'overlay';
    };
    expect(isOverlayWindow(false, label)).toBe(false);
    expect(asked).toBe(false);
    expect(isOverlayWindow(true, label)).toBe(true);
    expect(isOverlayWindow(true, () => 'control')).toBe(false);
  });

  it.each([
    [false, false, 'WebShell'],
    [true, true, 'OverlayApp'],
    [true, false, 'ControlApp'],
  ] as const)('inHost %s overlay %s -> %s', (inHost, overlay, app) => {
    expect(chooseApp(inHost, overlay)).toBe(app);
  });
});

import { describe, expect, it } from 'vitest';
import { checkUiConfig, isServerSideKey } from './config';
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
    ['wrong project and a secret key', { ...good, supabaseUrl: 'https://other.supabase.co', key: 'sb_secret_x' }, PROJECT],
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

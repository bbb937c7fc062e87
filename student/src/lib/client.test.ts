import { buildConfig } from './client';

const key = 'sb_publishable_abc';
const loopback = 'http://127.0.0.1:54321';
const room = 'http://10.213.0.1:54321';

describe('buildConfig', () => {
  it.each([
    ['local build opened by the room address', { VITE_SUPABASE_URL: loopback }, room, room],
    ['local build opened on the teacher machine', { VITE_SUPABASE_URL: loopback }, loopback, loopback],
    ['profile named local', { VITE_QUILLORA_PROFILE: 'local', VITE_SUPABASE_URL: loopback }, room, room],
    [
      'local build on the development server',
      { VITE_SUPABASE_URL: loopback, DEV: true },
      'http://localhost:1530',
      loopback,
    ],
    ['local build from a file', { VITE_SUPABASE_URL: loopback }, 'null', loopback],
    [
      'hosted build',
      { VITE_QUILLORA_PROFILE: 'hosted', VITE_SUPABASE_URL: 'https://p.supabase.co/' },
      room,
      'https://p.supabase.co',
    ],
  ])('%s', (_name, env, origin, url) => {
    expect(buildConfig({ VITE_SUPABASE_KEY: key, ...env }, origin)).toEqual({ url, key });
  });

  it('is null without a key or a usable address', () => {
    expect(buildConfig({ VITE_SUPABASE_URL: loopback }, room)).toBeNull();
    expect(
      buildConfig({ VITE_QUILLORA_PROFILE: 'hosted', VITE_SUPABASE_URL: 'not a url', VITE_SUPABASE_KEY: key }, room),
    ).toBeNull();
  });
});

import { act, renderHook } from '@testing-library/react';
import { StrictMode, type ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { classSession, FakeClient, flush } from '@quillora/model/testing/fakeClient';

const fake = new FakeClient();
vi.mock('./client', () => ({ labClient: () => fake, studentWebUrl: () => 'https://students.example' }));
vi.mock('../shell/bridge', () => ({
  inDesktopHost: false,
  listen: vi.fn(),
  emitTo: vi.fn(),
  invoke: vi.fn(),
}));

const { useLabController } = await import('./useLabController');

describe('useLabController', () => {
  it('publishes the controller state to React and releases everything on unmount', async () => {
    const wrapper = ({ children }: { children: ReactNode }) => <StrictMode>{children}</StrictMode>;
    const { result, unmount } = renderHook(() => useLabController(), { wrapper });
    expect(result.current.loading).toBe(true);
    expect(result.current.snapshot).toMatchObject({
      session: null,
      studentWebUrl: 'https://students.example',
      theme: 'dark',
    });
    await act(async () => {
      await flush();
      for (const call of fake.pending('getSession')) call.resolve({ data: { session: null }, error: null });
      await flush();
      for (const call of fake.pending('signInAnonymously')) call.resolve({ data: { session: {} }, error: null });
      await flush();
      fake.answer('sessions', [classSession('s1')]);
      await flush();
    });
    expect(result.current.loading).toBe(false);
    expect(result.current.snapshot.session?.id).toBe('s1');
    const first = result.current;
    act(() => result.current.setTheme('light'));
    expect(result.current.snapshot.theme).toBe('light');
    expect(result.current.dispatch).toBe(first.dispatch);
    expect(fake.authListeners).toHaveLength(1);
    // the StrictMode remount keeps the running controller: each channel exists once
    expect(fake.channels.map((c) => c.name)).toEqual(['session:s1', 'remote:s1', 'moderation:s1']);
    expect(fake.channels.some((c) => c.removed)).toBe(false);
    unmount();
    await act(async () => new Promise((r) => setTimeout(r, 5)));
    expect(fake.authListeners).toHaveLength(0);
    expect(fake.channels.every((c) => c.removed)).toBe(true);
  });
});

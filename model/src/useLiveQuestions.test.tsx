import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useLiveQuestions, type FeedClient } from './feed';
import { FakeClient, flush, question } from './testing/fakeClient';

describe('useLiveQuestions', () => {
  it('follows the class id, uses the latest callbacks and stops on unmount', async () => {
    const fake = new FakeClient();
    const client = fake as unknown as FeedClient;
    const first = vi.fn();
    const later = vi.fn();
    const { result, rerender, unmount } = renderHook(
      ({ id, onSessionClosed }) => useLiveQuestions(client, id, { onSessionClosed }),
      { initialProps: { id: 's1' as string | null, onSessionClosed: first } },
    );
    expect(result.current.status).toBe('connecting');
    await act(async () => {
      fake.answer('questions', [question('a'), question('h', { status: 'hidden' })]);
      await flush();
    });
    expect(result.current.questions.map((q) => q.id)).toEqual(['a', 'h']);
    act(() => result.current.patchLocal({ id: 'a', status: 'hidden' })); // keepHidden defaults to false
    expect(result.current.questions.map((q) => q.id)).toEqual(['h']);

    rerender({ id: 's1', onSessionClosed: later });
    act(() => fake.lastChannel('session:s1').broadcast('session_closed', {}));
    expect(first).not.toHaveBeenCalled();
    expect(later).toHaveBeenCalledTimes(1);
    expect(fake.channels).toHaveLength(1);

    rerender({ id: null, onSessionClosed: later });
    expect(result.current.questions).toEqual([]);
    expect(fake.lastChannel('session:s1').removed).toBe(true);

    rerender({ id: 's2', onSessionClosed: later });
    unmount();
    expect(fake.lastChannel('session:s2').removed).toBe(true);
  });
});

// The class's quick poll as a student sees it.
import type { Poll } from '@quillora/model/types';

export function countAt(poll: Poll, index: number): number {
  const n = poll.counts?.[index];
  return typeof n === 'number' && Number.isFinite(n) ? n : 0;
}

export function totalOf(poll: Poll): number {
  return typeof poll.total === 'number' && Number.isFinite(poll.total) ? poll.total : 0;
}

/**
 * Applies a broadcast poll. Broadcasts never say what this student chose, so the choice is
 * kept while the poll stays the same, and a late "open" never reopens a poll seen closed.
 */
export function applyPollBroadcast(current: Poll | null, incoming: Partial<Poll> | null | undefined): Poll | null {
  if (!incoming || typeof incoming.id !== 'string') return current;
  if (current && current.id === incoming.id) {
    if (current.status === 'closed' && incoming.status === 'open') return current;
    return { ...current, ...incoming, my_option: incoming.my_option ?? current.my_option ?? null } as Poll;
  }
  if (!Array.isArray(incoming.options) || typeof incoming.question !== 'string') return current;
  return { my_option: null, ...incoming } as Poll;
}

/** Whether the student may still choose an answer. */
export function canAnswer(poll: Poll | null): boolean {
  return poll !== null && poll.status === 'open' && (poll.my_option === null || poll.my_option === undefined);
}

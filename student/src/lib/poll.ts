// The class's quick poll as a student sees it.
import { pollKind } from '@quillora/model/pollKinds';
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
    const mine = Object.fromEntries(MINE.map((k) => [k, incoming[k] ?? current[k] ?? null]));
    return { ...current, ...incoming, ...mine } as Poll;
  }
  if (!Array.isArray(incoming.options) || typeof incoming.question !== 'string') return current;
  return { my_option: null, ...incoming } as Poll;
}

/**
 * The poll after the server's reply to this student's answer. The reply carries the
 * student's own answer; when the poll's own message arrived while the answer was on its
 * way (closed, revealed, new tallies), that message is newer for everything else.
 */
export function pollAfterAnswer(current: Poll | null, reply: Poll, newsMeanwhile: boolean): Poll | null {
  if (current && current.id !== reply.id) return current;
  if (!current || !newsMeanwhile) return reply;
  const mine = Object.fromEntries(MINE.map((k) => [k, reply[k] ?? current[k] ?? null]));
  return { ...current, ...mine } as Poll;
}

/** Whether the student may still answer (or change the answer). */
export function canAnswer(poll: Poll | null): boolean {
  if (poll === null || poll.status !== 'open') return false;
  return !poll.closes_at || !(Date.parse(poll.closes_at) <= Date.now());
}

/** What a student sends: one index or a set of them, a rating, or a short text. */
export interface PollAnswer {
  options?: number[];
  rating?: number;
  text?: string;
}

// The student's own answer: broadcasts never carry it, so it is kept from the reply.
const MINE = ['my_option', 'my_options', 'my_rating', 'my_text', 'my_correct'] as const;

/** Whether the student's answer was right, once a quiz is revealed; null before or without one. */
export function quizVerdict(poll: Poll): boolean | null {
  if (!poll.quiz || !poll.revealed || !Array.isArray(poll.correct)) return null;
  if (typeof poll.my_correct === 'boolean') return poll.my_correct;
  const mine = pollKind(poll) === 'multiple' ? (poll.my_options ?? []) : poll.my_option != null ? [poll.my_option] : [];
  if (mine.length === 0) return null;
  const want = [...poll.correct].sort((a, b) => a - b);
  const got = [...mine].sort((a, b) => a - b);
  return want.length === got.length && want.every((v, i) => v === got[i]);
}

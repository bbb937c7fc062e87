import { describe, expect, it } from 'vitest';
import { parseCounts, pollAfterCounts, questionsAfterCounts, reactionsAfterCounts } from './counts';
import { questionMapOf } from './questions';
import type { Poll, Question } from './types';

const question = (id: string, votes_count: number): Question => ({
  id,
  session_id: 's',
  body: `Question ${id}?`,
  status: 'active',
  votes_count,
  created_at: '2025-03-03T09:00:00.000Z',
  answered_at: null,
});

const poll: Poll = { id: 'p1', status: 'open', question: 'Which?', options: ['A', 'B'], counts: [0, 0], total: 0 };

describe('parseCounts', () => {
  it.each([
    ['nothing', null, { votes: {}, reactions: {}, poll: {} }],
    ['an array', [1, 2], { votes: {}, reactions: {}, poll: {} }],
    [
      'every kind, malformed entries left out',
      {
        votes: { a: 3, b: -1, c: '4', d: Number.NaN },
        reactions: { a: { like: 2 }, b: { like: 'x' }, c: 5 },
        poll: { p1: { counts: [1, 2], total: 3 }, p2: 7 },
        unknown_kind: { x: 1 },
      },
      { votes: { a: 3 }, reactions: { a: { like: 2 } }, poll: { p1: { counts: [1, 2], total: 3 } } },
    ],
  ])('%s', (_name, payload, expected) => {
    expect(parseCounts(payload)).toEqual(expected);
  });
});

describe('applying a batch', () => {
  it('updates the votes of held questions only and keeps the map when nothing changed', () => {
    const map = questionMapOf([question('a', 1), question('b', 2)]);
    const next = questionsAfterCounts(map, parseCounts({ votes: { a: 4, z: 9 } }));
    expect([...next.values()].map((q) => [q.id, q.votes_count])).toEqual([
      ['a', 4],
      ['b', 2],
    ]);
    expect(next.get('a')?.body).toBe('Question a?');
    expect(questionsAfterCounts(next, parseCounts({ votes: { a: 4 } }))).toBe(next);
  });

  it('replaces the reaction counts of the questions in the batch', () => {
    const held = { a: { like: 1 }, b: { wow: 2 } };
    expect(reactionsAfterCounts(held, parseCounts({ reactions: { a: {} } }))).toEqual({ a: {}, b: { wow: 2 } });
    expect(reactionsAfterCounts(held, parseCounts({ votes: { a: 1 } }))).toBe(held);
  });

  it("takes the held poll's tallies, never its text or status", () => {
    const counts = parseCounts({
      poll: { p1: { counts: [2, 1], total: 3, status: 'open', question: 'x', options: [] }, p0: { total: 9 } },
    });
    const closed = { ...poll, status: 'closed' as const };
    expect(pollAfterCounts(closed, counts)).toEqual({ ...closed, counts: [2, 1], total: 3 });
    expect(pollAfterCounts({ ...poll, id: 'other' }, counts)).toEqual({ ...poll, id: 'other' });
    expect(pollAfterCounts(null, counts)).toBeNull();
  });
});

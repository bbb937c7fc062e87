import type { Poll } from '@quillora/model/types';
import { applyPollBroadcast, canAnswer, pollAfterAnswer, quizVerdict, countAt, totalOf } from './poll';

const poll = (extra: Partial<Poll> = {}): Poll => ({
  id: 'p1',
  status: 'open',
  question: 'Ready?',
  options: ['Yes', 'No', 'Maybe'],
  counts: [1, 0, 0],
  total: 1,
  my_option: null,
  ...extra,
});

describe('poll results', () => {
  it('reads missing counts and totals as zero', () => {
    const odd = { ...poll(), counts: [2], total: undefined } as unknown as Poll;
    expect(countAt(odd, 0)).toBe(2);
    expect(countAt(odd, 2)).toBe(0);
    expect(totalOf(odd)).toBe(0);
  });
});

describe("the reply to this student's answer", () => {
  const reply = poll({ my_option: 1, counts: [0, 1, 0], total: 1 });

  it('is taken whole when no message about the poll came meanwhile', () => {
    expect(pollAfterAnswer(poll(), reply, false)).toBe(reply);
    expect(pollAfterAnswer(null, reply, false)).toBe(reply);
  });

  it('gives only my answer when the poll was closed and revealed meanwhile', () => {
    const revealed = poll({ status: 'closed', quiz: true, revealed: true, correct: [1], counts: [2, 5, 0], total: 7 });
    expect(pollAfterAnswer(revealed, reply, true)).toMatchObject({ ...revealed, my_option: 1 });
  });

  it('leaves a newer poll alone', () => {
    const next = poll({ id: 'p2', question: 'Next?' });
    expect(pollAfterAnswer(next, reply, true)).toBe(next);
    expect(pollAfterAnswer(next, reply, false)).toBe(next);
  });
});

describe('poll broadcasts', () => {
  it('keeps my answer when the same poll arrives with new counts', () => {
    const next = applyPollBroadcast(poll({ my_option: 0 }), {
      ...poll(),
      counts: [1, 2, 0],
      total: 3,
      my_option: undefined,
    });
    expect(next).toMatchObject({ counts: [1, 2, 0], total: 3, my_option: 0 });
  });

  it('never reopens a poll already seen closed', () => {
    const closed = poll({ status: 'closed', my_option: 1 });
    expect(applyPollBroadcast(closed, poll({ status: 'open' }))).toBe(closed);
  });

  it('closes an open poll and shows a new poll with no answer of mine', () => {
    const closed = applyPollBroadcast(poll({ my_option: 2 }), poll({ status: 'closed' }));
    expect(closed).toMatchObject({ status: 'closed', my_option: 2 });
    const fresh = applyPollBroadcast(closed, { ...poll(), id: 'p2', question: 'Next?', counts: [0, 0, 0], total: 0 });
    expect(fresh).toMatchObject({ id: 'p2', question: 'Next?', my_option: null });
  });

  it.each([
    ['without id', { status: 'open' }],
    ['of another poll without its texts', { id: 'p9', counts: [1] }],
    ['empty', null],
  ])('ignores a payload %s', (_name, payload) => {
    const current = poll();
    expect(applyPollBroadcast(current, payload as Partial<Poll> | null)).toBe(current);
  });

  it.each([
    [poll(), true],
    // an answer may be changed while the poll is open
    [poll({ my_option: 0 }), true],
    [poll({ status: 'closed' }), false],
    [poll({ closes_at: '2000-01-01T00:00:00.000Z' }), false],
    [poll({ closes_at: '2999-01-01T00:00:00.000Z' }), true],
    [null, false],
  ])('can answer %j: %s', (p, ok) => {
    expect(canAnswer(p)).toBe(ok);
  });
});

describe('quizVerdict', () => {
  it.each<[string, Partial<Poll>, boolean | null]>([
    ['not a quiz', { my_option: 1, correct: [1] }, null],
    ['not revealed', { quiz: true, revealed: false, my_option: 1 }, null],
    ['right single', { quiz: true, revealed: true, correct: [1], my_option: 1 }, true],
    ['wrong single', { quiz: true, revealed: true, correct: [1], my_option: 0 }, false],
    ['no answer', { quiz: true, revealed: true, correct: [1], my_option: null }, null],
    [
      'multiple in any order',
      { kind: 'multiple', quiz: true, revealed: true, correct: [0, 2], my_options: [2, 0] },
      true,
    ],
    ['multiple missing one', { kind: 'multiple', quiz: true, revealed: true, correct: [0, 2], my_options: [0] }, false],
    ['the server says', { quiz: true, revealed: true, correct: [1], my_option: 0, my_correct: true }, true],
  ])('%s', (_name, fields, verdict) => {
    expect(quizVerdict(poll(fields))).toBe(verdict);
  });

  it('keeps every kind of own answer through a broadcast of the same poll', () => {
    const mine = poll({ kind: 'rating', my_rating: 4, my_text: null });
    const next = applyPollBroadcast(mine, { ...mine, my_rating: undefined, counts: [0, 0, 0, 1, 0], total: 1 });
    expect(next?.my_rating).toBe(4);
    expect(next?.counts).toEqual([0, 0, 0, 1, 0]);
  });
});

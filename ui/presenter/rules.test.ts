import { describe, expect, it } from 'vitest';
import type { Poll, PresenterQuestion } from '@quillora/model/types';
import { languageStore } from '@quillora/model/i18n/active';
import {
  answeredList,
  answersText,
  moveSelection,
  openList,
  pollBars,
  presenterScale,
  reactionBadge,
  reviewCountText,
  selectionAfterAnswer,
} from './rules';

const q = (
  id: string,
  createdAt: number,
  status: 'open' | 'answered' = 'open',
  answeredAt?: number,
): PresenterQuestion => ({
  id,
  text: id,
  createdAt,
  votes: 0,
  status,
  ...(answeredAt === undefined ? {} : { answeredAt }),
});

describe('presenterScale', () => {
  it.each([
    [1920, 1080, 0.8],
    [1024, 600, 984 / 1460],
    [1600, 600, 560 / 770],
    [640, 480, 0.45],
    [3840, 2160, 0.8],
  ])('%i × %i gives %f', (w, h, expected) => {
    expect(presenterScale(w, h)).toBeCloseTo(expected, 6);
  });
  it('1024 × 600 is about 0.674', () => {
    expect(presenterScale(1024, 600)).toBeCloseTo(0.674, 3);
  });
});

describe('question lists', () => {
  it('orders open questions oldest first, keeping the given order for equal times, ignoring votes', () => {
    const list = [q('c', 300), q('a', 100), { ...q('b1', 200), votes: 9 }, q('b2', 200), q('x', 50, 'answered', 1)];
    expect(openList(list).map((x) => x.id)).toEqual(['a', 'b1', 'b2', 'c']);
  });
  it('orders answered questions by answer time, newest first, missing times last', () => {
    const list = [q('a', 1, 'answered', 500), q('none', 2, 'answered'), q('b', 3, 'answered', 900), q('open', 4)];
    expect(answeredList(list).map((x) => x.id)).toEqual(['b', 'a', 'none']);
  });
});

describe('reactionBadge', () => {
  it('shows the three largest counts first and the sum, naming all entries', () => {
    expect(reactionBadge({ like: 2, love: 5, wow: 2, think: 1 })).toEqual({
      emojis: '❤️👍😮',
      total: 10,
      label: 'Reactions: ❤️ 5, 👍 2, 😮 2, 🤔 1',
    });
  });
  it.each([[undefined], [{}], [{ like: 0, love: -1 }]])('shows nothing without a positive count (%j)', (counts) => {
    expect(reactionBadge(counts as never)).toBeNull();
  });
  it('treats a missing count as 0 and names an unknown key by itself', () => {
    expect(reactionBadge({ like: undefined, clap: 3 })).toEqual({
      emojis: 'clap',
      total: 3,
      label: 'Reactions: clap 3',
    });
  });
});

describe('selection moves', () => {
  const ids = ['a', 'b', 'c'];
  it.each([
    ['up', null, 'c'],
    ['down', null, 'a'],
    ['up', 'b', 'a'],
    ['down', 'b', 'c'],
    ['up', 'a', 'a'],
    ['down', 'c', 'c'],
    ['up', 'gone', 'c'],
  ] as const)('%s from %s selects %s', (command, selected, expected) => {
    expect(moveSelection(ids, selected, command)).toBe(expected);
  });
  it('selects nothing in an empty list and the only question in a list of one', () => {
    expect(moveSelection([], null, 'up')).toBeNull();
    expect(moveSelection(['only'], null, 'up')).toBe('only');
    expect(moveSelection(['only'], null, 'down')).toBe('only');
  });
  it.each([
    [['a', 'b', 'c'], 1, 'c'],
    [['a', 'b', 'c'], 2, 'b'],
    [['a'], 0, null],
  ])('after answering %j at %i the selection is %s', (list, k, expected) => {
    expect(selectionAfterAnswer(list, k)).toBe(expected);
  });
});

describe('texts', () => {
  const poll = (kind: 'single' | 'multiple'): Poll =>
    ({ id: 'p', question: 'Q', options: ['a', 'b'], status: 'open', counts: [], total: 0, kind }) as Poll;
  it.each([
    ['single', 0, '0 votes'],
    ['single', 1, '1 vote'],
    ['single', 2, '2 votes'],
    ['multiple', 1, '1 answer'],
    ['multiple', 3, '3 answers'],
  ] as const)('a %s poll with %i answers reads %s', (kind, n, text) => expect(answersText(poll(kind), n)).toBe(text));

  it('reads the language the page shows', async () => {
    const german = await languageStore()!.setLocale('de');
    try {
      expect(answersText(poll('single'), 1, german)).toBe('1 Stimme');
      expect(reviewCountText(3, german)).toBe('3 zu prüfen');
    } finally {
      await languageStore()!.setLocale('en');
    }
  });
});

describe('pollBars', () => {
  const poll = (status: Poll['status'], counts: number[], total: number): Poll => ({
    id: 'p',
    status,
    question: 'Q',
    options: counts.map((_, i) => `O${i}`),
    counts,
    total,
  });
  it('marks every winner of a closed poll, none of an open one', () => {
    expect(pollBars(poll('closed', [3, 3, 1], 7)).map((b) => b.top)).toEqual([true, true, false]);
    expect(pollBars(poll('open', [3, 3, 1], 7)).map((b) => b.top)).toEqual([false, false, false]);
  });
  it('marks the correct options of a revealed quiz instead of the winners', () => {
    const quiz = { ...poll('closed', [3, 1], 4), quiz: true, revealed: true, correct: [1] };
    expect(pollBars(quiz).map((b) => [b.top, b.correct])).toEqual([
      [false, false],
      [false, true],
    ]);
  });
  it('gives a rating one bar per scale value', () => {
    const rating: Poll = { ...poll('open', [1, 0, 0, 0, 3], 4), options: [], kind: 'rating', rating_max: 5 };
    expect(pollBars(rating).map((b) => `${b.option}:${b.percent}`)).toEqual(['1:25', '2:0', '3:0', '4:0', '5:75']);
  });
  it('shows 0% everywhere with no votes and marks no winner', () => {
    expect(pollBars(poll('closed', [0, 0], 0))).toEqual([
      { option: 'O0', percent: 0, top: false, correct: false },
      { option: 'O1', percent: 0, top: false, correct: false },
    ]);
  });
  it('rounds each share on its own, halves up', () => {
    expect(pollBars(poll('open', [1, 1, 1], 3)).map((b) => b.percent)).toEqual([33, 33, 33]);
    expect(pollBars(poll('open', [1, 7], 8)).map((b) => b.percent)).toEqual([13, 88]);
  });
});

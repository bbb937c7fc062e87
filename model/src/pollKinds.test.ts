import { describe, expect, it } from 'vitest';
import { cloudEntries, stopWords } from './pollCloud';
import { hasAnswered, ratingMean, resultRows, resultsVisible } from './pollKinds';
import type { Poll } from './types';

const base: Poll = { id: 'p', status: 'open', question: 'Q?', options: [], counts: [], total: 0 };

describe('resultRows', () => {
  it.each<[string, Partial<Poll>, [string, number, number, boolean][]]>([
    [
      'old single choice',
      { options: ['a', 'b'], counts: [1, 3], total: 4 },
      [
        ['a', 1, 25, false],
        ['b', 3, 75, false],
      ],
    ],
    [
      'multiple choice shares of the students, adding past 100',
      { kind: 'multiple', options: ['a', 'b'], counts: [2, 1], total: 2 },
      [
        ['a', 2, 100, false],
        ['b', 1, 50, false],
      ],
    ],
    [
      'rating values 1 to 5, missing counts as 0',
      { kind: 'rating', rating_max: 5, counts: [0, 1], total: 1 },
      [
        ['1', 0, 0, false],
        ['2', 1, 100, false],
        ['3', 0, 0, false],
        ['4', 0, 0, false],
        ['5', 0, 0, false],
      ],
    ],
    [
      'revealed quiz marks the correct option',
      { quiz: true, revealed: true, options: ['3', '4'], counts: [1, 1], total: 2, correct: [1] },
      [
        ['3', 1, 50, false],
        ['4', 1, 50, true],
      ],
    ],
    ['open text has no rows', { kind: 'text', total: 3, answers: [{ text: 'x', count: 3 }] }, []],
  ])('%s', (_, fields, rows) => {
    expect(resultRows({ ...base, ...fields }).map((r) => [r.label, r.votes, r.percent, r.correct])).toEqual(rows);
  });
});

describe('resultsVisible and ratingMean', () => {
  it('hides a quiz until it is revealed, never another poll', () => {
    expect(resultsVisible({})).toBe(true);
    expect(resultsVisible({ quiz: true, revealed: false })).toBe(false);
    expect(resultsVisible({ quiz: true })).toBe(false);
    expect(resultsVisible({ quiz: true, revealed: true })).toBe(true);
  });
  it('gives the mean with one decimal, none before any answer', () => {
    expect(ratingMean({ mean: 4.333 })).toBe('4.3');
    expect(ratingMean({ mean: 3 })).toBe('3.0');
    expect(ratingMean({})).toBeNull();
  });
});

describe('cloudEntries', () => {
  it('leaves out the stop words of the answer language and ranks by count', () => {
    const cloud = cloudEntries([
      { text: 'The sun', count: 3, lang: 'en' },
      { text: 'sun', count: 2, lang: 'en' },
      { text: 'Le soleil', count: 2, lang: 'fr' },
      { text: 'a', count: 9, lang: 'en' },
    ]);
    expect(cloud.map((e) => [e.term, e.count, e.weight])).toEqual([
      ['sun', 5, 5],
      ['soleil', 2, 1],
    ]);
  });

  it('keeps short answers as phrases and splits long ones into words', () => {
    const cloud = cloudEntries([
      { text: 'Light energy!', count: 1, lang: 'en' },
      { text: 'plants turn light energy into sugar', count: 1, lang: 'en' },
    ]);
    expect(cloud.map((e) => e.term)).toEqual(['energy', 'light', 'light energy', 'plants', 'sugar', 'turn']);
    expect(new Set(cloud.map((e) => e.weight))).toEqual(new Set([3]));
  });

  it('falls back to English for an unknown or missing language, and skips broken entries', () => {
    expect(stopWords('xx').has('the')).toBe(true);
    expect(stopWords('de-AT').has('und')).toBe(true);
    const cloud = cloudEntries([
      { text: 'the cell', count: 1 },
      { text: 'cell', count: 0 },
      { text: 42 as unknown as string, count: 1 },
    ]);
    expect(cloud).toEqual([{ term: 'cell', count: 1, weight: 3 }]);
  });
});

describe('hasAnswered', () => {
  it.each<[Partial<Poll>, boolean]>([
    [{ my_option: 0 }, true],
    [{ my_option: null }, false],
    [{ kind: 'multiple', my_options: [1] }, true],
    [{ kind: 'multiple', my_options: [] }, false],
    [{ kind: 'rating', my_rating: 4 }, true],
    [{ kind: 'text', my_text: 'hi' }, true],
    [{ kind: 'text', my_text: null }, false],
  ])('%j → %s', (fields, expected) => {
    expect(hasAnswered({ ...base, ...fields })).toBe(expected);
  });
});

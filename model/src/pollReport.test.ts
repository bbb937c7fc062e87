import { describe, expect, it } from 'vitest';
import { pollReport } from './pollReport';
import type { Poll } from './types';

const base: Poll = { id: 'p', status: 'closed', question: 'Q?', options: [], counts: [], total: 0 };

describe('pollReport', () => {
  it('lists a quiz with counts, shares, the correct options and the score', () => {
    const report = pollReport({
      ...base,
      kind: 'multiple',
      quiz: true,
      options: ['2', '4', '7'],
      counts: [3, 1, 2],
      total: 4,
      correct: [0, 2],
      right: 1,
    });
    expect(report.kindLine).toBe('Multiple choice quiz · 4 answers');
    expect(report.rows.map((r) => [r.label, r.count, r.share, r.correct])).toEqual([
      ['2', 3, '75%', true],
      ['4', 1, '25%', false],
      ['7', 2, '50%', true],
    ]);
    expect(report.notes).toEqual(['Quiz score: 25% right (1 of 4)']);
  });

  it('gives a rating its mean and end labels, and an old poll its votes', () => {
    const rating = pollReport({
      ...base,
      kind: 'rating',
      rating_max: 5,
      counts: [0, 0, 1, 0, 1],
      total: 2,
      mean: 4,
      low_label: 'Easy',
      high_label: 'Hard',
    });
    expect(rating.rows.map((r) => r.label)).toEqual(['1', '2', '3', '4', '5']);
    expect(rating.notes).toEqual(['Mean 4.0 (1 = Easy, 5 = Hard)']);
    expect(pollReport({ ...base, options: ['a', 'b'], counts: [1, 0], total: 1 }).kindLine).toBe(
      'Single choice · 1 vote',
    );
  });

  it('ranks open-text answers without stop words, and says when there are none', () => {
    const text = pollReport({
      ...base,
      kind: 'text',
      total: 3,
      answers: [
        { text: 'the cell', count: 2, lang: 'en' },
        { text: 'energy', count: 1, lang: 'en' },
      ],
    });
    expect(text.rows.map((r) => [r.label, r.count, r.share])).toEqual([
      ['cell', 2, ''],
      ['energy', 1, ''],
    ]);
    expect(pollReport({ ...base, kind: 'text', answers: [] }).notes).toEqual(['No answers.']);
  });
});

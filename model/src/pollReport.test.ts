import { describe, expect, it } from 'vitest';
import { pollReport } from './pollReport';
import { reportLanguage } from './i18n/reportCatalogues';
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

describe("pollReport in the teacher's language", () => {
  it('names the kind, counts, shares, the mean and the score in the language', async () => {
    const de = await reportLanguage('de');
    const quiz = pollReport(
      { ...base, kind: 'multiple', quiz: true, options: ['a', 'b'], counts: [3, 1], total: 4, correct: [0], right: 3 },
      de,
    );
    expect(quiz.kindLine).toBe('Mehrfachauswahl (Quiz) · 4 Antworten');
    // German writes a space before the percent sign
    expect(quiz.rows.map((r) => r.share)).toEqual(['75\u00a0%', '25\u00a0%']);
    expect(quiz.notes).toEqual(['Quiz-Ergebnis: 75\u00a0% richtig (3 von 4)']);
    const rating = pollReport(
      { ...base, kind: 'rating', rating_max: 5, counts: [0, 1], total: 1, mean: 3.25, low_label: 'leicht' },
      de,
    );
    expect(rating.notes).toEqual(['Mittelwert 3,3 (1 = leicht, 5 = -)']);
    expect(pollReport({ ...base, options: ['a'], counts: [1], total: 1 }, de).kindLine).toBe(
      'Einfachauswahl · 1 Stimme',
    );
  });
});

import { describe, expect, it } from 'vitest';
import {
  hiddenNote,
  hiddenNoteIn,
  REPORT_REPLY_LABEL,
  statusLabelIn,
  summaryBoxesIn,
  REPORT_EMPTY,
  REPORT_FOOTER,
  REPORT_HEADING,
  statusLabel,
  summarize,
  summaryBoxes,
} from './report';
import type { Question } from './types';
import { englishReport, reportLanguage } from './i18n/reportCatalogues';

const q = (id: string, o: Partial<Question> = {}): Question => ({
  id,
  session_id: 's',
  body: id,
  status: 'active',
  votes_count: 0,
  created_at: '2025-03-03T09:10:00.000Z',
  answered_at: null,
  ...o,
});

describe('summary', () => {
  it('lists by votes then by asking time, leaves hidden out of every number', () => {
    const s = summarize([
      q('late-tie', { votes_count: 2, created_at: '2025-03-03T09:20:00.000Z' }),
      q('top', { votes_count: 5, status: 'answered' }),
      q('early-tie', { votes_count: 2, created_at: '2025-03-03T09:11:00.000Z' }),
      q('hidden', { votes_count: 9, status: 'hidden' }),
    ]);
    expect(s.listed.map((x) => x.id)).toEqual(['top', 'early-tie', 'late-tie']);
    expect(summaryBoxes(s)).toEqual([
      { value: '3', label: 'questions' },
      { value: '1', label: 'answered' },
      { value: '2', label: 'still open' },
      { value: '9', label: 'votes' },
    ]);
    expect(s.hidden).toBe(1);
  });

  it.each<[Question[], string[]]>([
    [[], ['questions', 'answered', 'still open', 'votes']],
    [[q('a', { votes_count: 1 })], ['question', 'answered', 'still open', 'vote']],
    [
      [q('a', { votes_count: 1 }), q('b', { votes_count: 1 })],
      ['questions', 'answered', 'still open', 'votes'],
    ],
  ])('labels for %#', (questions, labels) => {
    expect(summaryBoxes(summarize(questions)).map((b) => b.label)).toEqual(labels);
  });

  it.each([
    [0, null],
    [1, '1 question was hidden by the teacher and is not listed.'],
    [2, '2 questions were hidden by the teacher and are not listed.'],
  ])('hidden note for %i', (n, text) => {
    expect(hiddenNote(n)).toBe(text);
  });

  it('leaves pending questions out like hidden ones and says so in the note', () => {
    const s = summarize([
      q('seen', { votes_count: 1 }),
      q('waiting', { votes_count: 4, status: 'pending' }),
      q('gone', { status: 'hidden' }),
    ]);
    expect(s.listed.map((x) => x.id)).toEqual(['seen']);
    expect(summaryBoxes(s).map((b) => b.value)).toEqual(['1', '0', '1', '1']);
    expect([s.hidden, s.pending]).toEqual([2, 1]);
    expect(hiddenNote(s.hidden, s.pending)).toBe(
      '2 questions were hidden or left waiting for review and are not listed.',
    );
    expect(hiddenNote(1, 1)).toBe('1 question was hidden or left waiting for review and is not listed.');
  });

  it('breaks a tie of votes and asking time by id, as the e-mailed report orders them', () => {
    const at = '2025-03-03T09:15:00.000Z';
    const s = summarize([q('c', { created_at: at }), q('a', { created_at: at }), q('b', { created_at: at })]);
    expect(s.listed.map((x) => x.id)).toEqual(['a', 'b', 'c']);
  });
});

describe('report texts', () => {
  it.each<[Question['status'], string]>([
    ['answered', 'Answered'],
    ['active', 'Open'],
  ])('status %s reads %s', (status, text) => {
    expect(statusLabel({ status })).toBe(text);
  });

  it('names the heading, the empty list and the footer', () => {
    expect([REPORT_HEADING, REPORT_EMPTY, REPORT_FOOTER]).toEqual([
      'Questions, most voted first',
      'No questions in this class.',
      'Anonymous questions from Quillora Prototypes. Students are not identified.',
    ]);
  });
});

// The e-mail reads the shared rules; the PDF reads the English catalogue. They must say the same.
describe('the English catalogue', () => {
  const en = englishReport();

  it.each([0, 1, 2, 7])('gives the summary boxes of the shared rules for %i questions', (n) => {
    const s = summarize(
      Array.from({ length: n }, (_, i) => q(`q${i}`, { votes_count: i, status: i % 2 ? 'answered' : 'active' })),
    );
    expect(summaryBoxesIn(s, en)).toEqual(summaryBoxes(s));
  });

  it.each([
    [0, 0],
    [1, 0],
    [2, 0],
    [1, 1],
    [3, 2],
  ])('gives the note of the shared rules for %i left out, %i waiting', (hidden, pending) => {
    expect(hiddenNoteIn(en, hidden, pending)).toBe(hiddenNote(hidden, pending));
  });

  it('gives the heading, the empty line, the footer, the reply label and the status words', () => {
    expect(['report.heading', 'report.empty', 'report.footer', 'report.reply'].map((key) => en.t.t(key))).toEqual([
      REPORT_HEADING,
      REPORT_EMPTY,
      REPORT_FOOTER,
      REPORT_REPLY_LABEL,
    ]);
    for (const status of ['active', 'answered'] as const)
      expect(statusLabelIn({ status }, en)).toBe(statusLabel({ status }));
  });
});

describe('the report in other languages', () => {
  const ar2 = new Intl.NumberFormat('ar').format(2);
  it.each([
    ['de', 1, ['1', 'Frage'], '1 Frage wurde von der Lehrkraft ausgeblendet und ist nicht aufgeführt.'],
    ['ru', 5, ['5', 'вопросов'], '5 вопросов скрыты преподавателем и не включены в список.'],
    // the digits Intl gives the language (Arabic-Indic or Western, by its CLDR version)
    ['ar', 2, [ar2, 'سؤالان'], `${ar2} سؤالان أخفاهما المعلّم وهما غير مدرجين.`],
    ['ja', 3, ['3', '件の質問'], '3 件の質問は先生が非表示にしたため、一覧にありません。'],
  ] as const)('%s: counts in its digits with its plural forms', async (locale, n, box, note) => {
    const lang = await reportLanguage(locale);
    const s = summarize(Array.from({ length: n }, (_, i) => q(`q${i}`)));
    const first = summaryBoxesIn(s, lang)[0];
    expect([first.value, first.label]).toEqual(box);
    expect(hiddenNoteIn(lang, n)).toBe(note);
  });
});

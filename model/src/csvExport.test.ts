import { describe, expect, it } from 'vitest';
import { parse } from 'csv-parse/sync';
import { classCsv, CSV_BOM, exportTime, guardCell, POLL_HEADER, QUESTION_HEADER } from './csvExport';
import { reportTranslator } from './i18n/reportCatalogues';
import { at, awkwardClass, AWKWARD_TEXTS, classWith, FORMULA_PAYLOADS, question } from './testing/csvClass';

/** Parses the file back as a spreadsheet would read it: BOM off, RFC 4180 quoting. */
function parseBack(text: string): string[][] {
  expect(text.startsWith(CSV_BOM)).toBe(true);
  return parse(text.slice(CSV_BOM.length), { relax_column_count: false }) as string[][];
}

describe('the class spreadsheet', () => {
  it('gives back every cell as written: every script, commas, quotes, line breaks and guarded formulas', () => {
    const texts = [...AWKWARD_TEXTS, ...FORMULA_PAYLOADS];
    const rows = parseBack(classCsv(awkwardClass(), { timeZone: 'Europe/Paris' }));
    const width = QUESTION_HEADER.length;
    expect(rows.every((r) => r.length === width)).toBe(true);
    expect(rows[0]).toEqual(QUESTION_HEADER);
    texts.forEach((body, i) => {
      const guarded = (t: string) => (FORMULA_PAYLOADS.includes(t) ? `'${t}` : t);
      expect(rows[1 + i]).toEqual([
        guarded(body),
        'Answered',
        String(i),
        String(i),
        '0',
        '0',
        '0',
        '1',
        `2026-12-14T10:${String(i).padStart(2, '0')}:00+01:00`,
        `2026-12-14T10:${String(i + 1).padStart(2, '0')}:00+01:00`,
        guarded(texts[texts.length - 1 - i]),
      ]);
    });
    const blank = 1 + texts.length;
    expect(rows[blank]).toEqual(Array(width).fill(''));
    const pad = Array(width - POLL_HEADER.length).fill('');
    expect(rows.slice(blank + 1)).toEqual([
      [...POLL_HEADER, ...pad],
      ["'=1+1 is?", 'single', '2', '3', '75', '', ...pad],
      ["'=1+1 is?", 'single', "'-2", '1', '25', '', ...pad],
      ["'=1+1 is?", 'single', 'Ελληνικά, "two"', '0', '0', '', ...pad],
      ['Which are prime?', 'multiple', '2', '2', '100', 'Yes', ...pad],
      ['Which are prime?', 'multiple', '4', '1', '50', 'No', ...pad],
    ]);
  });

  it('lists a rating per value and open text per distinct answer, most given first', () => {
    const data = classWith([]);
    data.polls = [
      {
        id: 'r',
        status: 'closed',
        kind: 'rating',
        rating_max: 5,
        question: 'Pace?',
        options: [],
        counts: [0, 1, 3, 0, 0],
        total: 4,
      },
      {
        id: 't',
        status: 'closed',
        kind: 'text',
        question: 'One word?',
        options: [],
        counts: [],
        total: 3,
        answers: [
          { text: 'photosynthesis', count: 1, lang: 'en' },
          { text: '=cmd', count: 2, lang: 'en' },
        ],
      },
    ];
    const rows = parseBack(classCsv(data)).filter((r) => r[0] === 'Pace?' || r[0] === 'One word?');
    expect(rows.map((r) => r.slice(0, 6))).toEqual([
      ['Pace?', 'rating', '1', '0', '0', ''],
      ['Pace?', 'rating', '2', '1', '25', ''],
      ['Pace?', 'rating', '3', '3', '75', ''],
      ['Pace?', 'rating', '4', '0', '0', ''],
      ['Pace?', 'rating', '5', '0', '0', ''],
      ['One word?', 'text', "'=cmd", '2', '', ''],
      ['One word?', 'text', 'photosynthesis', '1', '', ''],
    ]);
  });

  it('quotes by RFC 4180 and ends records with CRLF', () => {
    const text = classCsv(classWith([question(1, 'a "b", c\nd')]));
    const lines = text.slice(CSV_BOM.length).split('\r\n');
    expect(lines[1].startsWith('"a ""b"", c\nd",Open,1,')).toBe(true);
    expect(text.endsWith('\r\n')).toBe(true);
  });

  it.each([
    ['by default: only what the room saw', false, ['Open one?', 'Answered one?']],
    [
      'with held questions: all, with their status',
      true,
      ['Open one?', 'Hidden one?', 'Pending one?', 'Answered one?'],
    ],
  ])('lists questions %s', (_name, includeHeld, bodies) => {
    const data = classWith([
      question(1, 'Open one?'),
      question(2, 'Hidden one?', { status: 'hidden' }),
      question(3, 'Pending one?', { status: 'pending' }),
      question(4, 'Answered one?', { status: 'answered', answered_at: at(5) }),
    ]);
    const rows = parseBack(classCsv(data, { includeHeld }));
    const listed = rows.slice(
      1,
      rows.findIndex((r) => r.every((c) => c === '')),
    );
    expect(listed.map((r) => r[0])).toEqual(bodies);
    if (includeHeld) expect(listed.map((r) => r[1])).toEqual(['Open', 'Hidden', 'Pending', 'Answered']);
  });
});

describe('guardCell', () => {
  it.each([
    ['=1+2', "'=1+2"],
    ['+1', "'+1"],
    ['-1', "'-1"],
    ['@A1', "'@A1"],
    ['\tx', "'\tx"],
    ['\rx', "'\rx"],
    ['plain =1+2', 'plain =1+2'],
    ['', ''],
    [' =1', ' =1'],
  ])('%j becomes %j', (input, output) => {
    expect(guardCell(input)).toBe(output);
  });
});

describe('exportTime', () => {
  it.each([
    ['2026-07-01T12:00:00.000Z', 'Europe/London', '2026-07-01T13:00:00+01:00'],
    ['2026-12-01T12:00:00.000Z', 'Europe/London', '2026-12-01T12:00:00+00:00'],
    ['2026-12-01T12:00:00.000Z', 'America/New_York', '2026-12-01T07:00:00-05:00'],
    ['2026-12-01T12:00:00.000Z', 'Asia/Kolkata', '2026-12-01T17:30:00+05:30'],
    ['2026-12-31T23:30:00.000Z', 'Pacific/Auckland', '2027-01-01T12:30:00+13:00'],
    ['2026-03-29T00:59:59.999Z', 'Europe/London', '2026-03-29T00:59:59+00:00'],
    ['2026-03-29T01:00:00.000Z', 'Europe/London', '2026-03-29T02:00:00+01:00'],
    ['2026-10-03T15:29:00.000Z', 'Australia/Lord_Howe', '2026-10-04T01:59:00+10:30'],
    ['2026-10-03T15:30:00.000Z', 'Australia/Lord_Howe', '2026-10-04T02:30:00+11:00'],
    [null, 'Europe/London', ''],
  ])('%s in %s is %s', (iso, zone, text) => {
    expect(exportTime(iso, zone)).toBe(text);
  });
});

describe("the spreadsheet's column names", () => {
  const headers = (text: string) => {
    const rows = parseBack(text);
    return [rows[0], rows[rows.findIndex((r) => r.every((c) => c === '')) + 1]];
  };

  it('stay as they always were in English', () => {
    const [questions, polls] = headers(classCsv(classWith([])));
    expect(questions).toEqual([
      'Question',
      'Status',
      'Votes',
      'Reactions: Like',
      'Reactions: Love',
      'Reactions: Funny',
      'Reactions: Wow',
      'Reactions: Hmm',
      'Asked at',
      'Answered at',
      'Reply',
    ]);
    expect(polls.slice(0, 6)).toEqual(['Poll', 'Kind', 'Option', 'Count', 'Percentage', 'Correct']);
  });

  it.each([
    ['de', ['Frage', 'Status', 'Stimmen'], 'Gestellt um', ['Umfrage', 'Art', 'Option', 'Anzahl', 'Prozent', 'Richtig']],
    ['ja', ['質問', '状態', '票'], '質問時刻', ['アンケート', '種類', '選択肢', '件数', '割合', '正解']],
    [
      'ar',
      ['السؤال', 'الحالة', 'الأصوات'],
      'وقت الطرح',
      ['الاستطلاع', 'النوع', 'الخيار', 'العدد', 'النسبة المئوية', 'صحيحة'],
    ],
  ] as const)(
    'follow the teacher in %s, reactions named as the screens name them',
    async (locale, first, asked, polls) => {
      const t = await reportTranslator(locale);
      const [questionRow, pollRow] = headers(classCsv(classWith([]), { t }));
      expect(questionRow.slice(0, 3)).toEqual(first);
      expect(questionRow[3]).toContain(t.t('reaction.like'));
      expect(t.t('reaction.like')).not.toBe('Like');
      expect(questionRow[8]).toBe(asked);
      expect(pollRow.slice(0, 6)).toEqual(polls);
    },
  );
});

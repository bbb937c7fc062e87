import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { ClassSession, Poll, Question } from '@quillora/model/types';
import { readFileSync } from 'node:fs';
import type { FontKey } from './fonts/catalogue';
import type { FontSource } from './fonts/loader';
import { REPORT_FOOTER } from '@quillora/model/report';
import type { AnyLocale } from '@quillora/model/i18n/locales';
import { buildReportPdf } from './pdf';
import { inspectPdf, type PdfText } from './pdfInspect';
import { readsBack, SCRIPT_SAMPLES, stripBidiMarks, wordsOf } from './scriptSamples';

// the fonts as the Debian packages install them (the browser fetches the build's copies)
const fetched: FontKey[] = [];
const fromDebian: FontSource = async (font) => {
  fetched.push(font.key);
  return new Uint8Array(readFileSync(font.source));
};

const session = (o: Partial<ClassSession> = {}): ClassSession => ({
  id: 's',
  code: 'ABCDEF',
  title: null,
  status: 'closed',
  created_at: '2025-03-03T09:05:00.000Z',
  closed_at: '2025-03-03T10:15:00.000Z',
  expires_at: '2025-03-03T21:05:00.000Z',
  ...o,
});
const q = (id: string, o: Partial<Question> = {}): Question => ({
  id,
  session_id: 's',
  body: `Question ${id}`,
  status: 'active',
  votes_count: 0,
  created_at: '2025-03-03T09:10:00.000Z',
  answered_at: null,
  ...o,
});

async function render(s: ClassSession, questions: Question[], polls: Poll[] = [], locale?: AnyLocale) {
  const bytes = await buildReportPdf(s, questions, {
    compress: false,
    timeZone: 'UTC',
    fontSource: fromDebian,
    polls,
    locale,
  });
  const source = new TextDecoder('latin1').decode(bytes);
  const pdf = inspectPdf(source);
  const find = (text: string, page?: number) =>
    pdf.texts.filter((t) => t.lines.includes(text) && (page === undefined || t.page === page));
  const one = (text: string, page?: number): PdfText => {
    const found = find(text, page);
    expect(found, `"${text}"`).toHaveLength(1);
    return found[0];
  };
  return { bytes, pdf, find, one };
}

const BRAND = [91, 95, 232];
const INK = [15, 23, 42];
const MUTED = [100, 116, 139];
const GREEN = [21, 128, 61];

describe('report layout', () => {
  it('places the head, the boxes and the empty table', async () => {
    const { pdf, one } = await render(session(), []);
    expect(pdf.pages).toBe(1);
    expect(one('Quillora')).toMatchObject({ font: 'Helvetica-Bold', size: 11, rgb: BRAND, x: 18, y: 20 });
    expect(one('Class report')).toMatchObject({ font: 'Times-Bold', size: 26, rgb: INK, x: 18, y: 33 });
    expect(one('Monday, 3 March 2025, 09:05 - 10:15   |   Code ABC-DEF')).toMatchObject({
      font: 'Helvetica',
      size: 10.5,
      rgb: MUTED,
      x: 18,
      y: 41,
    });
    const numbers = pdf.texts.filter((t) => t.font === 'Helvetica-Bold' && t.size === 17);
    expect(numbers.map((t) => [t.lines[0], t.x, t.y])).toEqual([
      ['0', 23, 60],
      ['0', 67.5, 60],
      ['0', 112, 60],
      ['0', 156.5, 60],
    ]);
    const labels = pdf.texts.filter((t) => t.size === 9);
    expect(labels.map((t) => [t.lines[0], t.x, t.y, t.rgb])).toEqual([
      ['questions', 23, 66, MUTED],
      ['answered', 67.5, 66, MUTED],
      ['still open', 112, 66, MUTED],
      ['votes', 156.5, 66, MUTED],
    ]);
    expect(one('Questions, most voted first')).toMatchObject({ font: 'Helvetica-Bold', size: 12, x: 18, y: 80 });
    for (const [text, x] of [
      ['#', 18],
      ['QUESTION', 27],
      ['VOTES', 148],
      ['STATUS', 162],
      ['TIME', 181],
    ] as const) {
      expect(one(text)).toMatchObject({ font: 'Helvetica-Bold', size: 8.5, rgb: MUTED, x, y: 87 });
    }
    expect(pdf.lines).toEqual([{ page: 1, x1: 18, y1: 89.5, x2: 192, y2: 89.5 }]);
    expect(one('No questions in this class.')).toMatchObject({ font: 'Helvetica-Oblique', size: 10.5, x: 18, y: 99.5 });
    expect(one(`Anonymous questions from Quillora Prototypes. Students are not identified.`)).toMatchObject({
      size: 8.5,
      x: 18,
      y: 287,
      rgb: MUTED,
    });
    const page = one('Page 1 of 1');
    expect(page.y).toBe(287);
    expect(page.x).toBeLessThan(192); // right-aligned: the text ends at x 192
    expect(page.x).toBeGreaterThan(170);
  });

  it('moves the boxes to 54 under a title; one listed question, one vote, one hidden', async () => {
    const { pdf, one, find } = await render(session({ title: 'Physics \u2014 \u201Cwaves\u201D', closed_at: null }), [
      q('a', {
        votes_count: 1,
        status: 'answered',
        body: 'I \u2018like\u2019 this \u2026',
        created_at: '2025-03-03T09:42:00.000Z',
      }),
      q('h', { votes_count: 4, status: 'hidden', body: 'secret hidden text' }),
    ]);
    expect(one('Monday, 3 March 2025, 09:05   |   Code ABC-DEF').y).toBe(41);
    expect(one('Physics \u2014 \u201Cwaves\u201D')).toMatchObject({
      x: 18,
      y: 47,
      size: 10.5,
      rgb: MUTED,
      font: 'Helvetica',
    });
    const boxes = pdf.texts.filter((t) => t.size === 17 || t.size === 9);
    expect(boxes.map((t) => [t.lines[0], t.y])).toEqual([
      ['1', 64],
      ['question', 70],
      ['1', 64],
      ['answered', 70],
      ['0', 64],
      ['still open', 70],
      ['1', 64],
      ['vote', 70],
    ]);
    // header at 54 + 30 + 3 + 4; row baseline 6 below the header rule
    expect(one('#').y).toBe(91);
    const row = pdf.texts.filter((t) => Math.abs(t.y - 99.5) < 0.01);
    expect(row.map((t) => [t.lines.join('|'), t.x, t.font, t.rgb])).toEqual([
      ['1', 18, 'Helvetica', MUTED],
      ['I \u2018like\u2019 this \u2026', 27, 'Helvetica', INK],
      ['1', 148, 'Helvetica-Bold', INK],
      ['Answered', 162, 'Helvetica', GREEN],
      ['09:42', 181, 'Helvetica', MUTED],
    ]);
    expect(pdf.lines.map((l) => l.y1)).toEqual([93.5, 103]);
    expect(one('1 question was hidden by the teacher and is not listed.')).toMatchObject({
      font: 'Helvetica-Oblique',
      size: 9.5,
      x: 18,
      y: 111,
    });
    expect(find('secret hidden text')).toHaveLength(0);
  });

  it('breaks pages before y 275, repeats the header and numbers every page', async () => {
    const long = 'This is a long question that goes on and on about the lesson and needs several lines to fit. '.repeat(
      2,
    );
    const questions = Array.from({ length: 60 }, (_, i) =>
      q(`q${i}`, {
        body: `${i + 1}. ${long}`,
        votes_count: 60 - i,
        created_at: `2025-03-03T09:${String(i % 60).padStart(2, '0')}:00.000Z`,
      }),
    );
    questions.push(q('h1', { status: 'hidden' }), q('h2', { status: 'hidden' }));
    const { pdf, find } = await render(session(), questions);
    expect(pdf.pages).toBeGreaterThan(2);
    for (let page = 1; page <= pdf.pages; page++) {
      expect(find(`Page ${page} of ${pdf.pages}`, page)).toHaveLength(1);
      expect(find('Anonymous questions from Quillora Prototypes. Students are not identified.', page)).toHaveLength(1);
      const rules = pdf.lines.filter((l) => l.page === page).map((l) => l.y1);
      expect(Math.max(...rules)).toBeLessThanOrEqual(275);
      if (page > 1) {
        expect(find('QUESTION', page)[0]).toMatchObject({ y: 24, x: 27 });
        expect(rules[0]).toBe(26.5);
      }
    }
    // rows: numbered in order, wrapped with 1.15 × 10.5 pt leading, heights 5 × lines + 4.5
    const bodies = pdf.texts.filter((t) => t.x === 27 && t.font === 'Helvetica' && t.rgb[0] === INK[0]);
    expect(bodies).toHaveLength(60);
    expect(bodies.every((t) => t.lines.length > 1 && t.leading === 12.075)).toBe(true);
    expect(bodies.map((t) => t.lines.join(' ').split('.')[0])).toEqual(
      questions.slice(0, 60).map((_, i) => String(i + 1)),
    );
    const firstOnPage2 = bodies.find((t) => t.page === 2)!;
    expect(firstOnPage2.y).toBe(32.5);
    const lastOnPage1 = bodies.filter((t) => t.page === 1).at(-1)!;
    const rowHeight = 5 * lastOnPage1.lines.length + 4.5;
    expect(lastOnPage1.y - 6 + rowHeight).toBeLessThanOrEqual(275);
    expect(lastOnPage1.y - 6 + 2 * rowHeight).toBeGreaterThan(275); // the next row did not fit
    const note = find('2 questions were hidden by the teacher and are not listed.');
    expect(note).toHaveLength(1);
    expect(note[0].page).toBe(pdf.pages);
  });

  it('reads back with pdftotext and renders with pdftoppm', async () => {
    const { bytes } = await render(session({ title: 'Year 9 \u2013 Forces' }), [
      q('a', { votes_count: 3, body: 'Why does the \u201Cnormal\u201D force point up?' }),
      q('b', { votes_count: 3, status: 'answered', created_at: '2025-03-03T09:01:00.000Z', body: 'What is a newton?' }),
    ]);
    const dir = mkdtempSync(join(tmpdir(), 'quillora-report-'));
    const file = join(dir, 'report.pdf');
    writeFileSync(file, bytes);
    const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
    expect(text).toContain('Class report');
    expect(text).toContain('Year 9 \u2013 Forces');
    expect(text.indexOf('What is a newton?')).toBeLessThan(
      text.indexOf('Why does the \u201Cnormal\u201D force point up?'),
    );
    expect(text).toContain('Page 1 of 1');
    execFileSync('pdftoppm', ['-png', '-r', '40', '-singlefile', file, join(dir, 'page')]);
  });
});

const pdfTool = (tool: string, args: string[], bytes: Uint8Array) => {
  const dir = mkdtempSync(join(tmpdir(), 'quillora-report-'));
  const file = join(dir, 'report.pdf');
  writeFileSync(file, bytes);
  return {
    dir,
    file,
    out: execFileSync(tool, [...args, file, ...(tool === 'pdftotext' ? ['-'] : [])], { encoding: 'utf8' }),
  };
};

describe('text in every script', () => {
  it('is written with embedded subset fonts and reads back in logical order', { timeout: 30_000 }, async () => {
    const questions = SCRIPT_SAMPLES.map((sample, i) => q(`s${i}`, { body: sample.body, votes_count: 100 - i }));
    const { bytes } = await render(
      session({ title: '\u05E9\u05D9\u05E2\u05D5\u05E8 \u05E4\u05D9\u05D6\u05D9\u05E7\u05D4' }),
      questions,
    );
    const { dir, out } = pdfTool('pdftotext', [], bytes);
    const lines = stripBidiMarks(out).split('\n');
    for (const sample of SCRIPT_SAMPLES)
      expect(
        lines.some((line) => readsBack(sample, line)),
        sample.script,
      ).toBe(true);
    expect(lines).toContain('\u05E9\u05D9\u05E2\u05D5\u05E8 \u05E4\u05D9\u05D6\u05D9\u05E7\u05D4');

    const fonts = pdfTool('pdffonts', [], bytes)
      .out.split('\n')
      .filter((l) => /CID TrueType/.test(l));
    expect(fonts.map((l) => l.split(/\s+/)[0].replace(/^[A-Z]{6}\+/, '')).sort()).toEqual([
      'NotoSans-Regular',
      'NotoSansArabic-Regular',
      'NotoSansDevanagari-Regular',
      'NotoSansHebrew-Regular',
      'NotoSansThai-Regular',
      'Symbola',
      'WenQuanYiMicroHei',
    ]);
    for (const line of fonts) expect(line).toMatch(/Identity-H\s+yes\s+yes\s+yes/); // embedded, subset, with a Unicode map
    expect(bytes.length).toBeLessThan(400_000); // the CJK file alone is 5 MB
    execFileSync('pdftoppm', ['-png', '-r', '60', '-singlefile', join(dir, 'report.pdf'), join(dir, 'page')]);
  });

  it('right-to-left questions end at the column edge and read right to left', async () => {
    const arabic = SCRIPT_SAMPLES.find((s) => s.script === 'Arabic with Latin')!;
    const { bytes } = await render(session(), [q('a', { body: arabic.body }), q('l', { body: 'Short one' })]);
    const words = [
      ...pdfTool('pdftotext', ['-bbox'], bytes).out.matchAll(
        /<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)<\/word>/g,
      ),
    ].map((m) => ({ xMin: (Number(m[1]) * 25.4) / 72, xMax: (Number(m[2]) * 25.4) / 72, text: m[3] }));
    // pdftotext gives each word's glyphs in visual order
    const at = (text: string) => words.find((w) => w.text === text || w.text === [...text].reverse().join(''))!;
    const first = at('\u0645\u0627'); // the first word in reading order
    const last = at('\u0627\u0644\u0623\u062D\u064A\u0627\u0621\u061F');
    expect(first.xMax).toBeGreaterThan(27 + 117 - 1.5);
    expect(first.xMax).toBeLessThanOrEqual(27 + 117 + 0.5);
    expect(last.xMin).toBeLessThan(first.xMin);
    expect(at('DNA').xMin).toBeGreaterThan(last.xMax);
    expect(at('DNA').xMax).toBeLessThan(first.xMin);
    expect(at('Short').xMin).toBeCloseTo(27, 0);
  });

  it('a report of standard-font text loads no font', async () => {
    const before = fetched.length;
    const failing: FontSource = async () => {
      throw new Error('no font should be fetched');
    };
    const bytes = await buildReportPdf(
      session({ title: 'Caf\u00e9 \u2013 \u201Cr\u00e9sum\u00e9\u201D' }),
      [q('a', { body: 'Na\u00efve \u2018quotes\u2019 \u2026 \u00a3' })],
      { fontSource: failing },
    );
    expect(bytes.length).toBeGreaterThan(0);
    expect(fetched.length).toBe(before);
  });
});

describe("the teacher's replies", () => {
  it('stand under their question in the muted colour, in every script, and move the next row down', async () => {
    const { one, find } = await render(session(), [
      q('a', { body: 'First?', votes_count: 2, status: 'answered', reply: 'Yes, see page 4.' }),
      q('b', { body: 'Second?', votes_count: 1 }),
    ]);
    const question = one('First?');
    const reply = one('Reply: Yes, see page 4.');
    expect(reply.rgb).toEqual(MUTED);
    expect(reply.x).toBe(question.x);
    expect(reply.y).toBeGreaterThan(question.y);
    expect(one('Second?').y).toBeGreaterThan(reply.y);
    expect(find('Reply:')).toHaveLength(0);
  });

  it('reads back in every script the report supports', { timeout: 30_000 }, async () => {
    const questions = SCRIPT_SAMPLES.map((sample, i) =>
      q(`s${i}`, { body: `Question ${i}`, votes_count: 100 - i, reply: sample.body }),
    );
    const { bytes } = await render(session(), questions);
    const { out } = pdfTool('pdftotext', [], bytes);
    const lines = stripBidiMarks(out).split('\n');
    for (const sample of SCRIPT_SAMPLES) {
      const asReply = { ...sample, body: `Reply: ${sample.body}` };
      expect(
        lines.some((line) => readsBack(asReply, line) || readsBack(sample, line.replace(/^Reply: /, ''))),
        sample.script,
      ).toBe(true);
    }
  });
});

describe('rows taller than what is left of a page', () => {
  const wordsOf = (bytes: Uint8Array) =>
    [
      ...pdfTool('pdftotext', ['-bbox'], bytes).out.matchAll(
        /<page[^>]*>|<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)<\/word>/g,
      ),
    ]
      .reduce<Array<{ page: number; x: number; yMax: number; text: string }>>((acc, m) => {
        const page = (acc.at(-1)?.page ?? 0) + (m[0].startsWith('<page') ? 1 : 0);
        if (m[0].startsWith('<page')) acc.push({ page, x: -1, yMax: 0, text: '' });
        else acc.push({ page, x: (Number(m[1]) * 25.4) / 72, yMax: (Number(m[3]) * 25.4) / 72, text: m[4] });
        return acc;
      }, [])
      .filter((w) => w.x >= 0);

  const FOOTER_WORDS = new Set(REPORT_FOOTER.split(' ').concat(['Page', 'of']));
  it.each([
    ['40 line feeds at a page boundary', Array.from({ length: 41 }, (_, i) => `L${i + 1}`)],
    ['a question taller than a page', Array.from({ length: 140 }, (_, i) => `R${i + 1}`)],
  ])('%s: no text below the rows, the header on every page, every line kept in order', async (_name, bodyLines) => {
    // short rows first, so that the tall one meets the bottom of page 1
    const fillers = Array.from({ length: 30 }, (_, i) => q(`f${i}`, { body: `Filler ${i + 1}`, votes_count: 100 - i }));
    const { bytes, pdf } = await render(session(), [
      ...fillers,
      q('tall', { body: bodyLines.join('\n'), votes_count: 1 }),
    ]);
    const words = wordsOf(bytes);
    for (const w of words) {
      const inFooter = w.yMax > 284 && (FOOTER_WORDS.has(w.text) || /^\d+$/.test(w.text));
      expect(w.yMax, `"${w.text}" on page ${w.page}`).toBeLessThanOrEqual(inFooter ? 288.5 : 275);
    }
    expect(pdf.pages).toBeGreaterThan(1);
    for (let page = 2; page <= pdf.pages; page++)
      expect(
        words.some((w) => w.page === page && w.text === 'QUESTION'),
        `header on ${page}`,
      ).toBe(true);
    const read = words.filter((w) => /^[LR]\d+$/.test(w.text)).map((w) => w.text);
    expect(read.join(' ')).toBe(bodyLines.join(' '));
    // a row that fits a fresh page moves there whole; a taller one starts right under the rows before it
    const lastFiller = words.filter((w) => w.text === 'Filler').at(-1)!.page;
    const firstLine = words.find((w) => w.text === bodyLines[0])!.page;
    expect(firstLine).toBe(bodyLines.length > 48 ? lastFiller : lastFiller + 1);
  });
});

describe('the Polls section', () => {
  const poll = (o: Partial<Poll>): Poll => ({
    id: 'p',
    status: 'closed',
    question: 'Q?',
    options: [],
    counts: [],
    total: 0,
    ...o,
  });

  it('follows the questions with each kind, its counts and shares, the quiz score and the ranked list', async () => {
    const polls: Poll[] = [
      poll({ question: 'Clear so far?', options: ['Yes', 'No'], counts: [3, 1], total: 4, kind: 'single' }),
      poll({
        question: 'Which are primes?',
        kind: 'multiple',
        quiz: true,
        options: ['2', '4', '7'],
        counts: [2, 1, 2],
        total: 2,
        correct: [0, 2],
        right: 1,
      }),
      poll({
        question: 'How hard was it?',
        kind: 'rating',
        rating_max: 5,
        counts: [0, 1, 0, 0, 1],
        total: 2,
        mean: 3.5,
        low_label: 'Easy',
        high_label: 'Hard',
      }),
      poll({
        question: 'One word for today?',
        kind: 'text',
        total: 3,
        answers: [
          { text: 'The forces', count: 2, lang: 'en' },
          { text: 'gravity', count: 1, lang: 'en' },
        ],
      }),
    ];
    const { bytes } = await render(session(), [q('a', { body: 'What is a newton?' })], polls);
    const { out } = pdfTool('pdftotext', ['-layout'], bytes);
    const at = (text: string) => {
      const i = out.indexOf(text);
      expect(i, text).toBeGreaterThanOrEqual(0);
      return i;
    };
    expect(at('What is a newton?')).toBeLessThan(at('Polls'));
    const order = [
      '1. Single choice · 4 votes',
      'Clear so far?',
      '2. Multiple choice quiz · 2 answers',
      'Which are primes?',
      '3. Rating · 2 answers',
      '4. Open text · 3 answers',
    ].map(at);
    expect([...order].sort((a, b) => a - b)).toEqual(order);
    const lines = out.split('\n').map((l) => l.trim().replace(/\s+/g, ' '));
    expect(lines).toContain('Yes 3 75%');
    expect(lines).toContain('2 2 100% Correct');
    expect(lines).toContain('4 1 50%');
    expect(lines).toContain('Quiz score: 50% right (1 of 2)');
    expect(lines).toContain('Mean 3.5 (1 = Easy, 5 = Hard)');
    expect(lines).toContain('forces 2');
    expect(lines).toContain('gravity 1');
  });

  it('writes poll texts in every script the report supports', { timeout: 30_000 }, async () => {
    const samples = SCRIPT_SAMPLES.slice(0, 10);
    const polls = [
      poll({
        question: 'Pick one',
        kind: 'single',
        options: samples.map((s) => s.body),
        counts: samples.map(() => 1),
        total: samples.length,
      }),
    ];
    const { bytes } = await render(session(), [], polls);
    const lines = stripBidiMarks(pdfTool('pdftotext', [], bytes).out).split('\n');
    for (const sample of samples)
      expect(
        lines.some((line) => readsBack(sample, line)),
        sample.script,
      ).toBe(true);
  });
});

describe("the report in the teacher's language", () => {
  const polls: Poll[] = [
    {
      id: 'p',
      status: 'closed',
      question: 'Which are primes?',
      kind: 'multiple',
      quiz: true,
      options: ['2', '4'],
      counts: [2, 1],
      total: 2,
      correct: [0],
      right: 1,
    },
  ];
  const questions = [
    q('a', { votes_count: 2, status: 'answered', body: 'What is a newton?', reply: 'A unit of force.' }),
    q('b', { votes_count: 1 }),
    q('h', { status: 'hidden' }),
  ];

  // pdftotext gives right-to-left words back in reading order, but may move whole words
  // and neutral marks around inside a mixed line, so Arabic words are looked for, not lines.
  it.each<[AnyLocale, string[]]>([
    [
      'ja',
      [
        '授業レポート',
        '2025年3月3日月曜日',
        '授業コード ABC-DEF',
        '件の質問',
        '質問（票の多い順）',
        '状態',
        '回答済み',
        '返信: A unit of force.',
        '1 件の質問は先生が非表示にしたため、一覧にありません。',
        'アンケート',
        '複数選択クイズ · 2 件の回答',
        'クイズの正答率: 50%（2 件中 1 件）',
        '正解',
        'Quillora Prototypes の匿名の質問です。生徒は特定されません。',
        '1 / 1 ページ',
      ],
    ],
    [
      'ar',
      [
        'تقرير',
        'الحصة',
        'مارس',
        'الأكثر',
        'السؤال',
        'الأصوات',
        'الحالة',
        'الوقت',
        'صحيحة',
        'الصفحة',
        'الاثنين',
        'سؤالان',
        'تصويتًا',
        'مدرج',
        'الرد',
        'الاستطلاعات',
        'اختيار',
        'متعدد',
        'الاختبار',
        new Intl.NumberFormat('ar').format(1),
      ],
    ],
  ])('%s: every label, date and number of the report is translated', { timeout: 30_000 }, async (locale, expected) => {
    // A report in every script first: glyphs that letters share must still read as this report's letters.
    await render(
      session(),
      SCRIPT_SAMPLES.map((s, i) => q(`s${i}`, { body: s.body })),
    );
    const { bytes } = await render(session(), questions, polls, locale);
    const out = stripBidiMarks(pdfTool('pdftotext', [], bytes).out);
    const words = new Set(wordsOf(out).map((w) => w.replace(/[:،.]/g, '')));
    for (const text of expected) {
      if (locale === 'ar') expect(words.has(text) || words.has([...text].reverse().join('')), text).toBe(true);
      else expect(out, text).toContain(text);
    }
    for (const english of ['Class report', 'QUESTION', 'Polls', 'Correct', 'Page 1 of 1', 'Answered', 'Reply:'])
      expect(out, english).not.toContain(english);
  });
});

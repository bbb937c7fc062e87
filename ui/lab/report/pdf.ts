// The class report as an A4 PDF. Units are millimetres from the top left;
// y values are text baselines.
import type { jsPDF as JsPdf } from 'jspdf';
import { hiddenNoteIn, statusLabelIn, summarize, summaryBoxesIn } from '@quillora/model/report';
import type { ClassSession, Poll, Question } from '@quillora/model/types';
import { pollReport } from '@quillora/model/pollReport';
import { englishReport, reportLanguage, type ReportLanguage } from '@quillora/model/i18n/reportCatalogues';
import type { AnyLocale } from '@quillora/model/i18n/locales';
import type { FontSource } from './fonts/loader';
import type { ScriptWriter, TextContext } from './fonts/writer';
import { allStandard } from './fonts/scripts';
import { cleanText, metaLine, wrapText } from './text';

type Rgb = readonly [number, number, number];
export const COLOURS = {
  brand: [91, 95, 232],
  ink: [15, 23, 42],
  muted: [100, 116, 139],
  rule: [226, 232, 240],
  green: [21, 128, 61],
  boxFill: [248, 250, 252],
} as const satisfies Record<string, Rgb>;

export const LAYOUT = {
  left: 18,
  right: 192,
  textX: 27,
  votesX: 148,
  statusX: 162,
  timeX: 181,
  textWidth: 117,
  pageBottom: 275,
  nextPageTop: 20,
  footerY: 287,
  lineHeightFactor: 1.15,
} as const;

export interface ReportOptions {
  /** IANA zone for dates and times; the computer's zone when absent. */
  timeZone?: string;
  /** Where embedded fonts come from; the UI build's report-fonts/ by default. */
  fontSource?: FontSource;
  /** The class's polls, oldest first, for the section after the questions. */
  polls?: readonly Poll[];
  /** The teacher's language; English when absent. */
  locale?: AnyLocale;
}

const BODY_SIZE = 10.5;
const LINE_GAP = 5;
const ROW_PADDING = 4.5;

function colour(doc: JsPdf, kind: 'text' | 'draw' | 'fill', rgb: Rgb) {
  if (kind === 'text') doc.setTextColor(rgb[0], rgb[1], rgb[2]);
  else if (kind === 'draw') doc.setDrawColor(rgb[0], rgb[1], rgb[2]);
  else doc.setFillColor(rgb[0], rgb[1], rgb[2]);
}

function font(doc: JsPdf, family: 'helvetica' | 'times', style: 'normal' | 'bold' | 'italic', size: number, rgb: Rgb) {
  doc.setFont(family, style);
  doc.setFontSize(size);
  colour(doc, 'text', rgb);
}

function rule(doc: JsPdf, y: number) {
  colour(doc, 'draw', COLOURS.rule);
  doc.line(LAYOUT.left, y, LAYOUT.right, y);
}

/**
 * Writes one of the report's own words in the font already set: the standard font as before
 * when it has every character, else the embedded fonts at the same size and colour.
 */
function word(
  doc: JsPdf,
  writer: ScriptWriter | null,
  text: string,
  x: number,
  y: number,
  rgb: Rgb,
  align: 'left' | 'right' = 'left',
) {
  if (!writer || allStandard(text)) {
    colour(doc, 'text', rgb);
    doc.text(text, x, y, align === 'right' ? { align } : undefined);
    return;
  }
  const size = doc.getFontSize();
  const context = writer.context(text);
  let width = 0;
  if (align === 'right') for (const ch of text) width += writer.charWidth(ch, context, size);
  writer.drawLine(text, context, x - width, y, { size, rgb });
}

/** Writes the table header at y and returns the y below it. */
function tableHeader(doc: JsPdf, writer: ScriptWriter | null, { t }: ReportLanguage, y: number): number {
  y += 4;
  font(doc, 'helvetica', 'bold', 8.5, COLOURS.muted);
  doc.text('#', LAYOUT.left, y);
  word(doc, writer, t.t('report.column.question'), LAYOUT.textX, y, COLOURS.muted);
  word(doc, writer, t.t('report.column.votes'), LAYOUT.votesX, y, COLOURS.muted);
  word(doc, writer, t.t('report.column.status'), LAYOUT.statusX, y, COLOURS.muted);
  word(doc, writer, t.t('report.column.time'), LAYOUT.timeX, y, COLOURS.muted);
  y += 2.5;
  rule(doc, y);
  return y;
}

/**
 * Writes one text: with the standard font as before when it has every
 * character, else through the writer of embedded fonts.
 */
function writeText(
  doc: JsPdf,
  writer: ScriptWriter | null,
  lines: string[],
  context: TextContext | null,
  x: number,
  y: number,
  rgb: Rgb,
  /** Right-to-left text ends at x + width; without one every text starts at x. */
  width?: number,
) {
  if (!writer || !context || (lines.every(allStandard) && !context.latin)) {
    colour(doc, 'text', rgb);
    doc.text(
      lines.length === 1 ? lines[0] : lines,
      x,
      y,
      lines.length === 1 ? undefined : { lineHeightFactor: LAYOUT.lineHeightFactor },
    );
    return;
  }
  const gap = (BODY_SIZE * LAYOUT.lineHeightFactor) / doc.internal.scaleFactor;
  lines.forEach((line, i) => writer.drawLine(line, context, x, y + i * gap, { size: BODY_SIZE, rgb, width }));
}

interface RowLine {
  line: string;
  context: TextContext | null;
  rgb: Rgb;
}

/** The reply as the report prints it under its question. */
export function replyLine(reply: string, { t }: ReportLanguage = englishReport()): string {
  return cleanText(`${t.t('report.reply')} ${reply}`);
}

/** A row's lines from `base` down; runs that share a script and a colour are written together. */
function writeRowLines(doc: JsPdf, writer: ScriptWriter | null, lines: RowLine[], base: number, gap: number) {
  if (lines.length === 0) return writeText(doc, writer, [''], null, LAYOUT.textX, base, COLOURS.ink);
  let start = 0;
  for (let i = 1; i <= lines.length; i++) {
    if (i < lines.length && lines[i].context === lines[start].context && lines[i].rgb === lines[start].rgb) continue;
    const run = lines.slice(start, i);
    const { context, rgb } = run[0];
    writeText(
      doc,
      writer,
      run.map((l) => l.line),
      context,
      LAYOUT.textX,
      base + start * gap,
      rgb,
      LAYOUT.textWidth,
    );
    start = i;
  }
}

/** Draws the whole report into a fresh A4 portrait document (mm). */
export function drawReport(
  doc: JsPdf,
  session: ClassSession,
  questions: readonly Question[],
  options: ReportOptions = {},
  writer: ScriptWriter | null = null,
  lang: ReportLanguage = englishReport(),
): void {
  const { timeZone } = options;
  const { t, format } = lang;
  const summary = summarize(questions);
  doc.setLineWidth(0.2);

  colour(doc, 'fill', COLOURS.brand);
  doc.rect(0, 0, 210, 6, 'F');

  font(doc, 'helvetica', 'bold', 11, COLOURS.brand);
  doc.text('Quillora', 18, 20);
  font(doc, 'times', 'bold', 26, COLOURS.ink);
  word(doc, writer, t.t('report.title'), 18, 33, COLOURS.ink);
  font(doc, 'helvetica', 'normal', 10.5, COLOURS.muted);
  word(doc, writer, cleanText(metaLine(session, timeZone, lang)), 18, 41, COLOURS.muted);
  if (session.title) {
    const title = cleanText(session.title).replace(/\n/g, ' ');
    writeText(doc, writer, [title], writer?.context(title) ?? null, 18, 47, COLOURS.muted);
  }

  const top = session.title ? 54 : 50;
  summaryBoxesIn(summary, lang).forEach((box, n) => {
    const x = LAYOUT.left + 44.5 * n;
    colour(doc, 'fill', COLOURS.boxFill);
    colour(doc, 'draw', COLOURS.rule);
    doc.roundedRect(x, top, 40.5, 20, 2.5, 2.5, 'FD');
    font(doc, 'helvetica', 'bold', 17, COLOURS.ink);
    word(doc, writer, box.value, x + 5, top + 10, COLOURS.ink);
    font(doc, 'helvetica', 'normal', 9, COLOURS.muted);
    word(doc, writer, box.label, x + 5, top + 16, COLOURS.muted);
  });

  // Question text is measured character by character from a cache: asking
  // jsPDF for every candidate line made large reports slow.
  doc.setFont('helvetica', 'normal');
  doc.setFontSize(BODY_SIZE);
  const charWidths = new Map<string, number>();
  const measureStandard = (text: string) => {
    let width = 0;
    for (const ch of text) {
      let w = charWidths.get(ch);
      if (w === undefined) {
        w = doc.getTextWidth(ch);
        charWidths.set(ch, w);
      }
      width += w;
    }
    return width;
  };
  const measureIn = (context: TextContext) => (text: string) => {
    let width = 0;
    for (const ch of text) width += writer!.charWidth(ch, context, BODY_SIZE);
    return width;
  };

  let y = top + 30;
  font(doc, 'helvetica', 'bold', 12, COLOURS.ink);
  word(doc, writer, t.t('report.heading'), LAYOUT.left, y, COLOURS.ink);
  y += 3;
  y = tableHeader(doc, writer, lang, y);

  if (summary.listed.length === 0) {
    y += 10;
    font(doc, 'helvetica', 'italic', BODY_SIZE, COLOURS.muted);
    word(doc, writer, t.t('report.empty'), LAYOUT.left, y, COLOURS.muted);
  }

  const newPage = () => {
    doc.addPage();
    doc.setLineWidth(0.2);
    return tableHeader(doc, writer, lang, LAYOUT.nextPageTop);
  };
  const firstRowTop = LAYOUT.nextPageTop + 6.5; // where the header of a fresh page ends
  const linesThatFit = (from: number) => Math.floor((LAYOUT.pageBottom - from - ROW_PADDING) / LINE_GAP);

  const gapMm = (BODY_SIZE * LAYOUT.lineHeightFactor) / doc.internal.scaleFactor;
  const wrapped = (text: string, rgb: Rgb): RowLine[] => {
    const context = writer && !allStandard(text) ? writer.context(text) : null;
    doc.setFont('helvetica', 'normal');
    doc.setFontSize(BODY_SIZE);
    return wrapText(text, LAYOUT.textWidth, context ? measureIn(context) : measureStandard).map((line) => ({
      line,
      context,
      rgb,
    }));
  };

  summary.listed.forEach((question, index) => {
    // The teacher's reply follows the question's own lines in the same row, in the muted colour.
    const reply = question.reply ? replyLine(question.reply, lang) : null;
    const lines = [...wrapped(cleanText(question.body), COLOURS.ink), ...(reply ? wrapped(reply, COLOURS.muted) : [])];
    const height = LINE_GAP * Math.max(1, lines.length) + ROW_PADDING;
    if (y + height > LAYOUT.pageBottom) {
      // A row that fits on a fresh page moves there whole; a taller one
      // starts here and continues under the header of the following pages.
      if (firstRowTop + height <= LAYOUT.pageBottom || linesThatFit(y) < 1) y = newPage();
    }
    let from = 0;
    while (from < lines.length || from === 0) {
      const part = lines.slice(from, from + Math.max(1, linesThatFit(y)));
      const base = y + 6;
      if (from === 0) {
        font(doc, 'helvetica', 'normal', BODY_SIZE, COLOURS.muted);
        word(doc, writer, format.count(index + 1), LAYOUT.left, base, COLOURS.muted);
      }
      font(doc, 'helvetica', 'normal', BODY_SIZE, COLOURS.ink);
      writeRowLines(doc, writer, part, base, gapMm);
      if (from === 0) {
        font(doc, 'helvetica', 'bold', BODY_SIZE, COLOURS.ink);
        word(doc, writer, format.count(question.votes_count), LAYOUT.votesX, base, COLOURS.ink);
        const answered = question.status === 'answered';
        const statusColour = answered ? COLOURS.green : COLOURS.brand;
        font(doc, 'helvetica', 'normal', BODY_SIZE, statusColour);
        word(doc, writer, statusLabelIn(question, lang), LAYOUT.statusX, base, statusColour);
        word(doc, writer, format.clock(question.created_at, timeZone), LAYOUT.timeX, base, COLOURS.muted);
      }
      from += Math.max(1, part.length);
      if (from < lines.length) {
        y = newPage();
      } else {
        y += LINE_GAP * Math.max(1, part.length) + ROW_PADDING;
        rule(doc, y);
        break;
      }
    }
  });

  const note = hiddenNoteIn(lang, summary.hidden, summary.pending);
  if (note) {
    y += 8;
    font(doc, 'helvetica', 'italic', 9.5, COLOURS.muted);
    word(doc, writer, note, LAYOUT.left, y, COLOURS.muted);
  }

  y = drawPolls(doc, writer, lang, options.polls ?? [], y, measureStandard, measureIn);

  const pages = doc.getNumberOfPages();
  for (let page = 1; page <= pages; page++) {
    doc.setPage(page);
    font(doc, 'helvetica', 'normal', 8.5, COLOURS.muted);
    word(doc, writer, t.t('report.footer'), LAYOUT.left, LAYOUT.footerY, COLOURS.muted);
    const numbers = { page: format.count(page), pages: format.count(pages) };
    word(doc, writer, t.t('report.page', numbers), LAYOUT.right, LAYOUT.footerY, COLOURS.muted, 'right');
  }
}

/** The "Polls" section: each poll's kind, question, results and notes, breaking pages between lines. */
function drawPolls(
  doc: JsPdf,
  writer: ScriptWriter | null,
  lang: ReportLanguage,
  polls: readonly Poll[],
  start: number,
  measureStandard: (text: string) => number,
  measureIn: (context: TextContext) => (text: string) => number,
): number {
  if (polls.length === 0) return start;
  let y = start;
  const room = (height: number) => {
    if (y + height <= LAYOUT.pageBottom) return;
    doc.addPage();
    doc.setLineWidth(0.2);
    y = LAYOUT.nextPageTop;
  };
  const lines = (text: string, width: number) => {
    const clean = cleanText(text);
    const context = writer && !allStandard(clean) ? writer.context(clean) : null;
    doc.setFont('helvetica', 'normal');
    doc.setFontSize(BODY_SIZE);
    return { context, lines: wrapText(clean, width, context ? measureIn(context) : measureStandard) };
  };
  room(20);
  y += 14;
  font(doc, 'helvetica', 'bold', 12, COLOURS.ink);
  word(doc, writer, lang.t.t('report.polls'), LAYOUT.left, y, COLOURS.ink);
  polls.forEach((poll, index) => {
    const report = pollReport(poll, lang);
    const question = lines(report.question, LAYOUT.textWidth + 40);
    room(14 + LINE_GAP * question.lines.length);
    y += 9;
    font(doc, 'helvetica', 'normal', 9, COLOURS.muted);
    word(doc, writer, `${lang.format.count(index + 1)}.  ${report.kindLine}`, LAYOUT.left, y, COLOURS.muted);
    for (const line of question.lines) {
      y += LINE_GAP;
      font(doc, 'helvetica', 'bold', BODY_SIZE, COLOURS.ink);
      writeText(doc, writer, [line], question.context, LAYOUT.textX, y, COLOURS.ink, LAYOUT.textWidth + 40);
    }
    for (const row of report.rows) {
      const label = lines(row.label, LAYOUT.textWidth);
      room(LINE_GAP * label.lines.length + 1);
      y += LINE_GAP;
      font(doc, 'helvetica', 'normal', BODY_SIZE, COLOURS.ink);
      writeText(doc, writer, label.lines, label.context, LAYOUT.textX, y, COLOURS.ink, LAYOUT.textWidth);
      font(doc, 'helvetica', 'bold', BODY_SIZE, COLOURS.ink);
      word(doc, writer, lang.format.count(row.count), LAYOUT.votesX, y, COLOURS.ink);
      font(doc, 'helvetica', 'normal', BODY_SIZE, COLOURS.muted);
      if (row.share) word(doc, writer, row.share, LAYOUT.statusX, y, COLOURS.muted);
      if (row.correct) {
        font(doc, 'helvetica', 'bold', BODY_SIZE, COLOURS.green);
        word(doc, writer, lang.t.t('report.poll.correct'), LAYOUT.timeX, y, COLOURS.green);
      }
      y += LINE_GAP * (label.lines.length - 1);
    }
    for (const note of report.notes) {
      room(LINE_GAP + 1);
      y += LINE_GAP;
      const clean = cleanText(note);
      font(doc, 'helvetica', 'italic', 9.5, COLOURS.muted);
      writeText(doc, writer, [clean], writer?.context(clean) ?? null, LAYOUT.textX, y, COLOURS.muted);
    }
  });
  return y;
}

export type JsPdfConstructor = new (options: {
  orientation: 'portrait';
  unit: 'mm';
  format: 'a4';
  compress?: boolean;
}) => JsPdf;

/** jsPDF is loaded only when a report is made, so it stays out of the start-up bundle. */
export async function loadJsPdf(): Promise<JsPdfConstructor> {
  const module = await import('jspdf');
  return module.jsPDF as unknown as JsPdfConstructor;
}

export function newReportDocument(JsPDF: JsPdfConstructor, compress = true): JsPdf {
  return new JsPDF({ orientation: 'portrait', unit: 'mm', format: 'a4', compress });
}

/** The report as PDF bytes. */
export async function buildReportPdf(
  session: ClassSession,
  questions: readonly Question[],
  options: ReportOptions & { compress?: boolean } = {},
): Promise<Uint8Array> {
  const doc = newReportDocument(await loadJsPdf(), options.compress ?? true);
  const lang = await reportLanguage(options.locale ?? 'en');
  const pollTexts = (options.polls ?? []).flatMap((poll) => {
    const report = pollReport(poll, lang);
    return [report.question, report.kindLine, ...report.rows.map((r) => r.label), ...report.notes];
  });
  const listed = summarize(questions).listed;
  const texts = [
    cleanText(session.title ?? ''),
    ...listed.map((q) => cleanText(q.body)),
    ...listed.flatMap((q) => (q.reply ? [replyLine(q.reply, lang)] : [])),
    ...pollTexts.map(cleanText),
    ...ownWords(session, lang, options.timeZone),
  ];
  let writer: ScriptWriter | null = null;
  if (!texts.every(allStandard)) {
    // fonts and shaping are loaded only for a report whose text needs them
    const { prepareWriter } = await import('./fonts/writer');
    writer = await prepareWriter(doc, texts, options.fontSource);
  }
  drawReport(doc, session, questions, options, writer, lang);
  return new Uint8Array(doc.output('arraybuffer'));
}

/** The report's own words and digits in its language, so that the fonts they need are loaded too. */
function ownWords(session: ClassSession, { t, format }: ReportLanguage, timeZone?: string): string[] {
  const keys = [
    'title',
    'heading',
    'empty',
    'footer',
    'reply',
    'polls',
    'column.question',
    'column.votes',
    'column.status',
    'column.time',
    'status.answered',
    'status.open',
    'summary.answered',
    'summary.open',
    'poll.correct',
  ];
  return [
    ...keys.map((key) => t.t(`report.${key}`)),
    ...[1, 2].flatMap((count) => [
      t.t('report.summary.listed', { count }),
      t.t('report.summary.votes', { count }),
      t.t('report.hiddenNote', { count, n: format.count(count) }),
      t.t('report.heldNote', { count, n: format.count(count) }),
    ]),
    t.t('report.page', { page: format.count(1234567890), pages: format.percent(50) }),
    metaLine(session, timeZone, { t, format }),
  ].map(cleanText);
}

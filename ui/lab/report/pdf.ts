// The class report as an A4 PDF. Units are millimetres from the top left;
// y values are text baselines.
import type { jsPDF as JsPdf } from 'jspdf';
import type { ClassSession, Question } from '../types';
import { cleanText, clockTime as clock, hiddenNote, metaLine, summarize, summaryBoxes, wrapText } from './text';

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

export const FOOTER_TEXT = 'Anonymous questions from Quillora Prototypes. Students are not identified.';

export interface ReportOptions {
  /** IANA zone for dates and times; the computer's zone when absent. */
  timeZone?: string;
}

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

/** Writes the table header at y and returns the y below it. */
function tableHeader(doc: JsPdf, y: number): number {
  y += 4;
  font(doc, 'helvetica', 'bold', 8.5, COLOURS.muted);
  doc.text('#', LAYOUT.left, y);
  doc.text('QUESTION', LAYOUT.textX, y);
  doc.text('VOTES', LAYOUT.votesX, y);
  doc.text('STATUS', LAYOUT.statusX, y);
  doc.text('TIME', LAYOUT.timeX, y);
  y += 2.5;
  rule(doc, y);
  return y;
}

/** Draws the whole report into a fresh A4 portrait document (mm). */
export function drawReport(doc: JsPdf, session: ClassSession, questions: readonly Question[], options: ReportOptions = {}): void {
  const { timeZone } = options;
  const summary = summarize(questions);
  doc.setLineWidth(0.2);

  colour(doc, 'fill', COLOURS.brand);
  doc.rect(0, 0, 210, 6, 'F');

  font(doc, 'helvetica', 'bold', 11, COLOURS.brand);
  doc.text('Quillora', 18, 20);
  font(doc, 'times', 'bold', 26, COLOURS.ink);
  doc.text('Class report', 18, 33);
  font(doc, 'helvetica', 'normal', 10.5, COLOURS.muted);
  doc.text(cleanText(metaLine(session, timeZone)), 18, 41);
  if (session.title) doc.text(cleanText(session.title), 18, 47);

  const top = session.title ? 54 : 50;
  summaryBoxes(summary).forEach((box, n) => {
    const x = LAYOUT.left + 44.5 * n;
    colour(doc, 'fill', COLOURS.boxFill);
    colour(doc, 'draw', COLOURS.rule);
    doc.roundedRect(x, top, 40.5, 20, 2.5, 2.5, 'FD');
    font(doc, 'helvetica', 'bold', 17, COLOURS.ink);
    doc.text(box.value, x + 5, top + 10);
    font(doc, 'helvetica', 'normal', 9, COLOURS.muted);
    doc.text(box.label, x + 5, top + 16);
  });

  // Question text is measured character by character from a cache: asking
  // jsPDF for every candidate line made large reports slow.
  doc.setFont('helvetica', 'normal');
  doc.setFontSize(10.5);
  const charWidths = new Map<string, number>();
  const measure = (text: string) => {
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

  let y = top + 30;
  font(doc, 'helvetica', 'bold', 12, COLOURS.ink);
  doc.text('Questions, most voted first', LAYOUT.left, y);
  y += 3;
  y = tableHeader(doc, y);

  if (summary.listed.length === 0) {
    y += 10;
    font(doc, 'helvetica', 'italic', 10.5, COLOURS.muted);
    doc.text('No questions in this class.', LAYOUT.left, y);
  }

  summary.listed.forEach((question, index) => {
    doc.setFont('helvetica', 'normal');
    doc.setFontSize(10.5);
    const lines = wrapText(cleanText(question.body), LAYOUT.textWidth, measure);
    const height = 5 * Math.max(1, lines.length) + 4.5;
    if (y + height > LAYOUT.pageBottom) {
      doc.addPage();
      doc.setLineWidth(0.2);
      y = tableHeader(doc, LAYOUT.nextPageTop);
    }
    const base = y + 6;
    font(doc, 'helvetica', 'normal', 10.5, COLOURS.muted);
    doc.text(String(index + 1), LAYOUT.left, base);
    colour(doc, 'text', COLOURS.ink);
    doc.text(lines, LAYOUT.textX, base, { lineHeightFactor: LAYOUT.lineHeightFactor });
    font(doc, 'helvetica', 'bold', 10.5, COLOURS.ink);
    doc.text(String(question.votes_count), LAYOUT.votesX, base);
    const answered = question.status === 'answered';
    font(doc, 'helvetica', 'normal', 10.5, answered ? COLOURS.green : COLOURS.brand);
    doc.text(answered ? 'Answered' : 'Open', LAYOUT.statusX, base);
    colour(doc, 'text', COLOURS.muted);
    doc.text(clock(question.created_at, timeZone), LAYOUT.timeX, base);
    y += height;
    rule(doc, y);
  });

  const note = hiddenNote(summary.hidden);
  if (note) {
    y += 8;
    font(doc, 'helvetica', 'italic', 9.5, COLOURS.muted);
    doc.text(note, LAYOUT.left, y);
  }

  const pages = doc.getNumberOfPages();
  for (let page = 1; page <= pages; page++) {
    doc.setPage(page);
    font(doc, 'helvetica', 'normal', 8.5, COLOURS.muted);
    doc.text(FOOTER_TEXT, LAYOUT.left, LAYOUT.footerY);
    doc.text(`Page ${page} of ${pages}`, LAYOUT.right, LAYOUT.footerY, { align: 'right' });
  }
}


export type JsPdfConstructor = new (options: { orientation: 'portrait'; unit: 'mm'; format: 'a4'; compress?: boolean }) => JsPdf;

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
  drawReport(doc, session, questions, options);
  return new Uint8Array(doc.output('arraybuffer'));
}

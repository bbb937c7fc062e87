// The pure rules of the class report: which questions are listed, the text
// clean-up for the PDF's standard fonts, wrapping, labels, dates and the file name.
import { formatClassCode } from '../../kit/formatters';
import type { ClassSession, Question } from '../types';

/**
 * Prepares text for the PDF: Unicode NFC, line breaks as line feeds, tabs as
 * spaces and other control characters dropped. Every other character is kept:
 * the writer draws what the standard font lacks with embedded fonts, so the
 * PDF reads as the e-mailed report does.
 */
export function cleanText(text: string): string {
  return (
    text
      .normalize('NFC')
      .replace(/\r\n?/g, '\n')
      .replace(/\t/g, ' ')
      // Control characters are exactly what this strips.
      // eslint-disable-next-line no-control-regex
      .replace(/[\u0000-\u0009\u000B-\u001F\u007F-\u009F]/g, '')
      .replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '')
  );
}

const graphemes = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

/**
 * Greedy wrapping: line feeds start new lines, words fill each line, and a
 * word wider than the width is broken inside. Always at least one line.
 */
export function wrapText(text: string, width: number, measure: (s: string) => number): string[] {
  const lines: string[] = [];
  for (const paragraph of text.split('\n')) {
    let line = '';
    for (const word of paragraph.split(' ')) {
      if (word === '') continue;
      const candidate = line ? `${line} ${word}` : word;
      if (measure(candidate) <= width) {
        line = candidate;
        continue;
      }
      if (line) lines.push(line);
      line = '';
      if (measure(word) <= width) {
        line = word;
        continue;
      }
      // broken between user-perceived characters, never inside one
      for (const { segment: ch } of graphemes.segment(word)) {
        if (line && measure(line + ch) > width) {
          lines.push(line);
          line = '';
        }
        line += ch;
      }
    }
    lines.push(line);
  }
  return lines.length > 0 ? lines : [''];
}

export interface ReportSummary {
  listed: Question[];
  hidden: number;
  answered: number;
  open: number;
  votes: number;
}

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** Listed questions: not hidden, most votes first, then earlier asked first. */
export function summarize(questions: readonly Question[]): ReportSummary {
  const listed = questions
    .filter((q) => q.status !== 'hidden')
    .sort((a, b) => b.votes_count - a.votes_count || byText(a.created_at, b.created_at));
  const answered = listed.filter((q) => q.status === 'answered').length;
  return {
    listed,
    hidden: questions.length - listed.length,
    answered,
    open: listed.length - answered,
    votes: listed.reduce((sum, q) => sum + (Number(q.votes_count) || 0), 0),
  };
}

export function summaryBoxes(summary: ReportSummary): Array<{ value: string; label: string }> {
  const n = summary.listed.length;
  return [
    { value: String(n), label: n === 1 ? 'question' : 'questions' },
    { value: String(summary.answered), label: 'answered' },
    { value: String(summary.open), label: 'still open' },
    { value: String(summary.votes), label: summary.votes === 1 ? 'vote' : 'votes' },
  ];
}

export function hiddenNote(hidden: number): string | null {
  if (hidden <= 0) return null;
  const one = hidden === 1;
  return `${hidden} ${one ? 'question was' : 'questions were'} hidden by the teacher and ${one ? 'is' : 'are'} not listed.`;
}

// building a formatter is far slower than using one, and a report formats hundreds of times
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(options: Intl.DateTimeFormatOptions, timeZone?: string): Intl.DateTimeFormat {
  const key = `${timeZone ?? ''}|${JSON.stringify(options)}`;
  let found = formatters.get(key);
  if (!found) {
    found = new Intl.DateTimeFormat('en-GB', { ...options, timeZone });
    formatters.set(key, found);
  }
  return found;
}

function parts(iso: string, options: Intl.DateTimeFormatOptions, timeZone?: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const part of formatter(options, timeZone).formatToParts(new Date(iso))) {
    out[part.type] = part.value;
  }
  return out;
}

/** As in "Monday, 3 March 2025", in the given or the computer's time zone. */
export function longDate(iso: string, timeZone?: string): string {
  const p = parts(iso, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }, timeZone);
  return `${p.weekday}, ${p.day} ${p.month} ${p.year}`;
}

/** 24-hour "HH:MM". */
export function clockTime(iso: string, timeZone?: string): string {
  const p = parts(iso, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }, timeZone);
  return `${p.hour}:${p.minute}`;
}

export function metaLine(session: ClassSession, timeZone?: string): string {
  const end = session.closed_at ? ` - ${clockTime(session.closed_at, timeZone)}` : '';
  return `${longDate(session.created_at, timeZone)}, ${clockTime(session.created_at, timeZone)}${end}   |   Code ${formatClassCode(session.code)}`;
}

/** "Quillora report 2025-03-03 09.05 ABC-DEF", without extension. */
export function reportFileName(session: ClassSession, timeZone?: string): string {
  const p = parts(
    session.created_at,
    { year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' },
    timeZone,
  );
  return `Quillora report ${p.year}-${p.month}-${p.day} ${p.hour}.${p.minute} ${formatClassCode(session.code)}`;
}

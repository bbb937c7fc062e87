// The PDF's own text rules: clean-up for its fonts, wrapping, dates and the
// file name. Which questions are listed, the counts and the notes are the
// report's shared rules in @quillora/model/report.
import { dateParts } from '@quillora/model/time';
import { englishReport, type ReportLanguage } from '@quillora/model/i18n/reportCatalogues';
import { ENGLISH_FORMAT } from '@quillora/model/reportFormat';
import type { ClassSession } from '@quillora/model/types';
import { formatClassCode } from '../../kit/formatters';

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

/** As in "Monday, 3 March 2025", in the given or the computer's time zone. */
export const longDate = ENGLISH_FORMAT.longDate;

/** The date, the times and the code under the report's title, in `lang`. */
export function metaLine(
  session: ClassSession,
  timeZone?: string,
  { t, format }: ReportLanguage = englishReport(),
): string {
  const start = format.clock(session.created_at, timeZone);
  const time = session.closed_at
    ? t.t('report.timeRange', { start, end: format.clock(session.closed_at, timeZone) })
    : start;
  return t.t('report.meta', {
    date: format.longDate(session.created_at, timeZone),
    time,
    code: formatClassCode(session.code),
  });
}

function classFileName(kind: string, session: Pick<ClassSession, 'created_at' | 'code'>, timeZone?: string): string {
  const p = dateParts(
    session.created_at,
    { year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' },
    timeZone,
  );
  return `Quillora ${kind} ${p.year}-${p.month}-${p.day} ${p.hour}.${p.minute} ${formatClassCode(session.code)}`;
}

/** "Quillora report 2025-03-03 09.05 ABC-DEF", without extension. */
export function reportFileName(session: ClassSession, timeZone?: string): string {
  return classFileName('report', session, timeZone);
}

/** "Quillora spreadsheet 2025-03-03 09.05 ABC-DEF", without extension: the report's rule. */
export function spreadsheetFileName(session: Pick<ClassSession, 'created_at' | 'code'>, timeZone?: string): string {
  return classFileName('spreadsheet', session, timeZone);
}

// The class spreadsheet: one CSV file per class that every app writes the same
// way. Layout, top to bottom: the questions table (a header row, then one row
// per question in the order they were asked), one empty row, then the polls
// table (a header row, then one row per answer of each poll, polls in the order
// they were run). Every row has the same number of fields, as RFC 4180 asks.
//
// Text cells are guarded against formula injection by the common rule: a cell
// that begins with "=", "+", "-", "@", a tab or a carriage return gets a
// leading apostrophe, so no spreadsheet program evaluates it. Numbers stay
// numbers. The file starts with a UTF-8 byte-order mark, without which several
// spreadsheet programs read UTF-8 as a legacy code page.
import Papa from 'papaparse';
import { REACTIONS } from './reactions';
import { pollKind, resultRows } from './pollKinds';
import type { Poll, Question, QuestionStatus } from './types';
import { englishReportTranslator } from './i18n/reportCatalogues';
import type { Translator } from './i18n/translator';

export const CSV_BOM = '\uFEFF';

export interface ExportQuestion extends Question {
  reactions?: Partial<Record<string, number>>;
}

export interface ClassExport {
  session: { id: string; code: string; title: string | null; created_at: string; closed_at: string | null };
  questions: ExportQuestion[];
  /** Every poll in full, as the report reads them. */
  polls: Poll[];
}

export interface CsvOptions {
  /** Hidden and pending questions are left out unless this is set. */
  includeHeld?: boolean;
  /** The teacher's IANA time zone; the computer's own when absent. */
  timeZone?: string;
  /** The report's texts in the teacher's language, for the column names; English when absent. */
  t?: Translator;
}

/** The questions table's column names in the translator's language. */
export function questionHeader(t: Translator = englishReportTranslator()): string[] {
  return [
    t.t('sheet.question'),
    t.t('sheet.status'),
    t.t('sheet.votes'),
    ...REACTIONS.map((r) => t.t('sheet.reaction', { reaction: t.t(`reaction.${r.key}`) })),
    t.t('sheet.askedAt'),
    t.t('sheet.answeredAt'),
    t.t('sheet.reply'),
  ];
}

/** The polls table's column names in the translator's language. */
export function pollHeader(t: Translator = englishReportTranslator()): string[] {
  return ['poll', 'kind', 'option', 'count', 'percentage', 'correct'].map((key) => t.t(`sheet.${key}`));
}

export const QUESTION_HEADER = questionHeader();
export const POLL_HEADER = pollHeader();

const STATUS_TEXT: Record<QuestionStatus, string> = {
  active: 'Open',
  answered: 'Answered',
  hidden: 'Hidden',
  pending: 'Pending',
};

type Cell = string | number;

/** A text cell no spreadsheet program will evaluate. */
export function guardCell(text: string): string {
  return /^[=+\-@\t\r]/.test(text) ? `'${text}` : text;
}

// Making a formatter costs far more than using one, and using one for every
// cell costs more than the rest of the file: the zone's offset is worked out
// once per quarter hour (every zone changes its offset on a quarter hour) and
// the local time from it by arithmetic.
const zoneFormats = new Map<string, Intl.DateTimeFormat>();
const zoneOffsets = new Map<string, number>();
const QUARTER_HOUR = 15 * 60 * 1000;

function zoneFormat(timeZone: string | undefined): Intl.DateTimeFormat {
  const key = timeZone ?? '';
  let format = zoneFormats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat('en-GB', {
      timeZone,
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      second: '2-digit',
      hourCycle: 'h23',
    });
    zoneFormats.set(key, format);
  }
  return format;
}

/** Minutes east of UTC in `timeZone` at `ms`. */
function offsetAt(ms: number, timeZone: string | undefined): number {
  const start = Math.floor(ms / QUARTER_HOUR) * QUARTER_HOUR;
  const key = `${timeZone ?? ''}|${start}`;
  let offset = zoneOffsets.get(key);
  if (offset === undefined) {
    const p = Object.fromEntries(
      zoneFormat(timeZone)
        .formatToParts(new Date(start))
        .map((part) => [part.type, Number(part.value)]),
    );
    offset = Math.round((Date.UTC(p.year, p.month - 1, p.day, p.hour, p.minute, p.second) - start) / 60000);
    if (zoneOffsets.size > 10_000) zoneOffsets.clear();
    zoneOffsets.set(key, offset);
  }
  return offset;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** ISO 8601 local time in `timeZone` with its offset, e.g. "2026-12-14T16:05:07+01:00"; "" for no time. */
export function exportTime(iso: string | null | undefined, timeZone?: string): string {
  if (!iso) return '';
  const ms = new Date(iso).getTime();
  if (Number.isNaN(ms)) return '';
  const offset = offsetAt(ms, timeZone);
  const local = new Date(Math.floor(ms / 1000) * 1000 + offset * 60000);
  const abs = Math.abs(offset);
  return (
    `${local.getUTCFullYear()}-${pad2(local.getUTCMonth() + 1)}-${pad2(local.getUTCDate())}` +
    `T${pad2(local.getUTCHours())}:${pad2(local.getUTCMinutes())}:${pad2(local.getUTCSeconds())}` +
    `${offset < 0 ? '-' : '+'}${pad2(Math.floor(abs / 60))}:${pad2(abs % 60)}`
  );
}

function questionRow(q: ExportQuestion, timeZone?: string): Cell[] {
  const reactions = q.reactions ?? {};
  return [
    guardCell(q.body),
    STATUS_TEXT[q.status] ?? guardCell(String(q.status)),
    Number(q.votes_count) || 0,
    ...REACTIONS.map((r) => Number(reactions[r.key]) || 0),
    exportTime(q.created_at, timeZone),
    exportTime(q.answered_at, timeZone),
    guardCell(q.reply ?? ''),
  ];
}

/** One row per option, per scale value for a rating, per distinct answer as given for open text. */
function pollRows(poll: Poll): Cell[][] {
  const kind = pollKind(poll);
  const question = guardCell(String(poll.question ?? ''));
  if (kind === 'text') {
    const answers = [...(poll.answers ?? [])].sort((a, b) => b.count - a.count || a.text.localeCompare(b.text));
    return answers.map((a) => [question, kind, guardCell(a.text), a.count, '', '']);
  }
  return resultRows(poll).map((r) => [
    question,
    kind,
    guardCell(r.label),
    r.votes,
    r.percent,
    poll.quiz ? (r.correct ? 'Yes' : 'No') : '',
  ]);
}

/** The questions a spreadsheet lists: those the room saw, or every one with `includeHeld`. */
export function exportedQuestions(questions: readonly ExportQuestion[], includeHeld = false): ExportQuestion[] {
  const listed = includeHeld
    ? [...questions]
    : questions.filter((q) => q.status === 'active' || q.status === 'answered');
  return listed.sort((a, b) => (a.created_at < b.created_at ? -1 : a.created_at > b.created_at ? 1 : 0));
}

/** The cells of the file, row by row, before quoting. */
export function classCsvRows(data: ClassExport, options: CsvOptions = {}): Cell[][] {
  const width = Math.max(QUESTION_HEADER.length, POLL_HEADER.length);
  const fill = (row: Cell[]): Cell[] => [...row, ...Array<Cell>(width - row.length).fill('')];
  // column names are text cells like any other: a translation must not start a formula either
  const rows: Cell[][] = [questionHeader(options.t).map(guardCell)];
  for (const q of exportedQuestions(data.questions, options.includeHeld)) rows.push(questionRow(q, options.timeZone));
  rows.push([]);
  rows.push(pollHeader(options.t).map(guardCell));
  for (const poll of data.polls) rows.push(...pollRows(poll));
  return rows.map(fill);
}

/** The whole file as text, byte-order mark first, lines ended with CRLF. */
export function classCsv(data: ClassExport, options: CsvOptions = {}): string {
  // The writer quotes a cell that holds a separator, a quote or a line break (and one
  // with a space at either end) and doubles its quotes.
  return (
    CSV_BOM +
    Papa.unparse(classCsvRows(data, options), { newline: '\r\n', quotes: false, escapeFormulae: false }) +
    '\r\n'
  );
}

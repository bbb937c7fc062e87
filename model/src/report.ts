// The class report's rules, shared by the PDF the teacher saves and the e-mail
// the backend sends: which questions are listed and in what order, the counts
// and their plurals, the hidden-question note and the footer. They live as data
// in report.json, which the backend's build turns into a C++ header, so the two
// reports cannot drift apart.
import rules from './report.json';
import type { Question } from './types';
import type { ReportLanguage } from './i18n/reportCatalogues';

type Column = 'votes_count' | 'created_at' | 'id';
type Count = 'listed' | 'answered' | 'open' | 'votes';
type Word = keyof typeof rules.words;

const ORDER = rules.order as ReadonlyArray<{ column: Column; direction: 'asc' | 'desc' }>;
const SUMMARY = rules.summary as ReadonlyArray<{ count: Count; word?: Word; label?: string }>;

export const REPORT_HEADING = rules.heading;
export const REPORT_EMPTY = rules.empty;
export const REPORT_FOOTER = rules.footer;
/** What stands before the teacher's reply under its question. */
export const REPORT_REPLY_LABEL = rules.reply;

/** "question" or "questions": the singular only for exactly one. */
export function reportWord(count: number, word: Word): string {
  const forms = rules.words[word];
  return count === 1 ? forms.one : forms.many;
}

export function statusLabel(question: Pick<Question, 'status'>): string {
  return question.status === 'answered' ? rules.status.answered : rules.status.open;
}

function compareBy(a: Question, b: Question, column: Column): number {
  const x = a[column];
  const y = b[column];
  if (typeof x === 'number' && typeof y === 'number') return x - y;
  return x < y ? -1 : x > y ? 1 : 0;
}

/** The report's order of its listed questions. */
export function compareReportQuestions(a: Question, b: Question): number {
  for (const { column, direction } of ORDER) {
    const c = compareBy(a, b, column);
    if (c !== 0) return direction === 'desc' ? -c : c;
  }
  return 0;
}

export interface ReportSummary {
  listed: Question[];
  /** Hidden and pending questions: left out of the list and every count but the note. */
  hidden: number;
  /** Of those, the ones still waiting for review. */
  pending: number;
  answered: number;
  open: number;
  votes: number;
}

/** Listed are the questions the room saw (active, answered), in the report's order; the others count nowhere else. */
export function summarize(questions: readonly Question[]): ReportSummary {
  const listed = questions.filter((q) => q.status === 'active' || q.status === 'answered').sort(compareReportQuestions);
  const answered = listed.filter((q) => q.status === 'answered').length;
  return {
    listed,
    hidden: questions.length - listed.length,
    pending: questions.filter((q) => q.status === 'pending').length,
    answered,
    open: listed.length - answered,
    votes: listed.reduce((sum, q) => sum + (Number(q.votes_count) || 0), 0),
  };
}

export function summaryBoxes(summary: ReportSummary): Array<{ value: string; label: string }> {
  return SUMMARY.map(({ count, word, label }) => {
    const n = count === 'listed' ? summary.listed.length : summary[count];
    return { value: String(n), label: word ? reportWord(n, word) : (label ?? '') };
  });
}

/** The note under the list: `hidden` counts every question left out, `pending` those of them still waiting. */
export function hiddenNote(hidden: number, pending = 0): string | null {
  if (hidden <= 0) return null;
  const forms = pending > 0 ? rules.heldNote : rules.hiddenNote;
  return (hidden === 1 ? forms.one : forms.many).replace('{n}', String(hidden));
}

// The same texts in the teacher's language, for the PDF. English reads as the rules above
// (a test holds the English catalogue to them), so the e-mail and the PDF still agree.

/** The summary boxes in `lang`. */
export function summaryBoxesIn(
  summary: ReportSummary,
  { t, format }: ReportLanguage,
): Array<{ value: string; label: string }> {
  return SUMMARY.map(({ count }) => {
    const n = count === 'listed' ? summary.listed.length : summary[count];
    return { value: format.count(n), label: t.t(`report.summary.${count}`, { count: n }) };
  });
}

export function statusLabelIn(question: Pick<Question, 'status'>, { t }: ReportLanguage): string {
  return t.t(question.status === 'answered' ? 'report.status.answered' : 'report.status.open');
}

/** The note under the list in `lang`, as `hiddenNote`. */
export function hiddenNoteIn({ t, format }: ReportLanguage, hidden: number, pending = 0): string | null {
  if (hidden <= 0) return null;
  return t.t(pending > 0 ? 'report.heldNote' : 'report.hiddenNote', { count: hidden, n: format.count(hidden) });
}

// What the class report says about each poll: its kind, its results as lines
// of text, the rating mean, a quiz's score and the open-text ranked list.
import { cloudEntries, REPORT_RANKED } from './pollCloud';
import { pollPercent } from './percent';
import { pollKind, resultRows } from './pollKinds';
import type { Poll } from './types';

export const POLLS_HEADING = 'Polls';

const KIND_LABEL = {
  single: 'Single choice',
  multiple: 'Multiple choice',
  rating: 'Rating',
  text: 'Open text',
} as const;

export interface PollReportRow {
  label: string;
  count: number;
  /** "40%"; empty for ranked open-text entries. */
  share: string;
  correct: boolean;
}

export interface PollReport {
  /** "Multiple choice quiz · 12 answers" */
  kindLine: string;
  question: string;
  rows: PollReportRow[];
  /** "Mean 3.4 (1 = Easy, 5 = Hard)", "Quiz score: 75% right (9 of 12)", "No answers." */
  notes: string[];
}

const plural = (n: number, word: string) => `${n} ${n === 1 ? word : `${word}s`}`;

export function pollReport(poll: Poll): PollReport {
  const kind = pollKind(poll);
  const total = typeof poll.total === 'number' ? poll.total : 0;
  const kindLine = `${KIND_LABEL[kind]}${poll.quiz ? ' quiz' : ''} · ${plural(total, kind === 'single' ? 'vote' : 'answer')}`;
  const notes: string[] = [];
  let rows: PollReportRow[];
  if (kind === 'text') {
    rows = cloudEntries(poll.answers)
      .slice(0, REPORT_RANKED)
      .map((e) => ({ label: e.term, count: e.count, share: '', correct: false }));
    if (rows.length === 0) notes.push('No answers.');
  } else {
    rows = resultRows(poll).map((r) => ({
      label: r.label,
      count: r.votes,
      share: `${r.percent}%`,
      correct: r.correct,
    }));
  }
  if (kind === 'rating') {
    const mean = typeof poll.mean === 'number' ? `Mean ${poll.mean.toFixed(1)}` : 'No ratings.';
    const ends =
      poll.low_label || poll.high_label
        ? ` (1 = ${poll.low_label || '-'}, ${poll.rating_max ?? 5} = ${poll.high_label || '-'})`
        : '';
    notes.push(mean + ends);
  }
  if (poll.quiz && typeof poll.right === 'number') {
    notes.push(`Quiz score: ${pollPercent(poll.right, total)}% right (${poll.right} of ${total})`);
  }
  return { kindLine, question: poll.question, rows, notes };
}

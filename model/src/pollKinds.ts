// The rules every screen shares for reading a poll of any kind: its results
// as rows, whether they may be shown yet, and whether a student has answered.
import { pollPercent } from './percent';
import type { Poll, PollKind } from './types';

export const MAX_POLL_OPTIONS = 10;
export const POLL_OPTION_MAX_CHARS = 120;
export const TEXT_ANSWER_MAX_CHARS = 60;

export const pollKind = (poll: Pick<Poll, 'kind'> | null | undefined): PollKind => poll?.kind ?? 'single';

/** Whether the class may see the results: always, except a quiz before its reveal. */
export const resultsVisible = (poll: Pick<Poll, 'quiz' | 'revealed'>): boolean => !poll.quiz || poll.revealed === true;

export interface ResultRow {
  index: number;
  label: string;
  votes: number;
  percent: number;
  correct: boolean;
}

/**
 * One row per option (choice polls) or per scale value (rating), with its share
 * of the students who answered. For multiple choice the shares may add up to
 * more than 100.
 */
export function resultRows(poll: Poll): ResultRow[] {
  const kind = pollKind(poll);
  const labels =
    kind === 'rating'
      ? Array.from({ length: poll.rating_max ?? 5 }, (_, i) => String(i + 1))
      : kind === 'text'
        ? []
        : Array.isArray(poll.options)
          ? poll.options
          : [];
  const total = typeof poll.total === 'number' ? poll.total : 0;
  const counts = Array.isArray(poll.counts) ? poll.counts : [];
  const correct = new Set(Array.isArray(poll.correct) ? poll.correct : []);
  return labels.map((label, index) => {
    const votes = typeof counts[index] === 'number' ? counts[index] : 0;
    return { index, label, votes, percent: pollPercent(votes, total), correct: correct.has(index) };
  });
}

/** A rating's mean with one decimal, or null before anybody answered. */
export function ratingMean(poll: Pick<Poll, 'mean'>): string | null {
  return typeof poll.mean === 'number' && Number.isFinite(poll.mean) ? poll.mean.toFixed(1) : null;
}

/** Whether a student's answer record holds an answer of the poll's kind. */
export function hasAnswered(poll: Poll): boolean {
  switch (pollKind(poll)) {
    case 'multiple':
      return Array.isArray(poll.my_options) && poll.my_options.length > 0;
    case 'rating':
      return typeof poll.my_rating === 'number';
    case 'text':
      return typeof poll.my_text === 'string' && poll.my_text !== '';
    default:
      return typeof poll.my_option === 'number';
  }
}

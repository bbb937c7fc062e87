import type { Poll } from './types';

/** Share of the votes in whole percent, halves rounded up; 0 when nobody voted. */
export function pollPercent(count: number, total: number): number {
  if (!(total > 0) || !Number.isFinite(count)) return 0;
  if (Number.isInteger(count) && Number.isInteger(total)) {
    // integer form avoids 100 * 7 / 40 style float drift at exact halves
    return Math.floor((200 * count + total) / (2 * total));
  }
  return Math.floor((100 * count) / total + 0.5);
}

export interface PollRow {
  index: number;
  option: string;
  votes: number;
  percent: number;
}

/** One row per answer with its votes and share, reading missing numbers as 0. */
export function pollRows(
  poll: (Pick<Poll, 'options'> & Partial<Pick<Poll, 'counts' | 'total'>>) | null | undefined,
): PollRow[] {
  if (!poll || !Array.isArray(poll.options)) return [];
  const total = typeof poll.total === 'number' ? poll.total : 0;
  const counts = Array.isArray(poll.counts) ? poll.counts : [];
  return poll.options.map((option, index) => {
    const votes = typeof counts[index] === 'number' ? counts[index] : 0;
    return { index, option, votes, percent: pollPercent(votes, total) };
  });
}

/** The number of votes cast, 0 when missing. */
export const pollTotal = (poll: Partial<Pick<Poll, 'total'>> | null | undefined): number =>
  typeof poll?.total === 'number' ? poll.total : 0;

// Batched counts: one `counts_changed` message carries, per kind, the newest
// counts of every item that changed since the class's last batch. Each value
// is the whole count of its item, so a skipped or late batch loses nothing:
// the next one (or a reload) brings the item's counts again.
import { mergeQuestion, type QuestionMap } from './questions';
import type { Poll, ReactionCounts } from './types';

export interface ClassCounts {
  /** Question id to its votes_count. */
  votes: Record<string, number>;
  /** Question id to its reaction counts. */
  reactions: Record<string, ReactionCounts>;
  /** Poll id to its tallies (counts, total, and whatever else a poll kind counts). */
  poll: Record<string, Record<string, unknown>>;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function entries<T>(value: unknown, keep: (v: unknown) => v is T): Record<string, T> {
  const out: Record<string, T> = {};
  if (!isRecord(value)) return out;
  for (const [id, v] of Object.entries(value)) if (id !== '' && keep(v)) out[id] = v;
  return out;
}

const isCount = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;
const isReactionCounts = (v: unknown): v is ReactionCounts => isRecord(v) && Object.values(v).every(isCount);

/** The batch as received, with anything malformed left out. */
export function parseCounts(payload: unknown): ClassCounts {
  const p = isRecord(payload) ? payload : {};
  return {
    votes: entries(p.votes, isCount),
    reactions: entries(p.reactions, isReactionCounts),
    poll: entries(p.poll, isRecord),
  };
}

/** New vote counts merged into the questions held; unknown ids wait for their question's own message. */
export function questionsAfterCounts(map: QuestionMap, counts: ClassCounts): QuestionMap {
  let next = map;
  for (const [id, votes_count] of Object.entries(counts.votes)) {
    if (next.get(id)?.votes_count !== votes_count) next = mergeQuestion(next, { id, votes_count }, true);
  }
  return next;
}

export function reactionsAfterCounts(
  map: Record<string, ReactionCounts>,
  counts: ClassCounts,
): Record<string, ReactionCounts> {
  const changed = Object.keys(counts.reactions);
  return changed.length === 0 ? map : { ...map, ...counts.reactions };
}

/** The held poll with its new tallies; its text and status only change by the poll's own message. */
export function pollAfterCounts<P extends Poll>(held: P | null, counts: ClassCounts): P | null {
  if (!held) return held;
  const tallies = counts.poll[held.id];
  if (!tallies) return held;
  const { id: _id, status: _status, question: _question, options: _options, ...rest } = tallies;
  return { ...held, ...rest };
}

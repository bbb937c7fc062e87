// Every Snapshot that reaches the overlay is a fresh copy, so every record in it is
// new even when nothing changed. The view below hands out the previous records,
// lists and maps again wherever their content is the same, so the items and lists
// that did not change are skipped by reference instead of being compared field by
// field or rendered again.
import type { PresenterQuestion, Question, ReactionCounts } from '@quillora/model/types';
import { toPresenterQuestions } from '@quillora/model/questions';
import { answeredList, hiddenList, openList } from './rules';

export type ReactionMap = Readonly<Record<string, ReactionCounts | undefined>>;

export interface PresenterView {
  open: PresenterQuestion[];
  answered: PresenterQuestion[];
  hidden: PresenterQuestion[];
  openIds: string[];
  reactions: ReactionMap;
}

export const EMPTY_VIEW: PresenterView = { open: [], answered: [], hidden: [], openIds: [], reactions: {} };

export function sameQuestion(a: PresenterQuestion, b: PresenterQuestion): boolean {
  return (
    a.id === b.id &&
    a.text === b.text &&
    a.votes === b.votes &&
    a.createdAt === b.createdAt &&
    a.status === b.status &&
    a.answeredAt === b.answeredAt &&
    a.reply === b.reply
  );
}

/** Same entries in the same order. */
export function sameCounts(a: ReactionCounts | undefined, b: ReactionCounts | undefined): boolean {
  if (a === b) return true;
  const ka = Object.keys(a ?? {});
  const kb = Object.keys(b ?? {});
  return ka.length === kb.length && ka.every((k, i) => k === kb[i] && a![k] === b![k]);
}

const sameList = <T>(a: readonly T[], b: readonly T[]) => a.length === b.length && a.every((x, i) => x === b[i]);

/** The view of `questions` and `reactions`, reusing whatever of `previous` still holds. */
export function presenterView(
  questions: readonly Question[],
  reactions: ReactionMap,
  previous: PresenterView = EMPTY_VIEW,
): PresenterView {
  const known = new Map<string, PresenterQuestion>();
  for (const q of previous.open) known.set(q.id, q);
  for (const q of previous.answered) known.set(q.id, q);
  for (const q of previous.hidden) known.set(q.id, q);
  const records = toPresenterQuestions(questions).map((q) => {
    const before = known.get(q.id);
    return before && sameQuestion(before, q) ? before : q;
  });

  const freshOpen = openList(records);
  const open = sameList(freshOpen, previous.open) ? previous.open : freshOpen;
  const freshAnswered = answeredList(records);
  const answered = sameList(freshAnswered, previous.answered) ? previous.answered : freshAnswered;
  const freshHidden = hiddenList(records);
  const hidden = sameList(freshHidden, previous.hidden) ? previous.hidden : freshHidden;
  const openIds = open === previous.open ? previous.openIds : open.map((q) => q.id);

  const keys = Object.keys(reactions);
  let reused = keys.length === Object.keys(previous.reactions).length;
  const nextReactions: Record<string, ReactionCounts | undefined> = {};
  for (const key of keys) {
    const before = previous.reactions[key];
    const counts = before !== undefined && sameCounts(before, reactions[key]) ? before : reactions[key];
    if (counts !== before || !(key in previous.reactions)) reused = false;
    nextReactions[key] = counts;
  }
  return { open, answered, hidden, openIds, reactions: reused ? previous.reactions : nextReactions };
}

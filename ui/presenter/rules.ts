// Pure rules of the presenter layer, kept apart from the views so they can be
// checked case by case.
import type { Poll, PresenterQuestion, ReactionCounts, RemoteCommand } from '@quillora/model/types';
import { reactionEmoji } from '@quillora/model/reactions';
import { pollKind, resultRows } from '@quillora/model/pollKinds';
import { activeTranslator } from '@quillora/model/i18n/active';
import type { Translator } from '@quillora/model/i18n/translator';

/** The layer's zoom for a viewport of w × h CSS pixels. */
export function presenterScale(w: number, h: number): number {
  return Math.max(0.45, Math.min(0.8, (w - 40) / 1460, (h - 40) / 770));
}

/** Open questions, oldest first; a stable sort keeps the Snapshot's order for equal times. */
export function openList(questions: readonly PresenterQuestion[]): PresenterQuestion[] {
  return questions.filter((q) => q.status === 'open').sort((a, b) => a.createdAt - b.createdAt);
}

/** Answered questions, most recently answered first; no answer time sorts last. */
export function answeredList(questions: readonly PresenterQuestion[]): PresenterQuestion[] {
  return questions.filter((q) => q.status === 'answered').sort((a, b) => (b.answeredAt ?? 0) - (a.answeredAt ?? 0));
}

/** Hidden questions, oldest first, for "Show again". */
export function hiddenList(questions: readonly PresenterQuestion[]): PresenterQuestion[] {
  return questions.filter((q) => q.status === 'hidden').sort((a, b) => a.createdAt - b.createdAt);
}

/** The overlay's only word about questions waiting for review: a count, never their text. */
export function reviewCountText(count: number, t: Translator = activeTranslator()): string | null {
  return count > 0 ? t.t('overlay.toReview', { count }) : null;
}

export interface ReactionBadge {
  emojis: string;
  total: number;
  label: string;
}

/** What the reactions badge shows, or null when a question has no reactions. */
export function reactionBadge(
  counts: ReactionCounts | undefined,
  t: Translator = activeTranslator(),
): ReactionBadge | null {
  const entries = Object.entries(counts ?? {})
    .map(([key, count]) => [key, typeof count === 'number' ? count : 0] as const)
    .filter(([, count]) => count > 0)
    .sort((a, b) => b[1] - a[1]);
  if (entries.length === 0) return null;
  // A key outside the catalogue has no emoji; its name stands in for it.
  const show = (key: string) => reactionEmoji(key) || key;
  return {
    emojis: entries
      .slice(0, 3)
      .map(([key]) => show(key))
      .join(''),
    total: entries.reduce((sum, [, count]) => sum + count, 0),
    label: t.t('overlay.reactions', { list: entries.map(([key, count]) => `${show(key)} ${count}`).join(', ') }),
  };
}

/** The selection after "up" or "down": held within the list, no wrap-around. */
export function moveSelection(
  openIds: readonly string[],
  selected: string | null,
  command: Extract<RemoteCommand, 'up' | 'down'>,
): string | null {
  if (openIds.length === 0) return null;
  const k = selected === null ? -1 : openIds.indexOf(selected);
  if (k < 0) return command === 'up' ? openIds[openIds.length - 1] : openIds[0];
  const next = command === 'up' ? Math.max(0, k - 1) : Math.min(openIds.length - 1, k + 1);
  return openIds[next];
}

/** After answering the question at position k: the one after it, else the one before, else none. */
export function selectionAfterAnswer(openIds: readonly string[], k: number): string | null {
  return openIds[k + 1] ?? openIds[k - 1] ?? null;
}

export interface PollBar {
  option: string;
  percent: number;
  top: boolean;
  /** A revealed quiz's correct option. */
  correct: boolean;
}

/**
 * Bars of the poll section, one per option or scale value; winners are marked
 * only once the poll is closed, and a quiz marks its correct options instead.
 */
export function pollBars(poll: Poll): PollBar[] {
  const rows = resultRows(poll);
  const most = Math.max(0, ...rows.map((r) => r.votes));
  const closed = poll.status === 'closed' && !poll.quiz;
  return rows.map((r) => ({
    option: r.label,
    percent: r.percent,
    top: closed && r.votes > 0 && r.votes === most,
    correct: r.correct,
  }));
}

/** "1 vote" for single choice as before; other kinds count answers. */
export function answersText(poll: Poll, total: number, t: Translator = activeTranslator()): string {
  return t.t(pollKind(poll) === 'single' ? 'overlay.pollVotes' : 'overlay.pollAnswers', { count: total });
}

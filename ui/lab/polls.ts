import type { Poll, ReactionCounts } from '@quillora/model/types';

/**
 * The poll after a `poll_upserted` broadcast. A late "open" for the poll we
 * hold as closed is ignored, so a closed poll never reopens; any other poll
 * replaces the held one.
 */
export function pollAfterBroadcast(held: Poll | null, payload: unknown): Poll | null {
  if (typeof payload !== 'object' || payload === null) return held;
  const next = payload as Poll;
  if (next.id === undefined || next.id === null) return held;
  if (held && held.id === next.id && held.status === 'closed' && next.status === 'open') return held;
  return next;
}

export type ReactionMap = Record<string, ReactionCounts>;

/** The reaction map after a `question_reactions` broadcast for one question. */
export function reactionsAfterBroadcast(map: ReactionMap, payload: unknown): ReactionMap {
  if (typeof payload !== 'object' || payload === null) return map;
  const { question_id: id, reactions } = payload as { question_id?: unknown; reactions?: unknown };
  if (typeof id !== 'string' || id === '') return map;
  const counts = typeof reactions === 'object' && reactions !== null ? (reactions as ReactionCounts) : {};
  return { ...map, [id]: counts };
}

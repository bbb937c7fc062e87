// A class's questions: the columns read, the merge and remove rule every live
// list follows, and the presenter's view of a question.
import type { PresenterQuestion, Question } from './types';

export const QUESTION_COLUMNS =
  'id, session_id, body, status, votes_count, created_at, answered_at, reply, replied_at, reply_edited_at';

export type QuestionMap = ReadonlyMap<string, Question>;

/** The shortest and longest question the class accepts, after trimming. */
export const QUESTION_MIN = 3;
export const QUESTION_MAX = 280;

export function questionLengthProblem(text: string): 'short' | 'long' | null {
  const length = [...text.trim()].length;
  if (length < QUESTION_MIN) return 'short';
  if (length > QUESTION_MAX) return 'long';
  return null;
}

function isStoredQuestion(q: Record<string, unknown>): boolean {
  return (
    typeof q.id === 'string' &&
    typeof q.body === 'string' &&
    typeof q.votes_count === 'number' &&
    typeof q.created_at === 'string'
  );
}

/**
 * Merges a whole or partial question into the map. A question that turns
 * hidden leaves the map unless `keepHidden`; a partial record only updates a
 * question already held, since alone it cannot be shown. Returns the same map
 * when nothing changes, so callers can tell a no-op apart; otherwise a new map
 * (the held list is always replaced as a whole).
 */
export function mergeQuestion(map: QuestionMap, record: unknown, keepHidden = false): QuestionMap {
  if (typeof record !== 'object' || record === null) return map;
  const rec = record as Partial<Question> & Record<string, unknown>;
  if (rec.status === 'hidden' && !keepHidden) return removeQuestion(map, rec.id);
  const held = typeof rec.id === 'string' ? map.get(rec.id) : undefined;
  const combined = { ...(held ?? {}), ...rec } as Record<string, unknown>;
  if (!isStoredQuestion(combined)) return map;
  const next = new Map(map);
  next.set(combined.id as string, combined as unknown as Question);
  return next;
}

/**
 * A question as the asker's own request returned it. That row is as old as the
 * insert, so a question already held (from the channel or a read) is newer and
 * stays as it is: a slow answer must not take back a reply or an answered mark.
 */
export function addAskedQuestion(map: QuestionMap, record: unknown, keepHidden = false): QuestionMap {
  if (typeof record !== 'object' || record === null) return map;
  const id = (record as { id?: unknown }).id;
  if (typeof id !== 'string' || map.has(id)) return map;
  return mergeQuestion(map, record, keepHidden);
}

/** A vote's own count: votes are never taken back, so a smaller count than the one held is older news. */
export function raiseVotes(map: QuestionMap, id: string, votes: number): QuestionMap {
  const held = map.get(id);
  if (!held || held.votes_count >= votes) return map;
  return mergeQuestion(map, { id, votes_count: votes });
}

export function removeQuestion(map: QuestionMap, id: unknown): QuestionMap {
  if (typeof id !== 'string' || !map.has(id)) return map;
  const next = new Map(map);
  next.delete(id);
  return next;
}

/** Every row as read, hidden ones included. */
export function questionMapOf(rows: readonly Question[]): QuestionMap {
  return new Map(rows.map((q) => [q.id, q]));
}

/**
 * A load that came back full holds only the class's newest questions: the
 * held ones older than all of them stay, so that a reconnect in a large class
 * takes nothing off the teacher's lists. A load with room to spare is the
 * whole class and replaces what is held.
 */
export function loadedMap(held: QuestionMap, rows: readonly Question[], limit: number): QuestionMap {
  const loaded = questionMapOf(rows);
  if (rows.length < limit || rows.length === 0) return loaded;
  const oldest = Math.min(...rows.map((q) => Date.parse(q.created_at)));
  const map = new Map<string, Question>();
  for (const q of held.values()) if (!loaded.has(q.id) && Date.parse(q.created_at) < oldest) map.set(q.id, q);
  for (const [id, q] of loaded) map.set(id, q);
  return map;
}

/** The rows a list without hidden questions holds: whole ones that are not hidden. */
export function questionMap(rows: readonly Question[]): QuestionMap {
  const map = new Map<string, Question>();
  for (const row of rows) {
    if (row.status !== 'hidden' && isStoredQuestion(row as unknown as Record<string, unknown>)) map.set(row.id, row);
  }
  return map;
}

const toMillis = (iso: string) => new Date(iso).getTime();

const PRESENTER_STATUS = { active: 'open', answered: 'answered', hidden: 'hidden' } as const;

export function toPresenterQuestion(q: Question): PresenterQuestion {
  const out: PresenterQuestion = {
    id: q.id,
    text: q.body,
    createdAt: toMillis(q.created_at),
    votes: q.votes_count,
    status: PRESENTER_STATUS[q.status as keyof typeof PRESENTER_STATUS] ?? 'open',
  };
  if (q.answered_at != null) out.answeredAt = toMillis(q.answered_at);
  if (q.reply) out.reply = q.reply;
  return out;
}

/** What the overlay may show: pending questions never reach it, hidden ones only for "Show again". */
export function toPresenterQuestions(questions: readonly Question[]): PresenterQuestion[] {
  return questions.filter((q) => q.status !== 'pending').map(toPresenterQuestion);
}

/** The status "Show" and "Show again" give back: "answered" when it had been answered, else "active". */
export function shownStatus(q: Pick<Question, 'answered_at'>): 'active' | 'answered' {
  return q.answered_at != null ? 'answered' : 'active';
}

// The class's questions as students see them: hidden ones never, open ones by votes.

export type QuestionStatus = 'active' | 'answered' | 'hidden';

export interface Question {
  id: string;
  session_id: string;
  body: string;
  status: QuestionStatus;
  votes_count: number;
  created_at: string;
  answered_at: string | null;
}

export const QUESTION_COLUMNS = 'id, session_id, body, status, votes_count, created_at, answered_at';

export type QuestionMap = ReadonlyMap<string, Question>;

function isComplete(q: Partial<Question>): q is Question {
  return (
    typeof q.id === 'string' &&
    typeof q.body === 'string' &&
    typeof q.votes_count === 'number' &&
    typeof q.created_at === 'string'
  );
}

/**
 * Folds a broadcast or reply into the map. A question that turns hidden leaves the list; a
 * partial record only updates a question already held, since alone it cannot be shown.
 */
export function mergeQuestion(map: QuestionMap, record: Partial<Question> | null | undefined): QuestionMap {
  if (!record || typeof record.id !== 'string') return map;
  if (record.status === 'hidden') return removeQuestion(map, record.id);
  const merged = { ...map.get(record.id), ...record };
  if (!isComplete(merged)) return map;
  const next = new Map(map);
  next.set(merged.id, merged);
  return next;
}

export function removeQuestion(map: QuestionMap, id: unknown): QuestionMap {
  if (typeof id !== 'string' || !map.has(id)) return map;
  const next = new Map(map);
  next.delete(id);
  return next;
}

export function questionMap(rows: readonly Question[]): QuestionMap {
  const map = new Map<string, Question>();
  for (const row of rows) if (row.status !== 'hidden' && isComplete(row)) map.set(row.id, row);
  return map;
}

/** Open questions, most voted first; among equals the newest first so fresh questions are seen. */
export function openQuestions(map: QuestionMap): Question[] {
  return [...map.values()]
    .filter((q) => q.status === 'active')
    .sort(
      (a, b) => b.votes_count - a.votes_count || compareText(b.created_at, a.created_at) || compareText(a.id, b.id),
    );
}

/** Answered questions, most recently answered first. */
export function answeredQuestions(map: QuestionMap): Question[] {
  return [...map.values()]
    .filter((q) => q.status === 'answered')
    .sort(
      (a, b) => compareText(b.answered_at ?? b.created_at, a.answered_at ?? a.created_at) || compareText(a.id, b.id),
    );
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The shortest and longest question the class accepts, after trimming. */
export const QUESTION_MIN = 3;
export const QUESTION_MAX = 280;

export function questionLengthProblem(text: string): 'short' | 'long' | null {
  const length = [...text.trim()].length;
  if (length < QUESTION_MIN) return 'short';
  if (length > QUESTION_MAX) return 'long';
  return null;
}

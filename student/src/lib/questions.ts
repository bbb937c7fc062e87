// The class's questions as students see them: hidden ones never, open ones by votes, and the
// student's own questions that wait for the teacher (the only pending ones a student can read).
import type { QuestionMap } from '@quillora/model/questions';
import type { Question } from '@quillora/model/types';

/** Open questions, most voted first; among equals the newest first so fresh questions are seen. */
export function openQuestions(map: QuestionMap): Question[] {
  return [...map.values()]
    .filter((q) => q.status === 'active')
    .sort(
      (a, b) => b.votes_count - a.votes_count || compareText(b.created_at, a.created_at) || compareText(a.id, b.id),
    );
}

/** The student's own questions waiting for the teacher, oldest first. */
export function waitingQuestions(map: QuestionMap): Question[] {
  return [...map.values()]
    .filter((q) => q.status === 'pending')
    .sort((a, b) => compareText(a.created_at, b.created_at) || compareText(a.id, b.id));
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

/** The student's own questions that carry a reply not yet told about, oldest reply first. */
export function unannouncedReplies(
  map: QuestionMap,
  asked: ReadonlySet<string>,
  announced: ReadonlySet<string>,
): Question[] {
  return [...asked]
    .map((id) => map.get(id))
    .filter((q): q is Question => !!q && !!q.reply && !announced.has(q.id) && q.status !== 'hidden')
    .sort((a, b) => compareText(a.replied_at ?? '', b.replied_at ?? '') || compareText(a.id, b.id));
}

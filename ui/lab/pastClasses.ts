import type { ClassSession, PastClass } from './types';

export interface QuestionTally {
  id?: string;
  session_id: string;
  status: string;
  votes_count: number;
}

/** One PastClass per class, in the given order, counting only questions that are not hidden. */
export function toPastClasses(sessions: readonly ClassSession[], rows: readonly QuestionTally[]): PastClass[] {
  const tally = new Map<string, PastClass>();
  const out = sessions.map((session) => {
    const entry: PastClass = { session, questions: 0, answered: 0, votes: 0 };
    tally.set(session.id, entry);
    return entry;
  });
  for (const row of rows) {
    const entry = tally.get(row.session_id);
    if (!entry || row.status === 'hidden') continue;
    entry.questions += 1;
    if (row.status === 'answered') entry.answered += 1;
    entry.votes += typeof row.votes_count === 'number' ? row.votes_count : 0;
  }
  return out;
}

// Past classes and the questions of one class, read for the after-class screens
// and the report.
import { readClassQuestions } from '@quillora/model/classQuestions';
import { errorText } from '@quillora/model/errorText';
import { readAllPages } from '@quillora/model/pagedRead';
import type { ClassSession, PastClass, Poll, Question } from '@quillora/model/types';
import { settle, type LabClient } from './backend';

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

/** The closed classes, newest first (at most 100), each with its question counts. */
export async function loadPastClasses(client: LabClient): Promise<PastClass[]> {
  const classes = await settle(
    client.from('sessions').select('*').eq('status', 'closed').order('created_at', { ascending: false }).limit(100),
  );
  if (classes.failed) throw new Error(errorText(classes.error));
  const sessions = (classes.data ?? []) as ClassSession[];
  if (sessions.length === 0) return [];
  const ids = sessions.map((s) => s.id);
  const rows = await settle(
    readAllPages(
      (first) =>
        client
          .from('questions')
          .select('id, session_id, status, votes_count', first ? { count: 'exact' } : undefined)
          .in('session_id', ids),
      'id',
    ),
  );
  if (rows.failed) throw new Error(errorText(rows.error));
  return toPastClasses(sessions, (rows.data ?? []) as QuestionTally[]);
}

/** Every question of one class, hidden ones included, for the screens and the report. */
export async function loadClassQuestions(client: LabClient, sessionId: string): Promise<Question[]> {
  const { data, error, failed } = await settle(readClassQuestions(client, sessionId));
  if (failed) throw new Error(errorText(error));
  return data ?? [];
}

/** Every poll of one class in full, oldest first, for the report. */
export async function loadClassPolls(client: LabClient, sessionId: string): Promise<Poll[]> {
  const { data, error, failed } = await settle(client.rpc('get_class_polls', { p_session_id: sessionId }));
  if (failed) throw new Error(errorText(error));
  return Array.isArray(data) ? (data as Poll[]) : [];
}

// The teacher's written replies and the read of a class for its spreadsheet.
// A reply is saved first and shown after: the text is the teacher's own words,
// and a refused one must stay in the editor, not flash on every phone.
import { errorText } from '@quillora/model/errorText';
import type { ClassExport } from '@quillora/model/csvExport';
import type { Question } from '@quillora/model/types';
import { isRecord, settle, type LabClient } from './backend';

export type ReplyResult = { ok: true; question: Question } | { ok: false; error: string };

function questionResult(data: unknown, error: unknown, failed: boolean): ReplyResult {
  if (failed || !isRecord(data) || typeof data.id !== 'string') return { ok: false, error: errorText(error) };
  return { ok: true, question: data as unknown as Question };
}

export async function saveReply(
  client: LabClient,
  id: string,
  text: string,
  markAnswered: boolean,
): Promise<ReplyResult> {
  const { data, error, failed } = await settle(
    client.rpc('set_question_reply', { p_question_id: id, p_reply: text, p_mark_answered: markAnswered }),
  );
  return questionResult(data, error, failed);
}

export async function removeReply(client: LabClient, id: string): Promise<ReplyResult> {
  const { data, error, failed } = await settle(client.rpc('delete_question_reply', { p_question_id: id }));
  return questionResult(data, error, failed);
}

/** Everything a class's spreadsheet holds; rejects with the text to show. */
export async function loadClassExport(client: LabClient, sessionId: string): Promise<ClassExport> {
  const { data, error, failed } = await settle(client.rpc('get_class_export', { p_session_id: sessionId }));
  if (failed || !isRecord(data) || !Array.isArray(data.questions) || !Array.isArray(data.polls)) {
    throw new Error(errorText(error));
  }
  return data as unknown as ClassExport;
}

// The reads that tell the controller where a class stands: the running class at
// start-up, the class's own row, and its poll and reactions. Each answers with
// whether it reached the server, so that a failed read is tried again, on the
// app's own schedule: the client library's retries inside one read are off.
import { isPollRecord, isRecord, isSessionRecord, settle, type LabClient, type Settled } from './backend';
import type { ReactionMap } from './polls';
import type { ClassSession, Poll } from '@quillora/model/types';

/** The newest active, unexpired class of the signed-in teacher. */
export async function queryRunningClass(client: LabClient, now: Date): Promise<Settled<ClassSession | null>> {
  const result = await settle(
    client
      .from('sessions')
      .select('*')
      .eq('status', 'active')
      .gt('expires_at', now.toISOString())
      .order('created_at', { ascending: false })
      .limit(1)
      .retry(false),
  );
  const row =
    !result.failed && Array.isArray(result.data) && isSessionRecord(result.data[0])
      ? (result.data[0] as ClassSession)
      : null;
  return { ...result, data: row };
}

/** The class's row as it is now; null data when the row is gone. */
export async function readClassRow(client: LabClient, id: string): Promise<Settled<ClassSession | null>> {
  const result = await settle(client.from('sessions').select('*').eq('id', id).limit(1).retry(false));
  const row =
    !result.failed && Array.isArray(result.data) && isSessionRecord(result.data[0])
      ? (result.data[0] as ClassSession)
      : null;
  return { ...result, data: row };
}

export interface PollAndReactions {
  /** undefined when that read failed. */
  poll: Poll | null | undefined;
  reactions: ReactionMap | undefined;
}

export async function readPollAndReactions(client: LabClient, id: string): Promise<PollAndReactions> {
  const [poll, reactions] = await Promise.all([
    settle(client.rpc('get_session_poll', { p_session_id: id })),
    settle(client.rpc('get_question_reactions', { p_session_id: id })),
  ]);
  let nextPoll: Poll | null | undefined;
  if (!poll.failed && isRecord(poll.data)) {
    const value = (poll.data as { poll?: unknown }).poll;
    nextPoll = isPollRecord(value) ? value : null;
  }
  let nextReactions: ReactionMap | undefined;
  if (!reactions.failed && isRecord(reactions.data)) {
    const map = (reactions.data as { reactions?: unknown }).reactions;
    nextReactions = isRecord(map) ? (map as ReactionMap) : {};
  }
  return { poll: nextPoll, reactions: nextReactions };
}

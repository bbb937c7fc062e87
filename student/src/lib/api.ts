// The backend procedures the student app calls; each failure is thrown with its code as message.
import type { StudentClient } from './client';
import { readClassQuestions } from '@quillora/model/classQuestions';
import type { Poll, Question, ReactionCounts, RemoteCommand } from '@quillora/model/types';
import type { PollAnswer } from './poll';

export interface JoinedClass {
  session_id: string;
  code: string;
  title: string | null;
  status: 'active' | 'closed';
}

export interface MyVotes {
  votes: string[];
  reactions: Record<string, string[]>;
  /** The teacher has paused this student in the class. */
  paused?: boolean;
}

/** What the phone remote reads on opening: the class its token drives. */
export interface RemoteClass {
  session_id: string;
  code: string;
  title: string | null;
}

export type RemoteAction = 'show' | 'hide' | 'pause';

async function rpc<T>(client: StudentClient, name: string, args: Record<string, unknown>): Promise<T> {
  const { data, error } = await client.rpc(name, args);
  if (error) throw error;
  return data as T;
}

export function createApi(client: StudentClient) {
  return {
    joinSession: (code: string) => rpc<JoinedClass>(client, 'join_session', { p_code: code }),
    /** The same request id again returns the question it made: a repeat stores nothing. */
    askQuestion: (sessionId: string, body: string, requestId: string) =>
      rpc<Question>(client, 'ask_question', { p_session_id: sessionId, p_body: body, p_request_id: requestId }),
    voteQuestion: (questionId: string) =>
      rpc<{ question_id: string; votes_count: number }>(client, 'vote_question', { p_question_id: questionId }),
    reactToQuestion: (questionId: string, reaction: string) =>
      rpc<{ question_id: string; reactions: ReactionCounts | null }>(client, 'react_to_question', {
        p_question_id: questionId,
        p_reaction: reaction,
      }),
    votePoll: (pollId: string, option: number) =>
      rpc<Poll>(client, 'vote_poll', { p_poll_id: pollId, p_option: option }),
    answerPoll: (pollId: string, answer: PollAnswer, lang: string | null) =>
      rpc<Poll>(client, 'answer_poll', {
        p_poll_id: pollId,
        p_options: answer.options ?? null,
        p_rating: answer.rating ?? null,
        p_text: answer.text ?? null,
        p_lang: lang,
      }),
    sessionPoll: (sessionId: string) =>
      rpc<{ poll: Poll | null } | null>(client, 'get_session_poll', { p_session_id: sessionId }),
    questionReactions: (sessionId: string) =>
      rpc<{ reactions: Record<string, ReactionCounts> | null } | null>(client, 'get_question_reactions', {
        p_session_id: sessionId,
      }),
    myVotes: (sessionId: string) => rpc<MyVotes | null>(client, 'my_votes', { p_session_id: sessionId }),
    myQuestions: (sessionId: string) => rpc<string[] | null>(client, 'my_questions', { p_session_id: sessionId }),
    sendRemoteCommand: (token: string, command: RemoteCommand) =>
      rpc<unknown>(client, 'send_remote_command', { p_token: token, p_command: command }),
    claimRemote: (token: string) => rpc<RemoteClass>(client, 'claim_remote', { p_token: token }),
    remotePending: (token: string) =>
      rpc<{ session_id: string; questions: Question[] }>(client, 'remote_pending_questions', { p_token: token }),
    remoteModerate: (token: string, questionId: string, action: RemoteAction) =>
      rpc<unknown>(client, 'remote_moderate', { p_token: token, p_question_id: questionId, p_action: action }),
    async questions(sessionId: string): Promise<Question[]> {
      const { data, error } = await readClassQuestions(client, sessionId);
      if (error) throw error;
      return data ?? [];
    },
    async sessionStatus(sessionId: string): Promise<'active' | 'closed' | null> {
      const { data, error } = await client.from('sessions').select('status').eq('id', sessionId).maybeSingle();
      if (error) throw error;
      return (data?.status as 'active' | 'closed' | undefined) ?? null;
    },
  };
}

export type Api = ReturnType<typeof createApi>;

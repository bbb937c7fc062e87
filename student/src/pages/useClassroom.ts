// Everything the class page knows: joining, the live channel and the student's own actions.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import type { Api, JoinedClass } from '../lib/api';
import { ensureSignedIn } from '../lib/client';
import { errorCode, errorMessage } from '../lib/messages';
import { applyPollBroadcast, type Poll } from '../lib/poll';
import { mergeQuestion, questionMap, removeQuestion, type Question, type QuestionMap } from '../lib/questions';
import type { ReactionCounts } from '../lib/reactions';

export type LiveStatus = 'connecting' | 'live' | 'offline';

export type Phase = { kind: 'joining' } | { kind: 'failed'; message: string } | { kind: 'ready'; joined: JoinedClass };

export interface Classroom {
  phase: Phase;
  live: LiveStatus;
  ended: boolean;
  questions: QuestionMap;
  reactions: Readonly<Record<string, ReactionCounts>>;
  voted: ReadonlySet<string>;
  mine: Readonly<Record<string, readonly string[]>>;
  poll: Poll | null;
  busy: ReadonlySet<string>;
  notice: string | null;
  ask(body: string): Promise<string | null>;
  vote(questionId: string): Promise<void>;
  react(questionId: string, key: string): Promise<void>;
  answerPoll(option: number): Promise<void>;
  dismissNotice(): void;
}

const CLOSING_CODES = new Set(['SESSION_CLOSED']);

function toggled(list: readonly string[] | undefined, key: string): string[] {
  const current = list ?? [];
  return current.includes(key) ? current.filter((k) => k !== key) : [...current, key];
}

export function useClassroom(client: SupabaseClient, api: Api, code: string): Classroom {
  const [phase, setPhase] = useState<Phase>({ kind: 'joining' });
  const [live, setLive] = useState<LiveStatus>('connecting');
  const [ended, setEnded] = useState(false);
  const [questions, setQuestions] = useState<QuestionMap>(() => new Map());
  const [reactions, setReactions] = useState<Record<string, ReactionCounts>>({});
  const [voted, setVoted] = useState<ReadonlySet<string>>(() => new Set());
  const [mine, setMine] = useState<Record<string, readonly string[]>>({});
  const [poll, setPoll] = useState<Poll | null>(null);
  const [busy, setBusy] = useState<ReadonlySet<string>>(() => new Set());
  const [notice, setNotice] = useState<string | null>(null);
  const sessionRef = useRef<string | null>(null);

  // Join, then follow the class channel until the page leaves or the code changes.
  useEffect(() => {
    let stopped = false;
    let channel: RealtimeChannel | null = null;
    setPhase({ kind: 'joining' });
    setLive('connecting');
    setEnded(false);
    setQuestions(new Map());
    setReactions({});
    setVoted(new Set());
    setMine({});
    setPoll(null);
    sessionRef.current = null;

    const reload = async (id: string) => {
      const [rows, pollReply, reactionReply, votesReply, status] = await Promise.allSettled([
        api.questions(id),
        api.sessionPoll(id),
        api.questionReactions(id),
        api.myVotes(id),
        api.sessionStatus(id),
      ]);
      if (stopped) return;
      if (rows.status === 'fulfilled') setQuestions(questionMap(rows.value));
      if (pollReply.status === 'fulfilled' && pollReply.value) setPoll(pollReply.value.poll ?? null);
      if (reactionReply.status === 'fulfilled' && reactionReply.value)
        setReactions(reactionReply.value.reactions ?? {});
      if (votesReply.status === 'fulfilled' && votesReply.value) {
        setVoted(new Set(votesReply.value.votes ?? []));
        setMine(votesReply.value.reactions ?? {});
      }
      if (status.status === 'fulfilled' && status.value === 'closed') setEnded(true);
    };

    (async () => {
      let joined: JoinedClass;
      try {
        await ensureSignedIn(client);
        joined = await api.joinSession(code);
      } catch (error) {
        if (!stopped) setPhase({ kind: 'failed', message: errorMessage(error, 'join') });
        return;
      }
      if (stopped) return;
      const id = joined.session_id;
      sessionRef.current = id;
      setPhase({ kind: 'ready', joined });
      if (joined.status === 'closed') setEnded(true);

      channel = client
        .channel(`session:${id}`, { config: { private: true } })
        .on('broadcast', { event: 'question_upserted' }, ({ payload }) =>
          setQuestions((map) => mergeQuestion(map, payload as Partial<Question>)),
        )
        .on('broadcast', { event: 'question_deleted' }, ({ payload }) =>
          setQuestions((map) => removeQuestion(map, (payload as { id?: unknown })?.id)),
        )
        .on('broadcast', { event: 'session_closed' }, () => setEnded(true))
        .on('broadcast', { event: 'poll_upserted' }, ({ payload }) =>
          setPoll((current) => applyPollBroadcast(current, payload as Partial<Poll>)),
        )
        .on('broadcast', { event: 'question_reactions' }, ({ payload }) => {
          const { question_id, reactions: counts } = (payload ?? {}) as {
            question_id?: unknown;
            reactions?: ReactionCounts | null;
          };
          if (typeof question_id !== 'string') return;
          setReactions((all) => ({ ...all, [question_id]: counts ?? {} }));
        });

      void reload(id);
      await client.realtime.setAuth();
      if (stopped) return;
      channel.subscribe((status) => {
        if (stopped) return;
        if (status === 'SUBSCRIBED') {
          setLive('live');
          void reload(id);
        } else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT' || status === 'CLOSED') {
          setLive('offline');
        }
      });
    })();

    return () => {
      stopped = true;
      if (channel) void client.removeChannel(channel);
    };
  }, [client, api, code]);

  // The ref answers at once, so a second tap during a request is dropped; the state redraws.
  const busyRef = useRef(new Set<string>());
  const withBusy = useCallback(async (key: string, work: () => Promise<void>) => {
    if (busyRef.current.has(key)) return;
    busyRef.current.add(key);
    setBusy(new Set(busyRef.current));
    try {
      await work();
    } finally {
      busyRef.current.delete(key);
      setBusy(new Set(busyRef.current));
    }
  }, []);

  const fail = useCallback((error: unknown, action: Parameters<typeof errorMessage>[1]) => {
    if (CLOSING_CODES.has(errorCode(error) ?? '')) setEnded(true);
    const message = errorMessage(error, action);
    setNotice(message);
    return message;
  }, []);

  const ask = useCallback(
    async (body: string): Promise<string | null> => {
      const id = sessionRef.current;
      if (!id) return null;
      try {
        const row = await api.askQuestion(id, body.trim());
        setQuestions((map) => mergeQuestion(map, row));
        return null;
      } catch (error) {
        if (CLOSING_CODES.has(errorCode(error) ?? '')) setEnded(true);
        return errorMessage(error, 'ask');
      }
    },
    [api],
  );

  const vote = useCallback(
    (questionId: string) =>
      withBusy(`vote:${questionId}`, async () => {
        try {
          const reply = await api.voteQuestion(questionId);
          setVoted((set) => new Set(set).add(questionId));
          if (reply && typeof reply.votes_count === 'number') {
            setQuestions((map) => mergeQuestion(map, { id: questionId, votes_count: reply.votes_count }));
          }
        } catch (error) {
          if (errorCode(error) === 'ALREADY_VOTED') setVoted((set) => new Set(set).add(questionId));
          fail(error, 'vote');
        }
      }),
    [api, withBusy, fail],
  );

  const react = useCallback(
    (questionId: string, key: string) =>
      withBusy(`react:${questionId}:${key}`, async () => {
        try {
          const reply = await api.reactToQuestion(questionId, key);
          setMine((all) => ({ ...all, [questionId]: toggled(all[questionId], key) }));
          if (reply) setReactions((all) => ({ ...all, [questionId]: reply.reactions ?? {} }));
        } catch (error) {
          fail(error, 'react');
        }
      }),
    [api, withBusy, fail],
  );

  const answerPoll = useCallback(
    async (option: number) => {
      const current = poll;
      if (!current) return;
      await withBusy(`poll:${current.id}`, async () => {
        try {
          const reply = await api.votePoll(current.id, option);
          if (reply) setPoll((p) => (p && p.id !== reply.id ? p : { ...reply, my_option: reply.my_option ?? option }));
        } catch (error) {
          fail(error, 'poll');
          const code = errorCode(error);
          const id = sessionRef.current;
          // The poll moved on meanwhile (closed, replaced or already answered): show it as it is now.
          if (id && (code === 'ALREADY_VOTED' || code === 'POLL_CLOSED' || code === 'POLL_NOT_FOUND')) {
            try {
              const fresh = await api.sessionPoll(id);
              if (fresh) setPoll(fresh.poll ?? null);
            } catch {
              /* the next reload catches up */
            }
          }
        }
      });
    },
    [api, poll, withBusy, fail],
  );

  const dismissNotice = useCallback(() => setNotice(null), []);

  return {
    phase,
    live,
    ended,
    questions,
    reactions,
    voted,
    mine,
    poll,
    busy,
    notice,
    ask,
    vote,
    react,
    answerPoll,
    dismissNotice,
  };
}

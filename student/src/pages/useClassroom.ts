// Everything the class page knows: joining, the live feed of the class's
// questions (the one both apps share), the poll and reactions on the same
// channel, and the student's own actions.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { StudentClient } from '../lib/client';
import { COUNTS_CHANGED, POLL_UPSERTED, QUESTION_REACTIONS, type OwnerEvent } from '@quillora/model/channel';
import { parseCounts, pollAfterCounts, reactionsAfterCounts } from '@quillora/model/counts';
import { useLiveQuestions } from '@quillora/model/feed';
import { questionMap, questionMapOf, type QuestionMap } from '@quillora/model/questions';
import type { Poll, ReactionCounts, RealtimeStatus } from '@quillora/model/types';
import type { Api, JoinedClass } from '../lib/api';
import { askRetryDelay, isNetworkFailure, networkOrDelay, newRequestId } from '../lib/askOnce';
import { ensureSignedIn } from '../lib/client';
import { errorCode, errorMessage, isSignInLimited, signInRetryDelay } from '../lib/messages';
import { applyPollBroadcast, pollAfterAnswer, type PollAnswer } from '../lib/poll';

export type LiveStatus = RealtimeStatus;

export type Phase = { kind: 'joining' } | { kind: 'failed'; message: string } | { kind: 'ready'; joined: JoinedClass };

export interface Classroom {
  phase: Phase;
  live: LiveStatus;
  ended: boolean;
  questions: QuestionMap;
  reactions: Readonly<Record<string, ReactionCounts>>;
  voted: ReadonlySet<string>;
  mine: Readonly<Record<string, readonly string[]>>;
  /** The questions this student asked. */
  asked: ReadonlySet<string>;
  poll: Poll | null;
  busy: ReadonlySet<string>;
  notice: string | null;
  /** The teacher has paused this student's questions, votes, reactions and poll answers. */
  paused: boolean;
  /** Resolves when the question is stored or refused; while the network is down it keeps trying and calls `onWaiting`. */
  ask(body: string, onWaiting?: () => void): Promise<string | null>;
  vote(questionId: string): Promise<void>;
  react(questionId: string, key: string): Promise<void>;
  answerPoll(answer: PollAnswer): Promise<void>;
  dismissNotice(): void;
}

const CLOSING_CODES = new Set(['SESSION_CLOSED']);
const PAUSED_CODE = 'STUDENT_PAUSED';

function toggled(list: readonly string[] | undefined, key: string): string[] {
  const current = list ?? [];
  return current.includes(key) ? current.filter((k) => k !== key) : [...current, key];
}

export function useClassroom(client: StudentClient, api: Api, code: string): Classroom {
  const [phase, setPhase] = useState<Phase>({ kind: 'joining' });
  const [sessionId, setSessionId] = useState<string | null>(null);
  const [ended, setEnded] = useState(false);
  const [reactions, setReactions] = useState<Record<string, ReactionCounts>>({});
  const [voted, setVoted] = useState<ReadonlySet<string>>(() => new Set());
  const [mine, setMine] = useState<Record<string, readonly string[]>>({});
  const [asked, setAsked] = useState<ReadonlySet<string>>(() => new Set());
  const [poll, setPoll] = useState<Poll | null>(null);
  const [busy, setBusy] = useState<ReadonlySet<string>>(() => new Set());
  const [notice, setNotice] = useState<string | null>(null);
  const [paused, setPaused] = useState(false);
  const sessionRef = useRef<string | null>(null);
  // Poll broadcasts heard so far: a read that started before the last one is older than what it brought.
  const pollNews = useRef(0);

  // Everything of the class but its questions, read at the join and after every (re)join of the channel.
  const reloadRest = useCallback(
    async (id: string) => {
      const newsAtStart = pollNews.current;
      const [pollReply, reactionReply, votesReply, status, askedReply] = await Promise.allSettled([
        api.sessionPoll(id),
        api.questionReactions(id),
        api.myVotes(id),
        api.sessionStatus(id),
        api.myQuestions(id),
      ]);
      if (sessionRef.current !== id) return;
      if (pollReply.status === 'fulfilled' && pollReply.value && pollNews.current === newsAtStart)
        setPoll(pollReply.value.poll ?? null);
      if (reactionReply.status === 'fulfilled' && reactionReply.value)
        setReactions(reactionReply.value.reactions ?? {});
      if (votesReply.status === 'fulfilled' && votesReply.value) {
        setVoted(new Set(votesReply.value.votes ?? []));
        setMine(votesReply.value.reactions ?? {});
        setPaused(votesReply.value.paused === true);
      }
      if (status.status === 'fulfilled' && status.value === 'closed') setEnded(true);
      if (askedReply.status === 'fulfilled' && Array.isArray(askedReply.value)) {
        const ids = askedReply.value;
        // questions asked while the read was under way are kept
        setAsked((current) => new Set([...current, ...ids]));
      }
    },
    [api],
  );

  const feed = useLiveQuestions(sessionId ? client : null, sessionId, {
    // students never see hidden questions: the paged read keeps them out as the merge rule does
    load: async (id) => [...questionMap(await api.questions(id)).values()],
    onSessionClosed: () => setEnded(true),
    onBroadcast: (event: OwnerEvent, payload: unknown) => {
      if (event === POLL_UPSERTED) {
        pollNews.current += 1;
        setPoll((current) => applyPollBroadcast(current, payload as Partial<Poll>));
      } else if (event === QUESTION_REACTIONS) {
        const { question_id, reactions: counts } = payload as {
          question_id?: unknown;
          reactions?: ReactionCounts | null;
        };
        if (typeof question_id !== 'string') return;
        setReactions((all) => ({ ...all, [question_id]: counts ?? {} }));
      } else if (event === COUNTS_CHANGED) {
        // the feed has merged the vote counts already
        const counts = parseCounts(payload);
        setReactions((all) => reactionsAfterCounts(all, counts));
        setPoll((current) => pollAfterCounts(current, counts));
      }
    },
    onLive: () => {
      if (sessionRef.current) void reloadRest(sessionRef.current);
    },
  });
  const { addAsked, noteVotes } = feed;
  const questions = useMemo(() => questionMapOf(feed.questions), [feed.questions]);
  const live: LiveStatus = sessionId ? feed.status : 'connecting';

  // Join, then follow the class until the page leaves or the code changes.
  useEffect(() => {
    let stopped = false;
    setPhase({ kind: 'joining' });
    setSessionId(null);
    setEnded(false);
    setReactions({});
    setVoted(new Set());
    setMine({});
    setAsked(new Set());
    setPoll(null);
    setPaused(false);
    sessionRef.current = null;

    let retry: ReturnType<typeof setTimeout> | undefined;
    const attempt = async (refusals: number) => {
      let joined: JoinedClass;
      try {
        await ensureSignedIn(client);
        joined = await api.joinSession(code);
      } catch (error) {
        if (stopped) return;
        setPhase({ kind: 'failed', message: errorMessage(error, 'join') });
        // The network's sign-ins refill over the hour: this phone tries again by itself.
        if (isSignInLimited(error)) retry = setTimeout(() => void attempt(refusals + 1), signInRetryDelay(refusals));
        return;
      }
      if (stopped) return;
      const id = joined.session_id;
      sessionRef.current = id;
      setPhase({ kind: 'ready', joined });
      if (joined.status === 'closed') setEnded(true);
      setSessionId(id);
      void reloadRest(id);
    };
    void attempt(0);

    return () => {
      stopped = true;
      clearTimeout(retry);
      sessionRef.current = null;
    };
  }, [client, api, code, reloadRest]);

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

  /** A refusal that says the class is over, or that the teacher paused this student, is kept on the page. */
  const noteState = useCallback((error: unknown) => {
    const code = errorCode(error) ?? '';
    if (CLOSING_CODES.has(code)) setEnded(true);
    if (code === PAUSED_CODE) setPaused(true);
  }, []);

  const fail = useCallback(
    (error: unknown, action: Parameters<typeof errorMessage>[1]) => {
      noteState(error);
      const message = errorMessage(error, action);
      setNotice(message);
      return message;
    },
    [noteState],
  );

  // The question on its way: sent again with the same id until the server answers.
  const asking = useRef<{ sessionId: string; body: string; requestId: string } | null>(null);
  const ask = useCallback(
    async (body: string, onWaiting?: () => void): Promise<string | null> => {
      const id = sessionRef.current;
      if (!id) return null;
      const text = body.trim();
      const same = asking.current?.sessionId === id && asking.current.body === text;
      const request = same ? asking.current! : { sessionId: id, body: text, requestId: newRequestId() };
      asking.current = request;
      for (let failures = 0; ; failures++) {
        try {
          const row = await api.askQuestion(id, text, request.requestId);
          if (asking.current === request) asking.current = null;
          addAsked(row);
          if (row && typeof row.id === 'string') setAsked((current) => new Set(current).add(row.id));
          return null;
        } catch (error) {
          if (!isNetworkFailure(error)) {
            if (asking.current === request) asking.current = null;
            noteState(error);
            return errorMessage(error, 'ask');
          }
          // The page left the class: the question keeps its id for the same text later.
          if (sessionRef.current !== id) return errorMessage(error, 'ask');
          onWaiting?.();
          await networkOrDelay(askRetryDelay(failures));
          if (sessionRef.current !== id) return errorMessage(error, 'ask');
        }
      }
    },
    [api, addAsked, noteState],
  );

  const vote = useCallback(
    (questionId: string) =>
      withBusy(`vote:${questionId}`, async () => {
        try {
          const reply = await api.voteQuestion(questionId);
          setVoted((set) => new Set(set).add(questionId));
          if (reply && typeof reply.votes_count === 'number') {
            noteVotes(questionId, reply.votes_count);
          }
        } catch (error) {
          if (errorCode(error) === 'ALREADY_VOTED') setVoted((set) => new Set(set).add(questionId));
          fail(error, 'vote');
        }
      }),
    [api, withBusy, fail, noteVotes],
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
    async (answer: PollAnswer) => {
      const current = poll;
      if (!current) return;
      await withBusy(`poll:${current.id}`, async () => {
        try {
          const lang = typeof navigator === 'undefined' ? null : navigator.language || null;
          const newsAtStart = pollNews.current;
          const reply = await api.answerPoll(current.id, answer, lang);
          if (reply) setPoll((p) => pollAfterAnswer(p, reply, pollNews.current !== newsAtStart));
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
    asked,
    poll,
    busy,
    notice,
    paused,
    ask,
    vote,
    react,
    answerPoll,
    dismissNotice,
  };
}

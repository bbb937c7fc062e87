// What the teacher's phone reads beside its buttons: the question the remote
// has selected (its text never goes to the projector's overlay with the
// selection) and the questions waiting for review. Both come from the class's
// moderation channel, which only the phone that claimed the link may join.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { StudentClient } from '../lib/client';
import { moderationChannelName, QUESTION_UPSERTED, REMOTE_SELECTION } from '@quillora/model/channel';
import { handOverToken } from '@quillora/model/feed';
import { channelLinkStatus, quotaRefusal } from '@quillora/model/quota';
import type { Question, RealtimeStatus } from '@quillora/model/types';
import type { Api, RemoteAction } from '../lib/api';
import { errorMessage } from '../lib/messages';

export interface RemoteReview {
  selected: Question | null;
  pending: Question[];
  busy: ReadonlySet<string>;
  /** The moderation channel's link: 'limited' while the hosted platform's quotas keep it out. */
  link: RealtimeStatus;
  moderate(questionId: string, action: RemoteAction): Promise<string | null>;
}

const isQuestion = (value: unknown): value is Question =>
  typeof value === 'object' && value !== null && typeof (value as Question).id === 'string';

export function useRemoteReview(
  client: StudentClient,
  api: Api,
  token: string,
  sessionId: string | null,
): RemoteReview {
  const [selected, setSelected] = useState<Question | null>(null);
  const [pending, setPending] = useState<Question[]>([]);
  const [busy, setBusy] = useState<ReadonlySet<string>>(() => new Set());
  const [link, setLink] = useState<RealtimeStatus>('connecting');
  const alive = useRef(true);

  const reload = useCallback(async () => {
    try {
      const reply = await api.remotePending(token);
      if (alive.current) setPending(Array.isArray(reply?.questions) ? reply.questions : []);
    } catch {
      // the next change on the channel reads the list again
    }
  }, [api, token]);

  useEffect(() => {
    alive.current = true;
    if (!sessionId) return;
    let stopped = false;
    let dropNoticed = false;
    const channel = client.channel(moderationChannelName(sessionId), { config: { private: true } });
    channel
      .on('broadcast', { event: REMOTE_SELECTION }, (message: { payload?: { question?: unknown } }) => {
        if (stopped) return;
        const question = message?.payload?.question;
        setSelected(isQuestion(question) ? question : null);
      })
      .on('broadcast', { event: QUESTION_UPSERTED }, () => {
        if (!stopped) void reload();
      })
      .on('system', {}, (message: unknown) => {
        if (!stopped && quotaRefusal(message)) dropNoticed = true;
      });
    void handOverToken(client).then(() => {
      if (stopped) return;
      // The client library joins again by itself on a growing wait, also after a quota refusal.
      channel.subscribe((status: string, error?: Error) => {
        const next = stopped ? null : channelLinkStatus(status, error, dropNoticed);
        if (!next) return;
        dropNoticed = false;
        setLink(next);
        if (next === 'live') void reload();
      });
    });
    void reload();
    return () => {
      stopped = true;
      alive.current = false;
      void Promise.resolve(client.removeChannel(channel)).catch(() => undefined);
    };
  }, [client, sessionId, reload]);

  const moderate = useCallback(
    async (questionId: string, action: RemoteAction): Promise<string | null> => {
      const key = `${action}:${questionId}`;
      setBusy((set) => new Set(set).add(key));
      try {
        await api.remoteModerate(token, questionId, action);
        setPending((list) => list.filter((q) => q.id !== questionId));
        return null;
      } catch (error) {
        return errorMessage(error, 'remote');
      } finally {
        setBusy((set) => {
          const next = new Set(set);
          next.delete(key);
          return next;
        });
      }
    },
    [api, token],
  );

  return { selected, pending, busy, link, moderate };
}

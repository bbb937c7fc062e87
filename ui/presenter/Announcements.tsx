import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import type { PollState, PresenterQuestion } from '@quillora/model/types';
import type { Anchors } from './anchors';
import { createAnnouncer, newQuestionsText, pollText } from './announcer';
import { useTranslator } from '@quillora/model/i18n/react';

/** A polite live region for screen readers: arriving questions and poll results, throttled. */
export function Announcements({
  anchors,
  open,
  poll,
}: {
  anchors: Anchors;
  open: PresenterQuestion[];
  poll: PollState['poll'];
}) {
  const t = useTranslator();
  const [text, setText] = useState('');
  const announcer = useRef<ReturnType<typeof createAnnouncer> | null>(null);
  const seen = useRef<Set<string> | null>(null);
  const lastPoll = useRef<string | null | undefined>(undefined);

  useEffect(() => {
    const a = createAnnouncer(setText);
    announcer.current = a;
    return () => a.stop();
  }, []);

  const idsKey = open.map((q) => q.id).join('\n');
  useEffect(() => {
    const known = seen.current;
    if (known === null) {
      // What was there when the layer came is not news.
      seen.current = new Set(open.map((q) => q.id));
      return;
    }
    const fresh = open.filter((q) => !known.has(q.id));
    fresh.forEach((q) => known.add(q.id));
    if (fresh.length > 0)
      announcer.current?.say(
        'questions',
        newQuestionsText(
          fresh.map((q) => q.text),
          t,
        ),
      );
    // idsKey stands for `open`
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [idsKey]);

  const pollKey = poll ? JSON.stringify([poll.id, poll.status, poll.counts, poll.total]) : null;
  useEffect(() => {
    const previous = lastPoll.current;
    lastPoll.current = pollKey;
    // The poll found when the layer came is not news.
    if (previous === undefined || !poll || pollKey === previous) return;
    announcer.current?.say('poll', pollText(poll, t));
    // pollKey stands for `poll`
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pollKey]);

  if (!anchors.container) return null;
  return createPortal(
    <div className="aq-sr-only" role="status" aria-live="polite" aria-atomic="true">
      {text}
    </div>,
    anchors.container,
  );
}

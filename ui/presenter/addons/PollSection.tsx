import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import type { PollState } from '@quillora/model/types';
import { pollTotal } from '@quillora/model/percent';
import type { Anchors } from '../anchors';
import type { Send } from '../QuestionItem';
import { pollKind, ratingMean, resultsVisible } from '@quillora/model/pollKinds';
import { WordCloud, useCloud } from '../../kit/WordCloud';
import { answersText, pollBars } from '../rules';
import { useTranslator } from '@quillora/model/i18n/react';

/** Entries of the ranked list beside the overlay's cloud, and words drawn so the cloud fits the panel. */
const LISTED = 8;
const DRAWN = 24;

/** A slot kept directly after the panel's head, whatever the card does to the panel's children. */
function useSlot(container: HTMLElement | null): HTMLElement | null {
  const [slot, setSlot] = useState<HTMLElement | null>(null);
  useLayoutEffect(() => {
    const panel = container?.querySelector<HTMLElement>('.aq-panel');
    const head = panel?.querySelector<HTMLElement>(':scope > .aq-head');
    if (!panel || !head) return;
    const el = document.createElement('div');
    el.className = 'aq-pp-slot';
    const place = () => {
      if (head.nextSibling !== el) head.after(el);
    };
    place();
    const observer = new MutationObserver(place);
    observer.observe(panel, { childList: true });
    setSlot(el);
    return () => {
      observer.disconnect();
      el.remove();
    };
  }, [container]);
  return slot;
}

export function PollSection({ anchors, poll: state, send }: { anchors: Anchors; poll: PollState; send: Send }) {
  const t = useTranslator();
  const { container } = anchors;
  const slot = useSlot(container);
  const poll = state.poll;
  const [hiddenId, setHiddenId] = useState<string | null>(null);
  const seen = useRef(new Set<string>());
  const lastAutoOpened = useRef<string | null>(poll?.status === 'open' ? poll.id : null);

  if (poll?.status === 'open') seen.current.add(poll.id);

  useEffect(() => {
    if (!poll || poll.status !== 'open' || poll.id === lastAutoOpened.current) return;
    lastAutoOpened.current = poll.id;
    const panel = container?.querySelector('.aq-panel');
    if (panel?.classList.contains('is-closed')) container?.querySelector<HTMLElement>('.aq-widget')?.click();
  }, [poll, container]);

  const shown =
    slot !== null && poll !== null && poll.id !== hiddenId && (poll.status === 'open' || seen.current.has(poll.id));
  // The panel's list keeps room for a few questions beside a poll (styles). The
  // class goes on the container: the card re-renders the panel's own classes.
  useLayoutEffect(() => {
    container?.classList.toggle('aq-has-poll', shown);
    return () => container?.classList.remove('aq-has-poll');
  }, [container, shown]);
  if (!shown || !poll) return null;

  const open = poll.status === 'open';
  const total = pollTotal(poll);
  const kind = pollKind(poll);
  const visible = resultsVisible(poll);
  const tag = t.t(
    poll.quiz ? (open ? 'overlay.liveQuiz' : 'overlay.quizClosed') : open ? 'overlay.livePoll' : 'overlay.pollClosed',
  );
  return createPortal(
    <section className={open ? 'aq-pp' : 'aq-pp is-closed'} aria-label={t.t('overlay.poll')}>
      <div className="aq-pp-head">
        <span className="aq-pp-tag">{tag}</span>
        <span className="aq-pp-total">{answersText(poll, total, t)}</span>
        {open ? (
          <button
            type="button"
            className="aq-pp-btn is-danger"
            disabled={state.busy}
            onClick={() => send({ type: 'close-poll' })}
          >
            {t.t('overlay.closePoll')}
          </button>
        ) : (
          <button type="button" className="aq-pp-btn" onClick={() => setHiddenId(poll.id)}>
            {t.t('moderation.hide')}
          </button>
        )}
      </div>
      <p className="aq-pp-q" dir="auto">
        {poll.question}
      </p>
      {kind === 'text' ? (
        <TextCloud poll={poll} />
      ) : visible ? (
        <>
          <ol className="aq-pp-bars">
            {pollBars(poll).map((bar, i) => (
              <li key={i} className={`aq-pp-bar${bar.top ? ' is-top' : ''}${bar.correct ? ' is-correct' : ''}`}>
                <span className="aq-pp-fill" style={{ width: `${bar.percent}%` }} />
                <span className="aq-pp-label" dir="auto">
                  {bar.correct ? `✓ ${bar.option}` : bar.option}
                </span>
                <span className="aq-pp-num">{bar.percent}%</span>
              </li>
            ))}
          </ol>
          {kind === 'rating' && (
            <p className="aq-pp-mean" dir="auto">
              {ratingMean(poll) ? t.t('overlay.mean', { value: ratingMean(poll) }) : t.t('overlay.noRatings')}
              {(poll.low_label || poll.high_label) &&
                ` · 1 = ${poll.low_label || '—'} · ${poll.rating_max ?? 5} = ${poll.high_label || '—'}`}
            </p>
          )}
        </>
      ) : (
        <p className="aq-pp-hidden">{t.t('overlay.resultsHidden')}</p>
      )}
      {open && (
        <p className="aq-pp-hint">
          {t.t(
            kind === 'single' && !poll.quiz
              ? 'overlay.voteHint'
              : poll.quiz
                ? 'overlay.answerQuizHint'
                : 'overlay.answerHint',
          )}
        </p>
      )}
      {state.error && <p className="aq-pp-error">{state.error}</p>}
    </section>,
    slot,
  );
}

function TextCloud({ poll }: { poll: PollState['poll'] & object }) {
  const entries = useCloud(poll.answers);
  return <WordCloud entries={entries} listed={LISTED} drawn={DRAWN} />;
}

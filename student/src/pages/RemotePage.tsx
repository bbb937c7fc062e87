// The phone remote: big buttons that drive the question card on the teacher's screen.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import type { StudentClient } from '../lib/client';
import { activeTranslator } from '@quillora/model/i18n/active';
import { useCatalogueArea, useTranslator } from '@quillora/model/i18n/react';
import type { RemoteCommand } from '@quillora/model/types';
import type { Api, RemoteAction } from '../lib/api';
import { ensureSignedIn } from '../lib/client';
import { errorCode, errorMessage } from '../lib/messages';
import { isRemoteTokenShaped } from '../lib/routes';
import { CheckIcon, CloseIcon, DownIcon, HideIcon, OpenIcon, PhoneIcon, UpIcon } from './icons';
import { Layout } from './Layout';
import { useRemoteReview, type RemoteReview } from './useRemoteReview';

// Labels are catalogue keys: remote.<command>.
const BUTTONS: { command: RemoteCommand; icon: ReactNode; tone: string }[] = [
  { command: 'up', icon: <UpIcon />, tone: 'sq-remote-nav' },
  { command: 'down', icon: <DownIcon />, tone: 'sq-remote-nav' },
  { command: 'answer', icon: <CheckIcon size={24} />, tone: 'sq-remote-answer' },
  { command: 'hide', icon: <HideIcon />, tone: 'sq-remote-hide' },
  { command: 'open', icon: <OpenIcon />, tone: 'sq-remote-panel' },
  { command: 'close', icon: <CloseIcon />, tone: 'sq-remote-panel' },
];

type Feedback = { ok: boolean; text: string; n: number } | null;

export function RemotePage({ client, api, token }: { client: StudentClient; api: Api; token: string }) {
  const t = useTranslator();
  useCatalogueArea('remote');
  const [inactive, setInactive] = useState(() => !isRemoteTokenShaped(token));
  const [claimed, setClaimed] = useState(false);
  const [sessionId, setSessionId] = useState<string | null>(null);
  const review = useRemoteReview(client, api, token, sessionId);
  const [feedback, setFeedback] = useState<Feedback>(null);
  const [pending, setPending] = useState(0);
  const signIn = useRef<Promise<void> | null>(null);
  const chain = useRef<Promise<void>>(Promise.resolve());
  const count = useRef(0);

  // Sign in at once and claim the link: the first phone that opens it keeps it, so a stale or
  // shared QR code is recognised before the first press.
  useEffect(() => {
    if (!isRemoteTokenShaped(token)) return;
    let gone = false;
    signIn.current = ensureSignedIn(client);
    signIn.current
      .then(() => api.claimRemote(token))
      .then((joined) => {
        if (!gone && joined && typeof joined.session_id === 'string') setSessionId(joined.session_id);
      })
      .catch((error: unknown) => {
        if (gone) return;
        if (errorCode(error) === 'REMOTE_NOT_FOUND') setInactive(true);
        if (errorCode(error) === 'REMOTE_CLAIMED') setClaimed(true);
      });
    return () => {
      gone = true;
    };
  }, [client, api, token]);

  // Presses go out one after another, each exactly once, in the order they were made.
  const press = useCallback(
    (command: RemoteCommand) => {
      setPending((n) => n + 1);
      chain.current = chain.current.then(async () => {
        try {
          try {
            await (signIn.current ??= ensureSignedIn(client));
          } catch (error) {
            signIn.current = null; // try again on the next press
            throw error;
          }
          await api.sendRemoteCommand(token, command);
          count.current += 1;
          const tr = activeTranslator();
          setFeedback({ ok: true, text: tr.t('remote.sent', { label: tr.t(`remote.${command}`) }), n: count.current });
          navigator.vibrate?.(15);
        } catch (error) {
          if (errorCode(error) === 'REMOTE_NOT_FOUND') setInactive(true);
          else if (errorCode(error) === 'REMOTE_CLAIMED') setClaimed(true);
          else setFeedback({ ok: false, text: errorMessage(error, 'remote'), n: ++count.current });
          if (errorCode(error) === 'NOT_AUTHENTICATED') signIn.current = null;
        } finally {
          setPending((n) => n - 1);
        }
      });
    },
    [api, client, token],
  );

  if (inactive || claimed) {
    return (
      <Layout>
        <section className="sq-card sq-inactive" role="alert">
          <span className="sq-inactive-icon">
            <PhoneIcon size={30} />
          </span>
          <h1 className="sq-heading">{t.t(claimed ? 'error.REMOTE_CLAIMED' : 'error.REMOTE_NOT_FOUND')}</h1>
          <p className="sq-meta">{t.t('remote.scanAgain')}</p>
        </section>
      </Layout>
    );
  }

  return (
    <Layout aside={<span className="sq-remote-tag">{t.t('remote.title')}</span>}>
      <h1 className="sq-visually-hidden">{t.t('remote.title')}</h1>
      <section className="sq-card sq-remote-selected" aria-label={t.t('remote.selected')}>
        <p className="sq-poll-kind">{t.t('remote.selected')}</p>
        <p className="sq-remote-selected-text" dir="auto">
          {review.selected ? review.selected.body : t.t('remote.none')}
        </p>
      </section>
      <div className="sq-remote">
        {BUTTONS.map((b) => (
          <button
            key={b.command}
            type="button"
            className={`sq-remote-button ${b.tone}`}
            data-command={b.command}
            onClick={() => press(b.command)}
          >
            {b.icon}
            <span>{t.t(`remote.${b.command}`)}</span>
          </button>
        ))}
      </div>
      {review.link === 'limited' && (
        <p className="sq-banner" role="status">
          {t.t('live.limitedNote')}
        </p>
      )}
      <p className="sq-remote-status" aria-live="polite" role="status">
        {feedback ? (
          <span key={feedback.n} className={feedback.ok ? 'sq-ok' : 'sq-error'}>
            {feedback.text}
          </span>
        ) : (
          t.t(pending > 0 ? 'remote.sending' : 'remote.idle')
        )}
      </p>
      <ReviewQueue review={review} />
    </Layout>
  );
}

/** Questions waiting for the teacher: reviewed here, never on the projected overlay. */
function ReviewQueue({ review }: { review: RemoteReview }) {
  const t = useTranslator();
  const [problem, setProblem] = useState<string | null>(null);
  const act = async (id: string, action: RemoteAction) => setProblem(await review.moderate(id, action));
  return (
    <section className="sq-remote-review" aria-labelledby="sq-review-title">
      <h2 id="sq-review-title" className="sq-section-title">
        {t.t('review.title')} <span className="sq-badge">{review.pending.length}</span>
      </h2>
      {problem && (
        <p className="sq-error" role="alert">
          {problem}
        </p>
      )}
      {review.pending.length === 0 ? (
        <p className="sq-empty">{t.t('review.empty')}</p>
      ) : (
        <ol className="sq-questions">
          {review.pending.map((q) => (
            <li key={q.id} className="sq-question is-review" data-question-id={q.id}>
              <p className="sq-question-text" dir="auto">
                {q.body}
              </p>
              <div className="sq-review-actions">
                {(['show', 'hide', 'pause'] as const).map((action) => (
                  <button
                    key={action}
                    type="button"
                    className={`sq-button sq-review-${action}`}
                    aria-label={t.t('review.actionLabel', { action: t.t(`review.${action}`), body: q.body })}
                    disabled={review.busy.has(`${action}:${q.id}`)}
                    onClick={() => void act(q.id, action)}
                  >
                    {t.t(`review.${action}`)}
                  </button>
                ))}
              </div>
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}

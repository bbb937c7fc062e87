// The phone remote: big buttons that drive the question card on the teacher's screen.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import type { SupabaseClient } from '@supabase/supabase-js';
import type { RemoteCommand } from '@quillora/model/types';
import type { Api } from '../lib/api';
import { ensureSignedIn } from '../lib/client';
import { errorCode, errorMessage } from '../lib/messages';
import { isRemoteTokenShaped } from '../lib/routes';
import { CheckIcon, CloseIcon, DownIcon, OpenIcon, PhoneIcon, UpIcon } from './icons';
import { Layout } from './Layout';

export const INACTIVE_TEXT = 'This remote is not active. Scan the remote QR code again.';

const BUTTONS: { command: RemoteCommand; label: string; icon: ReactNode; tone: string }[] = [
  { command: 'up', label: 'Previous', icon: <UpIcon />, tone: 'sq-remote-nav' },
  { command: 'down', label: 'Next', icon: <DownIcon />, tone: 'sq-remote-nav' },
  { command: 'answer', label: 'Mark answered', icon: <CheckIcon size={24} />, tone: 'sq-remote-answer' },
  { command: 'open', label: 'Open panel', icon: <OpenIcon />, tone: 'sq-remote-panel' },
  { command: 'close', label: 'Close panel', icon: <CloseIcon />, tone: 'sq-remote-panel' },
];

const LABEL = Object.fromEntries(BUTTONS.map((b) => [b.command, b.label])) as Record<RemoteCommand, string>;

type Feedback = { ok: boolean; text: string; n: number } | null;

export function RemotePage({ client, api, token }: { client: SupabaseClient; api: Api; token: string }) {
  const [inactive, setInactive] = useState(() => !isRemoteTokenShaped(token));
  const [feedback, setFeedback] = useState<Feedback>(null);
  const [pending, setPending] = useState(0);
  const signIn = useRef<Promise<void> | null>(null);
  const chain = useRef<Promise<void>>(Promise.resolve());
  const count = useRef(0);

  // Sign in at once and ask whether the token still drives a class, so a stale QR code is
  // recognised before the first press. The check sends a word that is not a command: it is
  // refused after the token has been looked up and moves nothing on the teacher's screen.
  useEffect(() => {
    if (!isRemoteTokenShaped(token)) return;
    let gone = false;
    signIn.current = ensureSignedIn(client);
    signIn.current
      .then(() => api.checkRemote(token))
      .then((active) => {
        if (!gone && active === false) setInactive(true);
      })
      .catch(() => undefined);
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
          setFeedback({ ok: true, text: `Sent: ${LABEL[command]}`, n: count.current });
          navigator.vibrate?.(15);
        } catch (error) {
          if (errorCode(error) === 'REMOTE_NOT_FOUND') setInactive(true);
          else setFeedback({ ok: false, text: errorMessage(error, 'remote'), n: ++count.current });
          if (errorCode(error) === 'NOT_AUTHENTICATED') signIn.current = null;
        } finally {
          setPending((n) => n - 1);
        }
      });
    },
    [api, client, token],
  );

  if (inactive) {
    return (
      <Layout>
        <section className="sq-card sq-inactive" role="alert">
          <span className="sq-inactive-icon">
            <PhoneIcon size={30} />
          </span>
          <h1 className="sq-heading">{INACTIVE_TEXT}</h1>
          <p className="sq-meta">Open the phone remote on the teacher's computer and scan its QR code.</p>
        </section>
      </Layout>
    );
  }

  return (
    <Layout aside={<span className="sq-remote-tag">Phone remote</span>}>
      <h1 className="sq-visually-hidden">Phone remote</h1>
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
            <span>{b.label}</span>
          </button>
        ))}
      </div>
      <p className="sq-remote-status" aria-live="polite" role="status">
        {feedback ? (
          <span key={feedback.n} className={feedback.ok ? 'sq-ok' : 'sq-error'}>
            {feedback.text}
          </span>
        ) : pending > 0 ? (
          'Sending…'
        ) : (
          'Press a button to move the question card.'
        )}
      </p>
    </Layout>
  );
}

import { useState, type FormEvent } from 'react';
import { useTranslator } from '@quillora/model/i18n/react';
import type { ClassSession } from '@quillora/model/types';
import { readStoredRecipients, sendReportEmail } from '../../lab/report';
import { REPORT_EMAIL_KEY, writeStorage } from '../../kit/storage';
import { cx } from '../text';

type SendState = 'idle' | 'busy' | 'done' | 'error';

interface EmailReportFormProps {
  session: ClassSession;
  compact?: boolean;
  autoFocus?: boolean;
}

export function EmailReportForm({ session, compact = false, autoFocus = false }: EmailReportFormProps) {
  const t = useTranslator();
  const [address, setAddress] = useState(() => readStoredRecipients());
  const [state, setState] = useState<SendState>('idle');
  const [message, setMessage] = useState('');
  const trimmed = address.trim();

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (trimmed === '' || state === 'busy') return;
    const recipients = trimmed;
    setState('busy');
    try {
      await sendReportEmail(session, recipients);
      writeStorage(REPORT_EMAIL_KEY, recipients);
      setMessage(t.t('email.sent', { recipients }));
      setState('done');
    } catch (error) {
      const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
      setMessage(text || t.t('email.failed'));
      setState('error');
    }
  }

  function edit(text: string) {
    setAddress(text);
    if (state !== 'busy') setState('idle');
  }

  let note: { text: string; error: boolean } | null = null;
  if (state === 'done') note = { text: message, error: false };
  else if (state === 'error') note = { text: message, error: true };
  else if (state === 'idle' && !compact) note = { text: t.t('email.hint'), error: false };

  return (
    <form className={cx('aq-email', compact && 'is-compact')} onSubmit={submit} noValidate>
      <div className="aq-email-row">
        <input
          className="aq-email-input"
          type="text"
          inputMode="email"
          autoComplete="email"
          autoCapitalize="off"
          spellCheck={false}
          aria-label={t.t('email.label')}
          placeholder="name@school.org"
          maxLength={320}
          value={address}
          autoFocus={autoFocus}
          onChange={(event) => edit(event.target.value)}
        />
        <button type="submit" className="aq-ac-small" disabled={state === 'busy' || trimmed === ''}>
          {t.t(state === 'busy' ? 'email.sending' : 'email.send')}
        </button>
      </div>
      {note && (
        <p className={cx('aq-ac-note', note.error && 'is-error')} role={note.error ? 'alert' : 'status'}>
          {note.text}
        </p>
      )}
    </form>
  );
}

import { useEffect, useId, useRef, useState } from 'react';
import { useTranslator } from '@quillora/model/i18n/react';
import type { ClassSession, LabController } from '@quillora/model/types';
import { formatClassCode } from '../../kit/formatters';
import { shortDate } from '../text';
import { trapTab } from '../trapTab';

interface DeleteClassDialogProps {
  lab: LabController;
  session: ClassSession;
  /** Questions the class holds; null while they are being counted. */
  questions: number | null;
  /** The class is still running: it ends and goes in one step. */
  running?: boolean;
  onCancel: () => void;
  onDeleted: () => void;
}

/** Names the class before it is deleted for good; Escape or "Keep the class" leaves it as it is. */
export function DeleteClassDialog({
  lab,
  session,
  questions,
  running = false,
  onCancel,
  onDeleted,
}: DeleteClassDialogProps) {
  const t = useTranslator();
  const titleId = useId();
  const textId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  const keep = useRef<HTMLButtonElement>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    keep.current?.focus();
  }, []);

  const named = [shortDate(session.created_at, t.locale), t.t('delete.code', { code: formatClassCode(session.code) })];
  if (questions !== null) named.push(t.t('delete.questions', { count: questions }));

  async function confirm() {
    setBusy(true);
    setError(null);
    try {
      if (running) await lab.deleteClass(session.id, true);
      else await lab.deleteClass(session.id);
      onDeleted();
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
      setBusy(false);
    }
  }

  return (
    <div className="aq-ip-scrim">
      <div
        ref={dialog}
        className="aq-ip-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={textId}
        onKeyDown={(event) => {
          if (event.key === 'Escape' && !busy) onCancel();
          trapTab(event, dialog.current);
        }}
      >
        <h2 id={titleId} className="aq-ip-dialog-title">
          {t.t(running ? 'delete.titleRunning' : 'delete.title')}
        </h2>
        <div id={textId} className="aq-ip-dialog-text">
          <p className="aq-del-name">{named.join(' · ')}</p>
          <p>{t.t(running ? 'delete.textRunning' : 'delete.text')}</p>
        </div>
        {error && (
          <p className="aq-del-error" role="alert">
            {error}
          </p>
        )}
        <button ref={keep} type="button" className="aq-ip-btn is-primary" onClick={onCancel} disabled={busy}>
          {t.t('delete.keep')}
        </button>
        <button type="button" className="aq-ip-btn is-danger" onClick={confirm} disabled={busy}>
          {t.t(busy ? 'delete.deleting' : running ? 'progress.endDelete' : 'ended.delete')}
        </button>
      </div>
    </div>
  );
}

import { useEffect, useId, useRef, useState } from 'react';
import type { ClassSession, LabController } from '@quillora/model/types';
import { formatClassCode } from '../../kit/formatters';
import { countText, shortDate } from '../text';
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
  const titleId = useId();
  const textId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  const keep = useRef<HTMLButtonElement>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    keep.current?.focus();
  }, []);

  const named = [shortDate(session.created_at), `code ${formatClassCode(session.code)}`];
  if (questions !== null) named.push(countText(questions, 'question'));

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
          {running ? 'End and delete this class?' : 'Delete this class?'}
        </h2>
        <div id={textId} className="aq-ip-dialog-text">
          <p className="aq-del-name">{named.join(' · ')}</p>
          <p>
            {running && 'The class ends for everyone now. '}
            Its questions, votes, reactions and poll answers are deleted for good. Students still on the class page see
            that it has ended. This can't be undone.
          </p>
        </div>
        {error && (
          <p className="aq-del-error" role="alert">
            {error}
          </p>
        )}
        <button ref={keep} type="button" className="aq-ip-btn is-primary" onClick={onCancel} disabled={busy}>
          Keep the class
        </button>
        <button type="button" className="aq-ip-btn is-danger" onClick={confirm} disabled={busy}>
          {busy ? 'Deleting…' : running ? 'End and delete' : 'Delete class'}
        </button>
      </div>
    </div>
  );
}

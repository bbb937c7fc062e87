import { useEffect, useId, useRef } from 'react';
import { useTranslator } from '@quillora/model/i18n/react';
import { trapTab } from './trapTab';

interface QuitDialogProps {
  onStay: () => void;
  onQuit: () => void;
  onEndAndQuit: () => void;
}

/** Asked before quitting during a class. It can only be left through its buttons. */
export function QuitDialog({ onStay, onQuit, onEndAndQuit }: QuitDialogProps) {
  const t = useTranslator();
  const titleId = useId();
  const textId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  const stay = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    stay.current?.focus();
  }, []);

  return (
    <div className="aq-ip-scrim">
      <div
        ref={dialog}
        className="aq-ip-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={textId}
        onKeyDown={(event) => trapTab(event, dialog.current)}
      >
        <h2 id={titleId} className="aq-ip-dialog-title">
          {t.t('quit.title')}
        </h2>
        <p id={textId} className="aq-ip-dialog-text">
          {t.t('quit.text')}
        </p>
        <button ref={stay} type="button" className="aq-ip-btn is-primary" onClick={onStay}>
          {t.t('quit.stay')}
        </button>
        <button type="button" className="aq-ip-btn" onClick={onQuit}>
          {t.t('quit.keep')}
        </button>
        <button type="button" className="aq-ip-btn is-danger" onClick={onEndAndQuit}>
          {t.t('quit.end')}
        </button>
      </div>
    </div>
  );
}

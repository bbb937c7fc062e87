import { useEffect, useId, useRef } from 'react';
import { trapTab } from './trapTab';

interface QuitDialogProps {
  onStay: () => void;
  onQuit: () => void;
  onEndAndQuit: () => void;
}

/** Asked before quitting during a class. It can only be left through its buttons. */
export function QuitDialog({ onStay, onQuit, onEndAndQuit }: QuitDialogProps) {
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
          A class is in progress
        </h2>
        <p id={textId} className="aq-ip-dialog-text">
          If you quit and keep it open, students can still send questions and you'll find them when you reopen Quillora.
        </p>
        <button ref={stay} type="button" className="aq-ip-btn is-primary" onClick={onStay}>
          Stay in Quillora
        </button>
        <button type="button" className="aq-ip-btn" onClick={onQuit}>
          Quit and keep the class open
        </button>
        <button type="button" className="aq-ip-btn is-danger" onClick={onEndAndQuit}>
          End the session and quit
        </button>
      </div>
    </div>
  );
}

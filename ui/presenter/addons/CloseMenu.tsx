import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { invoke } from '../../shell/bridge';
import type { Anchors } from '../anchors';
import type { Send } from '../QuestionItem';

/** How long "End session and quit" stays armed after the first click. */
export const ARM_MS = 4000;

/** Options behind the panel's close button, inside the desktop host only. */
export function CloseMenu({ anchors, send }: { anchors: Anchors; send: Send }) {
  const { head } = anchors;
  const [armed, setArmed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const disarm = () => {
    clearTimeout(timer.current);
    setArmed(false);
  };
  useEffect(() => () => clearTimeout(timer.current), []);

  const endAndQuit = () => {
    if (!armed) {
      setArmed(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setArmed(false), ARM_MS);
      return;
    }
    send({ type: 'end-and-quit' });
  };

  if (!head) return null;
  return createPortal(
    <div className="aq-close-pop" onPointerLeave={disarm}>
      <div className="aq-close-menu" role="menu" aria-label="Close options">
        <button
          type="button"
          role="menuitem"
          className="aq-close-item"
          onClick={() => head.querySelector<HTMLElement>('.aq-close')?.click()}
        >
          <span className="aq-close-label">Hide the panel</span>
          <span className="aq-close-sub">Back to the small card on the screen.</span>
        </button>
        <button
          type="button"
          role="menuitem"
          className="aq-close-item"
          onClick={() => {
            invoke('quit_app').catch((error: unknown) => console.error('[layer]', error));
          }}
        >
          <span className="aq-close-label">Quit Quillora</span>
          <span className="aq-close-sub">The class stays open: students can keep asking.</span>
        </button>
        <button
          type="button"
          role="menuitem"
          className={armed ? 'aq-close-item is-danger is-armed' : 'aq-close-item is-danger'}
          onClick={endAndQuit}
        >
          <span className="aq-close-label">{armed ? 'Click again to confirm' : 'End session and quit'}</span>
          <span className="aq-close-sub">Closes the Q&amp;A for everyone. The questions are kept for the report.</span>
        </button>
      </div>
    </div>,
    head,
  );
}

import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { useTranslator } from '@quillora/model/i18n/react';
import { invoke } from '../../shell/bridge';
import type { Anchors } from '../anchors';
import type { Send } from '../QuestionItem';

/** How long "End session and quit" stays armed after the first click. */
export const ARM_MS = 4000;

/**
 * The pop-up element, kept directly after the head's close button: it shows
 * while that button or the pop-up has the focus, so Tab must go from the
 * button straight into the menu.
 */
function usePopUp(head: HTMLElement | null): HTMLElement | null {
  const [pop, setPop] = useState<HTMLElement | null>(null);
  useLayoutEffect(() => {
    const close = head?.querySelector<HTMLElement>(':scope > .aq-close');
    if (!head || !close) return;
    const el = document.createElement('div');
    el.className = 'aq-close-pop';
    const place = () => {
      if (close.nextSibling !== el) close.after(el);
    };
    place();
    const observer = new MutationObserver(place);
    observer.observe(head, { childList: true });
    // Kept open by a class while the focus moves from the button into the menu:
    // with styles alone it would hide for a moment and the item could not take the focus.
    const inGroup = (n: EventTarget | null) => n instanceof Node && (close.contains(n) || el.contains(n));
    const onFocusIn = (e: FocusEvent) => {
      if (el.contains(e.target as Node) || (e.target === close && close.matches(':focus-visible')))
        el.classList.add('is-open');
    };
    const onFocusOut = (e: FocusEvent) => {
      if (!inGroup(e.relatedTarget)) el.classList.remove('is-open');
    };
    head.addEventListener('focusin', onFocusIn);
    head.addEventListener('focusout', onFocusOut);
    setPop(el);
    return () => {
      observer.disconnect();
      head.removeEventListener('focusin', onFocusIn);
      head.removeEventListener('focusout', onFocusOut);
      el.remove();
    };
  }, [head]);
  return pop;
}

/** Arrow keys, Home and End move between the items; Escape goes back to the close button. */
function moveFocus(event: KeyboardEvent<HTMLDivElement>, head: HTMLElement) {
  const items = Array.from(event.currentTarget.querySelectorAll<HTMLElement>('[role="menuitem"]'));
  const at = items.indexOf(document.activeElement as HTMLElement);
  const to: Record<string, number | undefined> = {
    ArrowDown: (at + 1) % items.length,
    ArrowUp: (at - 1 + items.length) % items.length,
    Home: 0,
    End: items.length - 1,
  };
  if (event.key === 'Escape') {
    event.preventDefault();
    head.querySelector<HTMLElement>(':scope > .aq-close')?.focus();
    return;
  }
  const next = to[event.key];
  if (next === undefined || items.length === 0) return;
  event.preventDefault();
  items[next].focus();
}

/** Options behind the panel's close button, inside the desktop host only. */
export function CloseMenu({ anchors, send }: { anchors: Anchors; send: Send }) {
  const t = useTranslator();
  const { head } = anchors;
  const pop = usePopUp(head);
  const [armed, setArmed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const disarm = () => {
    clearTimeout(timer.current);
    setArmed(false);
  };
  useEffect(() => () => clearTimeout(timer.current), []);
  useEffect(() => {
    if (!pop) return;
    pop.addEventListener('pointerleave', disarm);
    return () => pop.removeEventListener('pointerleave', disarm);
  }, [pop]);

  const endAndQuit = () => {
    if (!armed) {
      setArmed(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setArmed(false), ARM_MS);
      return;
    }
    send({ type: 'end-and-quit' });
  };

  if (!head || !pop) return null;
  return createPortal(
    <div
      className="aq-close-menu"
      role="menu"
      aria-label={t.t('overlay.closeOptions')}
      onKeyDown={(e) => moveFocus(e, head)}
    >
      <button
        type="button"
        role="menuitem"
        className="aq-close-item"
        onClick={() => head.querySelector<HTMLElement>('.aq-close')?.click()}
      >
        <span className="aq-close-label">{t.t('overlay.hide')}</span>
        <span className="aq-close-sub">{t.t('overlay.hideSub')}</span>
      </button>
      <button
        type="button"
        role="menuitem"
        className="aq-close-item"
        onClick={() => {
          invoke('quit_app').catch((error: unknown) => console.error('[layer]', error));
        }}
      >
        <span className="aq-close-label">{t.t('overlay.quit')}</span>
        <span className="aq-close-sub">{t.t('overlay.quitSub')}</span>
      </button>
      <button
        type="button"
        role="menuitem"
        className={armed ? 'aq-close-item is-danger is-armed' : 'aq-close-item is-danger'}
        onClick={endAndQuit}
      >
        <span className="aq-close-label">{t.t(armed ? 'overlay.confirm' : 'overlay.endQuit')}</span>
        <span className="aq-close-sub">{t.t('overlay.endQuitSub')}</span>
      </button>
    </div>,
    pop,
  );
}

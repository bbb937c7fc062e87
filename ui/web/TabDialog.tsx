import { createPortal } from 'react-dom';
import { useEffect, useRef, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import type { Theme } from '@quillora/model/types';
import { useTranslator } from '@quillora/model/i18n/react';
import { cx } from '../control/text';

/**
 * A dialog over the tab. It is put at the end of the body so that it stacks
 * above the presenter layer, which sits on the same level.
 */
export function TabDialog({
  label,
  theme,
  onClose,
  children,
}: {
  label: string;
  theme: Theme;
  onClose: () => void;
  children: ReactNode;
}) {
  const t = useTranslator();
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    // Keyboard users land in the dialog, and back where they were when it closes.
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    box.current?.focus();
    return () => {
      if (opener?.isConnected) opener.focus();
    };
  }, []);

  function closeOnScrim(event: MouseEvent<HTMLDivElement>) {
    if (event.target === event.currentTarget) onClose();
  }
  function closeOnEscape(event: KeyboardEvent<HTMLDivElement>) {
    if (event.key !== 'Escape') return;
    // The presenter layer also answers Escape on the window; this one is ours.
    event.stopPropagation();
    onClose();
  }

  return createPortal(
    <div
      className={cx('aq', 'aq-pc-scrim', theme === 'light' && 'aq-light')}
      onClick={closeOnScrim}
      onKeyDown={closeOnEscape}
    >
      <div ref={box} className="aq-pc-box" role="dialog" aria-modal="true" aria-label={label} tabIndex={-1}>
        {children}
        <button type="button" className="aq-pc-x" aria-label={t.t('web.close')} onClick={onClose}>
          ×
        </button>
      </div>
    </div>,
    document.body,
  );
}

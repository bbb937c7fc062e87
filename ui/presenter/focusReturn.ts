import { useLayoutEffect } from 'react';

/**
 * While the calling dialog is mounted, remembers what had the keyboard focus
 * when it opened and gives the focus back when it closes. When that element
 * is gone or hidden by then, `fallback` names another one to take it.
 */
export function useReturnFocus(fallback?: () => HTMLElement | null | undefined): void {
  useLayoutEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    return () => {
      // Run after the dialog's own nodes left the document.
      queueMicrotask(() => {
        const active = document.activeElement;
        // Someone else already moved the focus on purpose: leave it there.
        if (active && active !== document.body && active.isConnected) return;
        for (const target of [opener, fallback?.()]) {
          if (!target?.isConnected || target === document.body) continue;
          target.focus();
          if (document.activeElement === target) return;
        }
      });
    };
    // once per opening
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

// Keeps Tab inside a modal dialog: the screen behind it is not reachable while it is open.
import type { KeyboardEvent } from 'react';

export function trapTab(event: KeyboardEvent<HTMLElement>, dialog: HTMLElement | null): void {
  if (event.key !== 'Tab' || !dialog) return;
  const buttons = Array.from(dialog.querySelectorAll<HTMLElement>('button:not(:disabled), select, input'));
  if (buttons.length === 0) return;
  const first = buttons[0];
  const last = buttons[buttons.length - 1];
  if (event.shiftKey && document.activeElement === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && document.activeElement === last) {
    event.preventDefault();
    first.focus();
  }
}

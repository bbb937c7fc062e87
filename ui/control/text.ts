// Small text rules shared by the teacher's screens.

/** "1 question", "0 questions", "2 votes": the singular only for exactly one. */
export function countText(count: number, word: string): string {
  return `${count} ${pluralWord(count, word)}`;
}

export function pluralWord(count: number, word: string): string {
  return count === 1 ? word : `${word}s`;
}

/** Shown while the app waits to reach the server again. */
export const RECONNECTING = 'Reconnecting to the server…';

export const BROWSER_TIP = 'Tip: keep this tab open during class. Closing it does not end the session.';

/** The shortcut tip, naming the Mac chord when the engine reports a Mac. */
export function shortcutTip(userAgent: string): string {
  const chord = userAgent.includes('Mac') ? 'Cmd+Option+A' : 'Ctrl+Alt+A';
  return `Tip: ${chord} shows or hides the panel during class.`;
}

export const DESKTOP_TIP = shortcutTip(typeof navigator === 'undefined' ? '' : navigator.userAgent);

/** The desktop tip, saying so when the desktop has no tray for the icon and its menu. */
export function desktopTip(hasTray: boolean): string {
  return hasTray ? DESKTOP_TIP : `${DESKTOP_TIP} This desktop has no system tray, so Quillora shows no tray icon.`;
}

/** Day, short month and year in British form, in the local time zone ("3 Mar 2025"). */
export function shortDate(iso: string): string {
  return new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'short', year: 'numeric' }).format(new Date(iso));
}

/** Joins class names, skipping the empty ones. */
export function cx(...names: Array<string | false | null | undefined>): string {
  return names.filter(Boolean).join(' ');
}

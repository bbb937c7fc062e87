// Small text rules shared by the teacher's screens.
import { activeTranslator } from '@quillora/model/i18n/active';
import type { Translator } from '@quillora/model/i18n/translator';

/** "1 question", "0 questions", "2 votes": the singular only for exactly one. */
export function countText(count: number, word: string): string {
  return `${count} ${pluralWord(count, word)}`;
}

export function pluralWord(count: number, word: string): string {
  return count === 1 ? word : `${word}s`;
}

const chordOf = (userAgent: string) => (userAgent.includes('Mac') ? 'Cmd+Option+A' : 'Ctrl+Alt+A');
const userAgent = () => (typeof navigator === 'undefined' ? '' : navigator.userAgent);

/** The shortcut tip, naming the Mac chord when the engine reports a Mac. */
export function shortcutTip(agent: string, t: Translator = activeTranslator()): string {
  return t.t('tip.shortcut', { chord: chordOf(agent) });
}

/** The desktop tip, saying so when the desktop has no tray for the icon and its menu. */
export function desktopTip(hasTray: boolean, t: Translator = activeTranslator()): string {
  return t.t(hasTray ? 'tip.shortcut' : 'tip.shortcutNoTray', { chord: chordOf(userAgent()) });
}

/** Day, short month and year in the screen's language (British form in English: "3 Mar 2025"), local time. */
export function shortDate(iso: string, locale: string = activeTranslator().locale): string {
  const tag = locale === 'en' || locale === 'en-XA' ? 'en-GB' : locale;
  return new Intl.DateTimeFormat(tag, { day: 'numeric', month: 'short', year: 'numeric' }).format(new Date(iso));
}

/** Joins class names, skipping the empty ones. */
export function cx(...names: Array<string | false | null | undefined>): string {
  return names.filter(Boolean).join(' ');
}

// The languages the apps speak, and which one a person gets from the languages they prefer.

export const LOCALES = [
  { code: 'en', name: 'English' },
  { code: 'de', name: 'Deutsch' },
  { code: 'fr', name: 'Français' },
  { code: 'es', name: 'Español' },
  { code: 'it', name: 'Italiano' },
  { code: 'pt-BR', name: 'Português (Brasil)' },
  { code: 'nl', name: 'Nederlands' },
  { code: 'pl', name: 'Polski' },
  { code: 'tr', name: 'Türkçe' },
  { code: 'el', name: 'Ελληνικά' },
  { code: 'ru', name: 'Русский' },
  { code: 'uk', name: 'Українська' },
  { code: 'ar', name: 'العربية' },
  { code: 'he', name: 'עברית' },
  { code: 'hi', name: 'हिन्दी' },
  { code: 'zh-CN', name: '简体中文' },
  { code: 'ja', name: '日本語' },
  { code: 'ko', name: '한국어' },
] as const;

export type Locale = (typeof LOCALES)[number]['code'];

/** Accented, longer English for layout checks; never offered in a switcher. */
export const PSEUDO_LOCALE = 'en-XA';
export type AnyLocale = Locale | typeof PSEUDO_LOCALE;

export const DEFAULT_LOCALE: Locale = 'en';

const CODES: ReadonlySet<string> = new Set(LOCALES.map((l) => l.code));
const RTL: ReadonlySet<string> = new Set(['ar', 'he']);

export function isLocale(value: unknown): value is Locale {
  return typeof value === 'string' && CODES.has(value);
}

export function directionOf(locale: AnyLocale): 'ltr' | 'rtl' {
  return RTL.has(locale) ? 'rtl' : 'ltr';
}

// Old or regional tags that mean one of ours. Traditional Chinese is left out on purpose:
// a reader of it is better served by their next preference than by the simplified script.
const ALIASES: Readonly<Record<string, Locale>> = {
  iw: 'he',
  'zh-hans': 'zh-CN',
  'zh-sg': 'zh-CN',
  'zh-my': 'zh-CN',
  zh: 'zh-CN',
  pt: 'pt-BR',
};

function matchOne(tag: string): Locale | null {
  const lower = tag.trim().toLowerCase().replace(/_/g, '-');
  if (!lower) return null;
  const exact = LOCALES.find((l) => l.code.toLowerCase() === lower);
  if (exact) return exact.code;
  if (Object.prototype.hasOwnProperty.call(ALIASES, lower)) return ALIASES[lower];
  const parts = lower.split('-');
  const language = parts[0];
  // A script or region we do not carry (zh-TW, zh-Hant-HK) must not fall to the plain language.
  if (language === 'zh') {
    if (parts.includes('hant') || ['tw', 'hk', 'mo'].some((r) => parts.includes(r))) return null;
    return 'zh-CN';
  }
  if (language === 'iw') return 'he';
  if (language === 'pt') return 'pt-BR';
  return LOCALES.find((l) => l.code.toLowerCase() === language)?.code ?? null;
}

/**
 * The first of the person's preferred languages that we carry, matched by language when the
 * region differs (pt-PT reads pt-BR, de-AT reads de); English when none matches.
 */
export function pickLocale(preferred: readonly string[] | undefined | null): Locale {
  for (const tag of preferred ?? []) {
    const match = typeof tag === 'string' ? matchOne(tag) : null;
    if (match) return match;
  }
  return DEFAULT_LOCALE;
}

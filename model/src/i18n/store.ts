// The language a page shows: one per page, switched at run time, with the page's lang and dir.
import { createTranslator, type Messages, type Translator } from './translator';
import { DEFAULT_LOCALE, directionOf, isLocale, PSEUDO_LOCALE, type AnyLocale, type Locale } from './locales';

export type CatalogueLoader = (locale: Locale) => Promise<Messages>;

export interface LanguageStore {
  current(): Translator;
  subscribe(listener: () => void): () => void;
  /** Loads the language's catalogue (once) and switches to it; a later call wins over an earlier one. */
  setLocale(locale: AnyLocale): Promise<Translator>;
}

export function createLanguageStore(english: Messages, load: CatalogueLoader, doc?: Document): LanguageStore {
  let active = createTranslator(DEFAULT_LOCALE, english, english);
  let request = 0;
  const loaded = new Map<AnyLocale, Promise<Messages>>();
  const listeners = new Set<() => void>();

  function apply(translator: Translator) {
    active = translator;
    if (doc) {
      doc.documentElement.lang = translator.locale;
      doc.documentElement.dir = translator.dir;
    }
    for (const listener of listeners) listener();
  }

  function messagesOf(locale: AnyLocale): Promise<Messages> {
    if (locale === DEFAULT_LOCALE) return Promise.resolve(english);
    // Only layout checks ask for it, so it stays out of the first load.
    if (locale === PSEUDO_LOCALE) return import('./pseudo').then((p) => p.pseudoMessages(english));
    let pending = loaded.get(locale);
    if (!pending) {
      pending = load(locale as Locale);
      // A failed load (offline) may be tried again later.
      pending.catch(() => loaded.delete(locale));
      loaded.set(locale, pending);
    }
    return pending;
  }

  if (doc) {
    doc.documentElement.lang = DEFAULT_LOCALE;
    doc.documentElement.dir = directionOf(DEFAULT_LOCALE);
  }

  return {
    current: () => active,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    async setLocale(locale) {
      const wanted: AnyLocale = isLocale(locale) || locale === PSEUDO_LOCALE ? locale : DEFAULT_LOCALE;
      const mine = ++request;
      if (wanted === active.locale) return active;
      const messages = await messagesOf(wanted);
      if (mine !== request) return active;
      apply(createTranslator(wanted, messages, english));
      return active;
    },
  };
}

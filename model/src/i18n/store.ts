// The language a page shows: one per page, switched at run time, with the page's lang and dir.
// A lazily loaded page may ask for its own area of texts: they join the current language and
// every later one.
import { createTranslator, type Messages, type Translator } from './translator';
import { DEFAULT_LOCALE, directionOf, isLocale, PSEUDO_LOCALE, type AnyLocale, type Locale } from './locales';

/** A language's first texts (no area), or one area's. */
export type CatalogueLoader = (locale: Locale, area?: string) => Promise<Messages>;

export interface LanguageStore {
  current(): Translator;
  subscribe(listener: () => void): () => void;
  /** Loads the language's catalogue (once) and switches to it; a later call wins over an earlier one. */
  setLocale(locale: AnyLocale): Promise<Translator>;
  /**
   * Adds an area's texts to the current language, and to every language switched to later; until
   * they arrive, they read English. A failed load rejects and is tried again on the next call or switch.
   */
  loadArea(area: string): Promise<void>;
}

export function createLanguageStore(english: Messages, load: CatalogueLoader, doc?: Document): LanguageStore {
  let active = createTranslator(DEFAULT_LOCALE, english, english);
  let activeMessages = english;
  // English and the pseudo-locale carry every text; another language only the areas it loaded.
  let activeAreas = new Set<string>();
  let request = 0;
  const asked = new Set<string>();
  const loaded = new Map<string, Promise<Messages>>();
  const listeners = new Set<() => void>();

  const complete = (locale: AnyLocale) => locale === DEFAULT_LOCALE || locale === PSEUDO_LOCALE;

  function apply(locale: AnyLocale, messages: Messages, areas: Set<string>) {
    active = createTranslator(locale, messages, english);
    activeMessages = messages;
    activeAreas = areas;
    if (doc) {
      doc.documentElement.lang = locale;
      doc.documentElement.dir = active.dir;
    }
    for (const listener of listeners) listener();
  }

  function part(locale: Locale, area?: string): Promise<Messages> {
    const id = `${locale} ${area ?? ''}`;
    let pending = loaded.get(id);
    if (!pending) {
      pending = load(locale, area);
      // A failed load (offline) may be tried again later.
      pending.catch(() => loaded.delete(id));
      loaded.set(id, pending);
    }
    return pending;
  }

  function messagesOf(locale: AnyLocale): Promise<Messages> {
    if (locale === DEFAULT_LOCALE) return Promise.resolve(english);
    // Only layout checks ask for it, so it stays out of the first load.
    if (locale === PSEUDO_LOCALE) return import('./pseudo').then((p) => p.pseudoMessages(english));
    return part(locale as Locale);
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
      let messages = await messagesOf(wanted);
      if (mine !== request) return active;
      const areas = new Set<string>();
      if (!complete(wanted)) {
        // Areas asked for while these load are loaded too; one that fails reads English until asked again.
        const tried = new Set<string>();
        for (let more = [...asked]; more.length; more = [...asked].filter((a) => !tried.has(a))) {
          more.forEach((a) => tried.add(a));
          const got = await Promise.allSettled(more.map((a) => part(wanted as Locale, a)));
          if (mine !== request) return active;
          got.forEach((r, i) => {
            if (r.status === 'fulfilled') {
              messages = { ...messages, ...r.value };
              areas.add(more[i]);
            }
          });
        }
      }
      apply(wanted, messages, areas);
      return active;
    },
    async loadArea(area) {
      asked.add(area);
      const locale = active.locale;
      if (complete(locale) || activeAreas.has(area)) return;
      const messages = await part(locale as Locale, area);
      // A switch since then has loaded the area for its own language.
      if (active.locale !== locale || activeAreas.has(area)) return;
      apply(locale, { ...activeMessages, ...messages }, new Set([...activeAreas, area]));
    },
  };
}

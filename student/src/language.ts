// The student page's language: the phone's preferred languages, or the one picked in the switcher.
import { installLanguageStore, languageStore } from '@quillora/model/i18n/active';
import { isLocale, pickLocale, PSEUDO_LOCALE, type AnyLocale, type Locale } from '@quillora/model/i18n/locales';
import { createLanguageStore, type LanguageStore } from '@quillora/model/i18n/store';
import { loadStudentCatalogue, studentEnglish, type StudentPageArea } from '@quillora/model/i18n/studentCatalogues';
import { parseRoute, type Route } from './lib/routes';

export const LANGUAGE_KEY = 'quillora-prototypes.language';

function saved(): Locale | null {
  try {
    const value = window.localStorage.getItem(LANGUAGE_KEY);
    return isLocale(value) ? value : null;
  } catch {
    return null;
  }
}

/** `?lang=` picks a language for one visit (links in a teacher's message, layout checks). */
function fromAddress(): AnyLocale | null {
  const value = new URLSearchParams(window.location.search).get('lang');
  return isLocale(value) || value === PSEUDO_LOCALE ? value : null;
}

export function initialLocale(): AnyLocale {
  return (
    fromAddress() ?? saved() ?? pickLocale(navigator.languages?.length ? navigator.languages : [navigator.language])
  );
}

/** The pages whose own texts are fetched apart from the first load. */
const PAGE_AREAS: Partial<Record<Route['kind'], StudentPageArea>> = { about: 'about', remote: 'remote' };

/** Installs the page's store and loads its first language; English stays if that fails. */
export async function startLanguage(): Promise<LanguageStore> {
  const store = createLanguageStore(studentEnglish(), loadStudentCatalogue, document);
  installLanguageStore(store);
  // A page opened straight from a link gets its own texts with the language, not a moment after.
  const area = PAGE_AREAS[parseRoute(window.location.pathname).kind];
  if (area) void store.loadArea(area);
  try {
    await store.setLocale(initialLocale());
  } catch (error) {
    console.error('[i18n] language not loaded:', error);
  }
  return store;
}

export async function chooseLanguage(locale: Locale): Promise<void> {
  try {
    window.localStorage.setItem(LANGUAGE_KEY, locale);
  } catch {
    // private mode: the choice lasts for this page only
  }
  await languageStore()?.setLocale(locale);
}

// The teacher's screens' language: the one set in the control window, else the system's
// (the host passes its languages; a browser has its own), else English.
import { installLanguageStore, languageStore } from '@quillora/model/i18n/active';
import { isLocale, pickLocale, PSEUDO_LOCALE, type AnyLocale, type Locale } from '@quillora/model/i18n/locales';
import { createLanguageStore, type LanguageStore } from '@quillora/model/i18n/store';
import { loadTeacherCatalogue, teacherEnglish } from '@quillora/model/i18n/teacherCatalogues';
import { readStorage, removeStorage, STORAGE_PREFIX, writeStorage } from '../kit/storage';
import { invoke, windowLabel } from '../shell/bridge';

export const LANGUAGE_KEY = `${STORAGE_PREFIX}.teacher-language`;

/** The language set in the control window; null follows the system. */
export function savedLanguage(): Locale | null {
  const value = readStorage(LANGUAGE_KEY);
  return isLocale(value) ? value : null;
}

/** The system's preferred languages: the host's when inside it, the browser's otherwise. */
export function systemLanguages(): readonly string[] {
  const fromHost = typeof window === 'undefined' ? undefined : window.__QUILLORA_SHELL__?.languages;
  if (Array.isArray(fromHost) && fromHost.length) return fromHost;
  if (typeof navigator === 'undefined') return [];
  return navigator.languages?.length ? navigator.languages : [navigator.language];
}

/** `?lang=` picks a language for one visit (layout checks in the pseudo-locale). */
function fromAddress(): AnyLocale | null {
  const value = typeof window === 'undefined' ? null : new URLSearchParams(window.location.search).get('lang');
  return isLocale(value) || value === PSEUDO_LOCALE ? value : null;
}

export function initialLocale(): AnyLocale {
  return fromAddress() ?? savedLanguage() ?? pickLocale(systemLanguages());
}

/** Installs the page's store and loads its first language; English stays if that fails. */
export async function startLanguage(doc: Document = document): Promise<LanguageStore> {
  const store = createLanguageStore(teacherEnglish(), loadTeacherCatalogue, doc);
  installLanguageStore(store);
  // The control window, the overlay and the browser tabs share the setting: each follows a change.
  window.addEventListener('storage', (event) => {
    if (event.key === LANGUAGE_KEY || event.key === null) void switchTo(store);
  });
  await switchTo(store);
  return store;
}

async function switchTo(store: LanguageStore): Promise<void> {
  try {
    await store.setLocale(initialLocale());
  } catch (error) {
    console.error('[i18n] language not loaded:', error);
  }
  tellHost(store.current().locale);
}

/** The host's own texts (tray menu, its messages) follow the control window's language. */
function tellHost(locale: AnyLocale): void {
  if (windowLabel() !== 'control') return;
  // the tray keeps its last language when this fails; nothing on the page depends on it
  invoke('set_language', { language: locale }).catch((error) => console.warn('[i18n] host language:', error));
}

/** Sets the teacher's language (null: follow the system again) and shows it. */
export async function chooseLanguage(locale: Locale | null): Promise<void> {
  if (locale) writeStorage(LANGUAGE_KEY, locale);
  else removeStorage(LANGUAGE_KEY);
  const store = languageStore();
  if (store) await switchTo(store);
}

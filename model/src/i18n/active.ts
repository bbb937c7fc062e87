// The page's one language store, for code outside components (error texts) and for the hooks.
import { commonEnglish } from './common';
import { createTranslator, type Translator } from './translator';
import type { LanguageStore } from './store';

let installed: LanguageStore | null = null;
let englishOnly: Translator | null = null;

export function installLanguageStore(store: LanguageStore | null): void {
  installed = store;
}

export function languageStore(): LanguageStore | null {
  return installed;
}

/** The page's translator; plain English where no store is installed (tests, tools). */
export function activeTranslator(): Translator {
  if (installed) return installed.current();
  englishOnly ??= createTranslator('en', commonEnglish(), commonEnglish());
  return englishOnly;
}

// Components read the page's language through this hook and re-render when it changes.
import { createElement, Fragment, useEffect, useSyncExternalStore, type ReactNode } from 'react';
import { activeTranslator, languageStore } from './active';
import type { RichValues, Translator } from './translator';

const noSubscription = () => () => {};

export function useTranslator(): Translator {
  const store = languageStore();
  return useSyncExternalStore(store ? store.subscribe : noSubscription, activeTranslator, activeTranslator);
}

/** A lazily loaded page's own texts: asked for when it opens, in English until they arrive. */
export function useCatalogueArea(area: string): void {
  useEffect(() => {
    languageStore()
      ?.loadArea(area)
      .catch((error: unknown) => console.error(`[i18n] ${area} texts not loaded:`, error));
  }, [area]);
}

/** A message with tags or element values as React content. */
export function rich(t: Translator, key: string, values: RichValues<ReactNode>): ReactNode {
  return createElement(Fragment, null, ...t.parts<ReactNode>(key, values));
}

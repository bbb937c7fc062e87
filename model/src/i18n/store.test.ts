import { describe, expect, it } from 'vitest';
import { createLanguageStore } from './store';
import type { Messages } from './translator';

const english: Messages = {
  hello: 'Hello {name}',
  votes: '{count, plural, one {# vote} other {# votes}}',
  only: 'English only',
};
const german: Messages = { hello: 'Hallo {name}', votes: '{count, plural, one {# Stimme} other {# Stimmen}}' };
const arabic: Messages = {
  hello: 'مرحبًا {name}',
  votes: '{count, plural, zero {لا أصوات} one {صوت واحد} two {صوتان} few {# أصوات} many {# صوتًا} other {# صوت}}',
};

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('the language store', () => {
  it('switches language, sets lang and dir, and falls back to English for a missing key', async () => {
    const store = createLanguageStore(english, async (l) => (l === 'de' ? german : arabic), document);
    const seen: string[] = [];
    store.subscribe(() => seen.push(store.current().locale));

    await store.setLocale('de');
    expect(store.current().t('hello', { name: 'Ada' })).toBe('Hallo Ada');
    expect(store.current().t('votes', { count: 2 })).toBe('2 Stimmen');
    expect(store.current().t('only')).toBe('English only');
    expect(document.documentElement.lang).toBe('de');
    expect(document.documentElement.dir).toBe('ltr');

    await store.setLocale('ar');
    expect([0, 1, 2, 3, 11, 100].map((count) => store.current().t('votes', { count }))).toEqual([
      'لا أصوات',
      'صوت واحد',
      'صوتان',
      '3 أصوات',
      '11 صوتًا',
      '100 صوت',
    ]);
    expect(document.documentElement.dir).toBe('rtl');
    expect(seen).toEqual(['de', 'ar']);
  });

  it('lets the latest choice win when an earlier catalogue arrives late', async () => {
    const slow = deferred<Messages>();
    const store = createLanguageStore(english, (l) => (l === 'de' ? slow.promise : Promise.resolve(arabic)));
    const first = store.setLocale('de');
    await store.setLocale('ar');
    slow.resolve(german);
    await first;
    expect(store.current().locale).toBe('ar');
  });

  it('stays in its language when a catalogue fails to load, and can try again', async () => {
    let fail = true;
    const store = createLanguageStore(english, async () => {
      if (fail) throw new Error('offline');
      return german;
    });
    await expect(store.setLocale('de')).rejects.toThrow('offline');
    expect(store.current().locale).toBe('en');
    fail = false;
    await store.setLocale('de');
    expect(store.current().t('hello', { name: 'Ada' })).toBe('Hallo Ada');
  });

  it('reads an unknown language as English', async () => {
    const store = createLanguageStore(english, async () => german);
    await store.setLocale('xx' as never);
    expect(store.current().locale).toBe('en');
  });

  it('gives the pseudo-locale accented text 40 % longer with placeholders intact', async () => {
    const store = createLanguageStore({ ...english, long: 'Join a class' }, async () => german);
    await store.setLocale('en-XA');
    const text = store.current().t('long');
    expect(text.startsWith('Ĵöîñ á çļášš')).toBe(true);
    expect(text.length).toBeGreaterThanOrEqual(Math.ceil('Join a class'.length * 1.4));
    expect(store.current().t('hello', { name: 'Ada' })).toContain('Ada');
  });
});

describe('areas of texts a lazily loaded page asks for', () => {
  const englishAll: Messages = { ...english, 'about.title': 'About your data', 'error.LATE': 'Not active.' };
  const areas: Record<string, Record<string, Messages>> = {
    de: { about: { 'about.title': 'Über deine Daten', 'error.LATE': 'Nicht aktiv.' } },
    ar: { about: { 'about.title': 'عن بياناتك', 'error.LATE': 'غير نشط.' } },
  };
  const firstTexts: Record<string, Messages> = { de: german, ar: arabic };

  function loaderOf(log: string[], fail = new Set<string>()) {
    return async (locale: string, area?: string) => {
      const id = `${locale}:${area ?? 'first'}`;
      log.push(id);
      if (fail.has(id)) throw new Error(`offline ${id}`);
      return area ? areas[locale][area] : firstTexts[locale];
    };
  }

  it('joins the current language, reads English before it arrives, and follows a switch', async () => {
    const log: string[] = [];
    const store = createLanguageStore(englishAll, loaderOf(log));
    await store.setLocale('de');
    // Not yet asked for: English, never the key.
    expect(store.current().t('error.LATE')).toBe('Not active.');
    const seen: string[] = [];
    store.subscribe(() => seen.push(store.current().t('about.title')));

    await store.loadArea('about');
    expect(store.current().t('about.title')).toBe('Über deine Daten');
    expect(store.current().t('hello', { name: 'Ada' })).toBe('Hallo Ada');
    expect(seen).toEqual(['Über deine Daten']);

    await store.setLocale('ar');
    expect(store.current().t('about.title')).toBe('عن بياناتك');
    expect(store.current().t('error.LATE')).toBe('غير نشط.');
    await store.setLocale('de');
    await store.loadArea('about');
    // each part fetched once
    expect(log).toEqual(['de:first', 'de:about', 'ar:first', 'ar:about']);
  });

  it('needs nothing in English, and loads an area asked for then on the next switch', async () => {
    const log: string[] = [];
    const store = createLanguageStore(englishAll, loaderOf(log));
    await store.loadArea('about');
    expect(store.current().t('about.title')).toBe('About your data');
    expect(log).toEqual([]);
    await store.setLocale('ar');
    expect(store.current().t('about.title')).toBe('عن بياناتك');
  });

  it('loads an area asked for while a switch is on its way', async () => {
    const slow = deferred<Messages>();
    const store = createLanguageStore(englishAll, async (locale, area) => (area ? areas[locale][area] : slow.promise));
    const switching = store.setLocale('de');
    await store.loadArea('about');
    slow.resolve(german);
    await switching;
    expect(store.current().t('about.title')).toBe('Über deine Daten');
  });

  it('keeps the language when an area fails, shows English there, and tries again', async () => {
    const log: string[] = [];
    const fail = new Set(['de:about']);
    const store = createLanguageStore(englishAll, loaderOf(log, fail));
    await store.setLocale('de');
    await expect(store.loadArea('about')).rejects.toThrow('offline de:about');
    expect(store.current().locale).toBe('de');
    expect(store.current().t('error.LATE')).toBe('Not active.');

    fail.clear();
    await store.loadArea('about');
    expect(store.current().t('error.LATE')).toBe('Nicht aktiv.');
    expect(log).toEqual(['de:first', 'de:about', 'de:about']);
  });

  it('switches language without an area that fails, and fetches it on the next ask', async () => {
    const log: string[] = [];
    const fail = new Set(['ar:about']);
    const store = createLanguageStore(englishAll, loaderOf(log, fail));
    await store.setLocale('de');
    await store.loadArea('about');
    await store.setLocale('ar');
    expect(store.current().locale).toBe('ar');
    expect(store.current().t('hello', { name: 'Ada' })).toBe('مرحبًا Ada');
    expect(store.current().t('about.title')).toBe('About your data');

    fail.clear();
    await store.loadArea('about');
    expect(store.current().t('about.title')).toBe('عن بياناتك');
  });
});

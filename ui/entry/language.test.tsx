import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { installLanguageStore, languageStore } from '@quillora/model/i18n/active';
import { ERROR_TEXTS, errorText } from '@quillora/model/errorText';
import { StartScreen } from '../control/StartScreen';
import { desktopTip } from '../control/text';
import { chooseLanguage, initialLocale, LANGUAGE_KEY, startLanguage } from './language';

const testStore = languageStore();

function system({ host, browser }: { host?: string[]; browser: string[] }) {
  window.__QUILLORA_SHELL__ = host ? { label: 'main', languages: host } : undefined;
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(browser);
}

beforeEach(() => window.localStorage.clear());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete window.__QUILLORA_SHELL__;
  window.localStorage.clear();
  installLanguageStore(testStore);
});

describe('the teacher language at start', () => {
  it.each([
    ['the host system language over the page engine', ['ja-JP', 'en-US'], ['en-US'], null, 'ja'],
    ['the browser languages outside the host', undefined, ['pt-PT', 'en'], null, 'pt-BR'],
    ['the browser languages when the host names none', [], ['ar-EG'], null, 'ar'],
    ['English when no preferred language is carried', ['sv-SE'], ['fi'], null, 'en'],
    ['the remembered setting over the system', ['ja-JP'], ['de'], 'he', 'he'],
    ['the system when the remembered value is no language of ours', ['ko-KR'], ['de'], 'xx', 'ko'],
  ])('takes %s', (_, host, browser, saved, expected) => {
    system({ host, browser });
    if (saved) window.localStorage.setItem(LANGUAGE_KEY, saved);
    expect(initialLocale()).toBe(expected);
  });
});

describe('the language setting', () => {
  it('switches the start screen, marks lang and dir, and is remembered until set back to the system', async () => {
    system({ host: ['de-DE'], browser: ['en-US'] });
    await startLanguage(document);
    const user = userEvent.setup();
    render(<StartScreen onThemeChange={() => {}} onStart={async () => undefined} tip="" />);
    expect(screen.getByRole('button', { name: 'Kurs starten' })).toBeInTheDocument();
    expect([document.documentElement.lang, document.documentElement.dir]).toEqual(['de', 'ltr']);

    const setting = screen.getByRole('combobox', { name: 'Sprache' });
    await user.selectOptions(setting, 'ar');
    expect(await screen.findByRole('button', { name: 'بدء الحصة' })).toBeInTheDocument();
    expect([document.documentElement.lang, document.documentElement.dir]).toEqual(['ar', 'rtl']);
    expect(window.localStorage.getItem(LANGUAGE_KEY)).toBe('ar');
    expect(screen.getByRole('combobox', { name: 'اللغة' })).toHaveValue('ar');

    await user.selectOptions(screen.getByRole('combobox', { name: 'اللغة' }), '');
    expect(await screen.findByRole('button', { name: 'Kurs starten' })).toBeInTheDocument();
    expect(window.localStorage.getItem(LANGUAGE_KEY)).toBeNull();
  });

  it('reads every backend error in the teacher language, those only a teacher meets included', async () => {
    system({ host: ['ja-JP'], browser: ['en-US'] });
    await startLanguage(document);
    expect(errorText({ message: 'REPLY_TOO_LONG' })).toBe('返信が長すぎます（1,000 文字まで）。');
    expect(errorText({ message: 'SESSION_FULL' })).toBe('この授業の質問数が上限に達しました。');
    const untranslated = Object.entries(ERROR_TEXTS).filter(([code, text]) => errorText({ message: code }) === text);
    expect(untranslated).toEqual([]);
  });

  it('follows a language set in another window of the app', async () => {
    system({ host: ['en-GB'], browser: ['en-GB'] });
    const store = await startLanguage(document);
    expect(store.current().locale).toBe('en');
    window.localStorage.setItem(LANGUAGE_KEY, 'ja');
    await act(async () => {
      window.dispatchEvent(new StorageEvent('storage', { key: LANGUAGE_KEY, newValue: 'ja' }));
      await vi.waitFor(() => expect(store.current().locale).toBe('ja'));
    });
    expect(desktopTip(false, store.current())).toBe(
      'ヒント: 授業中は Ctrl+Alt+A でパネルを表示・非表示にできます。このデスクトップにはシステムトレイがないため、Quillora はトレイアイコンを表示しません。',
    );
  });

  it('keeps English when a language cannot be loaded', async () => {
    system({ browser: ['en'] });
    const store = await startLanguage(document);
    const load = vi.spyOn(store, 'setLocale').mockRejectedValueOnce(new Error('offline'));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await chooseLanguage('fr');
    expect(load).toHaveBeenCalledWith('fr');
    expect(store.current().locale).toBe('en');
  });
});

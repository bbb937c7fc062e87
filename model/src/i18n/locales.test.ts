import { describe, expect, it } from 'vitest';
import { directionOf, pickLocale } from './locales';

describe('picking a language from the preferred ones', () => {
  it.each([
    [['de-DE', 'en-US'], 'de'],
    [['de-AT'], 'de'],
    [['pt-PT', 'en'], 'pt-BR'],
    [['pt'], 'pt-BR'],
    [['zh-CN'], 'zh-CN'],
    [['zh-Hans-SG'], 'zh-CN'],
    [['zh'], 'zh-CN'],
    // traditional script is not carried: the next preference wins, not simplified Chinese
    [['zh-TW', 'ja-JP'], 'ja'],
    [['zh-Hant-HK'], 'en'],
    [['iw-IL'], 'he'],
    [['ar-EG'], 'ar'],
    [['sv-SE', 'fr-CA'], 'fr'],
    [['en_GB'], 'en'],
    [['sv-SE', 'fi'], 'en'],
    [[], 'en'],
    [['', ' '], 'en'],
  ])('%j reads %s', (preferred, locale) => {
    expect(pickLocale(preferred)).toBe(locale);
  });

  it('reads English without any preference', () => {
    expect(pickLocale(undefined)).toBe('en');
  });

  it.each([
    ['ar', 'rtl'],
    ['he', 'rtl'],
    ['de', 'ltr'],
    ['en-XA', 'ltr'],
  ] as const)('%s is written %s', (locale, dir) => {
    expect(directionOf(locale)).toBe(dir);
  });
});

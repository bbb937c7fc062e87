import { describe, expect, it } from 'vitest';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { parse, TYPE } from '@formatjs/icu-messageformat-parser';
import { sharedAreaOf, studentAreaOf, STUDENT_AREAS, type SharedArea } from './areas';
import { catalogueProblems } from './check';
import { commonEnglish } from './common';
import { LOCALES } from './locales';

const here = import.meta.dirname;
const read = (area: string, locale: string): Record<string, string> =>
  JSON.parse(readFileSync(join(here, 'catalogues', area, `${locale}.json`), 'utf8'));

// English shared texts live in the code's tables; each shared file holds its part of them.
const sharedEnglish = (area: SharedArea) => () =>
  Object.fromEntries(
    Object.entries(commonEnglish() as Record<string, string>).filter(([k]) => sharedAreaOf(k) === area),
  );

const AREAS: Record<string, () => Record<string, string>> = {
  common: sharedEnglish('common'),
  'teacher-errors': sharedEnglish('teacher-errors'),
  student: () => read('student', 'en'),
  'student-about': () => read('student-about', 'en'),
  'student-remote': () => read('student-remote', 'en'),
  teacher: () => read('teacher', 'en'),
  report: () => read('report', 'en'),
  host: () => read('host', 'en'),
};

describe('the catalogue check', () => {
  const english = { greeting: 'Hello {name}', votes: '{count, plural, one {# vote} other {# votes}}', plain: 'Hi' };
  it.each([
    ['a key is missing', 'de', { greeting: 'Hallo {name}', plain: 'Hi' }, 'de: missing votes'],
    ['a placeholder is renamed', 'de', { ...english, greeting: 'Hallo {nom}' }, 'de: greeting has placeholders'],
    ['a plural is made plain', 'de', { ...english, votes: '{count} Stimmen' }, 'de: votes has placeholders'],
    [
      'a needed plural form is left out',
      'ru',
      { ...english, votes: '{count, plural, one {# голос} other {# голосов}}' },
      'ru: votes lacks plural forms few, many',
    ],
    [
      'a form the language lacks is added',
      'ja',
      { ...english, votes: '{count, plural, one {#票} other {#票}}' },
      'ja: votes has plural forms one the language lacks',
    ],
    ['a message does not parse', 'fr', { ...english, greeting: 'Bonjour {name' }, 'fr: greeting does not parse'],
    ['a key English does not have', 'de', { ...english, extra: 'x' }, 'de: extra is not in English'],
    ['a message is empty', 'de', { ...english, plain: ' ' }, 'de: plain is empty'],
    [
      'a form hides the number',
      'he',
      { ...english, votes: '{count, plural, one {הצבעה אחת} two {# הצבעות} other {# הצבעות}}' },
      'he: votes drops the number # from a form of count',
    ],
  ])('fails when %s', (_, locale, translated, problem) => {
    const problems = catalogueProblems(locale, english, translated);
    expect(problems.some((p) => p.startsWith(problem))).toBe(true);
  });

  it('passes a faithful translation', () => {
    const arabic = {
      greeting: 'مرحبًا {name}',
      votes: '{count, plural, zero {# صوت} one {# صوت} two {# صوتان} few {# أصوات} many {# صوتًا} other {# صوت}}',
      plain: 'أهلًا',
    };
    expect(catalogueProblems('ar', english, arabic)).toEqual([]);
  });
});

describe.each(Object.keys(AREAS))('the %s catalogues', (area) => {
  const english = AREAS[area]();

  it('are there for every language and nothing else', () => {
    const files = readdirSync(join(here, 'catalogues', area)).map((f) => f.replace(/\.json$/, ''));
    const shared = area === 'common' || area === 'teacher-errors';
    const expected = LOCALES.map((l) => l.code).filter((c) => !shared || c !== 'en');
    expect(files.sort()).toEqual(expected.sort());
  });

  it.each(LOCALES.filter((l) => l.code !== 'en').map((l) => l.code))('%s matches English', (locale) => {
    expect(catalogueProblems(locale, english, read(area, locale))).toEqual([]);
  });
});

it.each(STUDENT_AREAS)('every English text in %s belongs there', (area) => {
  const stray = Object.keys(read(area, 'en')).filter((key) => studentAreaOf(key) !== area);
  expect(stray).toEqual([]);
});

it('the first load keeps every error text a student meets', () => {
  const common = AREAS.common();
  for (const code of ['SESSION_FULL', 'QUESTION_TOO_LONG', 'ALREADY_VOTED', 'POLL_ANSWER_EMPTY', 'STUDENT_PAUSED']) {
    expect(common, code).toHaveProperty([`error.${code}`]);
  }
  expect(common).toHaveProperty(['error.offline']);
  expect(common).not.toHaveProperty(['error.REPLY_TOO_LONG']);
});

it('English error texts are plain text, read without the parser', () => {
  for (const [key, text] of Object.entries(commonEnglish())) {
    expect(parse(text as string), key).toEqual([{ type: 0, value: text }]);
  }
});

// The desktop host puts its arguments in by name and prints the rest as written, without an
// ICU formatter: its messages may hold nothing else.
it.each(LOCALES.map((l) => l.code))("the host's %s texts are plain text with named arguments", (locale) => {
  for (const [key, text] of Object.entries(read('host', locale))) {
    const rebuilt = parse(text)
      .map((el) => (el.type === TYPE.literal ? el.value : el.type === TYPE.argument ? `{${el.value}}` : '\u0000'))
      .join('');
    expect(rebuilt, `${locale} ${key}`).toBe(text);
  }
});

import { describe, expect, it } from 'vitest';
import cases from './cloudCases.json';
import { cloudEntries } from './pollCloud';
import type { PollTextAnswer } from './types';

// The same table runs against the backend's e-mailed report, so both stay one rule.
describe('cloudEntries on the shared cases', () => {
  it.each(cases.map((c) => [c.case, c] as const))('%s', (_name, c) => {
    const cloud = cloudEntries(c.answers as unknown as PollTextAnswer[]);
    expect(cloud.map((e) => [e.term, e.count])).toEqual(c.ranked);
  });
});

describe('cloudEntries on a live poll', () => {
  it('folds an answer once per language: the same text keeps each language its own stop words', () => {
    const answers = (lang: string) => [{ text: 'Die Sonne', count: 1, lang }];
    expect(cloudEntries(answers('de')).map((e) => e.term)).toEqual(['sonne']);
    expect(cloudEntries(answers('en')).map((e) => e.term)).toEqual(['die sonne']);
    expect(cloudEntries(answers('de')).map((e) => e.term)).toEqual(['sonne']);
  });

  it('adds up counts afresh on every update', () => {
    const once = cloudEntries([{ text: 'sun', count: 1, lang: 'en' }]);
    const twice = cloudEntries([
      { text: 'sun', count: 2, lang: 'en' },
      { text: 'The sun', count: 1, lang: 'en' },
    ]);
    expect(once).toEqual([{ term: 'sun', count: 1, weight: 3 }]);
    expect(twice).toEqual([{ term: 'sun', count: 3, weight: 3 }]);
  });
});

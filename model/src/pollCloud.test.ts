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

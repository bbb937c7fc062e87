import { describe, expect, it } from 'vitest';
import { pollPercent, pollRows } from './percent';

describe('pollPercent', () => {
  it.each([
    [0, 0, 0],
    [3, 0, 0],
    [1, 2, 50],
    [1, 3, 33],
    [2, 3, 67],
    [1, 8, 13], // 12.5 rounds up
    [3, 8, 38], // 37.5 rounds up
    [1, 200, 1], // 0.5 rounds up
    [7, 40, 18], // 17.5
    [1, 201, 0],
    [5, 5, 100],
    [0, 9, 0],
  ])('%i of %i → %i%%', (count, total, percent) => {
    expect(pollPercent(count, total)).toBe(percent);
  });
});

describe('pollRows', () => {
  it('reads missing counts and total as 0', () => {
    expect(pollRows({ options: ['Yes', 'No', 'Maybe'], counts: [3], total: 4 })).toEqual([
      { index: 0, option: 'Yes', votes: 3, percent: 75 },
      { index: 1, option: 'No', votes: 0, percent: 0 },
      { index: 2, option: 'Maybe', votes: 0, percent: 0 },
    ]);
    expect(pollRows({ options: ['A', 'B'], counts: [1, 1] }).map((r) => r.percent)).toEqual([0, 0]);
    expect(pollRows(null)).toEqual([]);
  });
});

import { describe, expect, it } from 'vitest';
import { rowSpan } from './windowedRows';

describe('rowSpan: the room a row takes in a list whose sibling margins collapse', () => {
  it.each([
    // height, margin top, margin bottom, first row, span
    ['a live row', 101, 0, 28, false, 129],
    ['the first live row', 101, 0, 28, true, 129],
    ['an answered row', 90, 0, 14, false, 104],
    ['an answered row with reactions after another row: 26 above, 14 of them shared', 90, 26, 14, false, 116],
    ['the first answered row with reactions: all 26 above', 90, 26, 14, true, 130],
    ['a row that has folded away', 0, 0, 0, false, 0],
  ])('%s', (_name, height, top, bottom, first, span) => {
    expect(rowSpan(height, top, bottom, first)).toBe(span);
  });
});

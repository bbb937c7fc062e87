import { describe, expect, it } from 'vitest';
import type { ClassSession } from '@quillora/model/types';
import { cleanText, longDate, metaLine, reportFileName, wrapText } from './text';

const session = (o: Partial<ClassSession> = {}): ClassSession => ({
  id: 's',
  code: 'ABCDEF',
  title: null,
  status: 'closed',
  created_at: '2025-03-03T09:05:00.000Z',
  closed_at: null,
  expires_at: '2025-03-03T21:05:00.000Z',
  ...o,
});
describe('cleanText', () => {
  // everything a font can draw is kept, as the e-mailed report keeps it
  it.each([
    [
      '\u2018single\u2019 \u201Cdouble\u201D a\u2013b\u2014c wait\u2026',
      '\u2018single\u2019 \u201Cdouble\u201D a\u2013b\u2014c wait\u2026',
    ],
    ['caf\u0065\u0301 na\u00efve \u00a3', 'caf\u00e9 na\u00efve \u00a3'], // NFC composes é
    ['I \u2764\uFE0F this \u{1F600}', 'I \u2764\uFE0F this \u{1F600}'],
    ['line1\r\nline2\rline3\tx\u0007\u009B', 'line1\nline2\nline3 x'],
    [
      '\u0142\u20AC \u03BB\u207B\u2074 \u0645\u0631\u062D\u0628\u0627',
      '\u0142\u20AC \u03BB\u207B\u2074 \u0645\u0631\u062D\u0628\u0627',
    ],
    ['lone \uD83D surrogate', 'lone  surrogate'],
  ])('%j → %j', (input, output) => {
    expect(cleanText(input)).toBe(output);
  });
});

describe('wrapText', () => {
  const width = (s: string) => s.length; // one unit per character
  it.each<[string, number, string[]]>([
    ['', 10, ['']],
    ['short', 10, ['short']],
    ['the quick brown fox jumps', 10, ['the quick', 'brown fox', 'jumps']],
    ['exactly ten', 11, ['exactly ten']],
    ['abcdefghijklmnopqrstuvwxyz', 10, ['abcdefghij', 'klmnopqrst', 'uvwxyz']],
    ['hi abcdefghijkl x', 5, ['hi', 'abcde', 'fghij', 'kl x']],
    ['one\ntwo three\n\nfour', 20, ['one', 'two three', '', 'four']],
    // a long word breaks between user-perceived characters, never inside one
    ['ti\u0301ti\u0301ti\u0301', 4, ['ti\u0301t', 'i\u0301t', 'i\u0301']],
  ])('%j at %i', (text, w, lines) => {
    expect(wrapText(text, w, width)).toEqual(lines);
  });
});

describe('dates, meta line and file name', () => {
  it.each<[Partial<ClassSession>, string, string]>([
    [{}, 'UTC', 'Monday, 3 March 2025, 09:05   |   Code ABC-DEF'],
    [{ closed_at: '2025-03-03T10:15:00.000Z' }, 'UTC', 'Monday, 3 March 2025, 09:05 - 10:15   |   Code ABC-DEF'],
    [{ code: 'ABCDEFG' }, 'Asia/Tokyo', 'Monday, 3 March 2025, 18:05   |   Code ABCDEFG'],
    [{ created_at: '2025-03-02T23:30:00.000Z' }, 'Europe/Berlin', 'Monday, 3 March 2025, 00:30   |   Code ABC-DEF'],
  ])('meta line %#', (o, zone, text) => {
    expect(metaLine(session(o), zone)).toBe(text);
  });

  it.each<[Partial<ClassSession>, string, string]>([
    [{}, 'UTC', 'Quillora report 2025-03-03 09.05 ABC-DEF'],
    [{ code: 'AB12' }, 'America/New_York', 'Quillora report 2025-03-03 04.05 AB12'],
    [{ created_at: '2025-12-31T23:59:00.000Z' }, 'Europe/Paris', 'Quillora report 2026-01-01 00.59 ABC-DEF'],
  ])('file name %#', (o, zone, name) => {
    expect(reportFileName(session(o), zone)).toBe(name);
  });

  it('long date in British form', () => {
    expect(longDate('2024-02-29T12:00:00.000Z', 'UTC')).toBe('Thursday, 29 February 2024');
  });
});

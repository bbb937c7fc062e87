import { describe, expect, it } from 'vitest';
import { directJoinUrl, formatClassCode, formatJoinAddress, remoteUrl } from './formatters';

describe('formatJoinAddress', () => {
  it.each([
    ['https://students.example.org', 'students.example.org/join'],
    ['http://students.example.org///', 'students.example.org/join'],
    ['HTTPS://students.example.org/', 'HTTPS://students.example.org/join'],
    ['students.example.org/', 'students.example.org/join'],
  ])('%s -> %s', (base, expected) => expect(formatJoinAddress(base)).toBe(expected));
});

describe('formatClassCode', () => {
  it.each([
    ['ABCDEF', 'ABC-DEF'],
    ['ABCDE', 'ABCDE'],
    ['ABCDEFG', 'ABCDEFG'],
    ['', ''],
  ])('%s -> %s', (code, expected) => expect(formatClassCode(code)).toBe(expected));
});

describe('join and remote links', () => {
  it('keeps one slash before the path and encodes only the code', () => {
    expect(directJoinUrl('https://s.example//', 'A B/C')).toBe('https://s.example/s/A%20B%2FC');
    expect(remoteUrl('https://s.example//', 'a b/c')).toBe('https://s.example/r/a b/c');
  });
});

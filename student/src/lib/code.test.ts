import { formatCode, isCodeShaped, normalizeCode } from './code';

describe('class codes', () => {
  it.each([
    ['abc-def', 'ABCDEF'],
    ['ABCDEF', 'ABCDEF'],
    ['  aBc dEf ', 'ABCDEF'],
    ['abc–def', 'ABCDEF'], // en dash from a phone keyboard
    ['abc\u2011def', 'ABCDEF'], // non-breaking hyphen
    ['a-b-c-d-e-f', 'ABCDEF'],
    ['', ''],
  ])('normalises %j to %j', (input, expected) => {
    expect(normalizeCode(input)).toBe(expected);
  });

  it.each([
    ['ABCDEF', true],
    ['K7M2PQ', true],
    ['ABCDE', false],
    ['ABCDEFG', false],
    ['ABC_EF', false],
    ['abcdef', false],
    ['ÄBCDEF', false],
  ])('shape of %j is %s', (code, ok) => {
    expect(isCodeShaped(code)).toBe(ok);
  });

  it.each([
    ['ABCDEF', 'ABC-DEF'],
    ['ABCDE', 'ABCDE'],
    ['ABCDEFG', 'ABCDEFG'],
    ['', ''],
  ])('formats %j as %j', (code, shown) => {
    expect(formatCode(code)).toBe(shown);
  });
});

import { describe, expect, test } from 'vitest';
import { base64Bytes, bytesFromBase64 } from './bridge';

const reference = (bytes: ArrayLike<number>) => Buffer.from(Uint8Array.from(bytes)).toString('base64');

describe('base64Bytes', () => {
  test('matches the standard encoding for every length remainder and every byte value', () => {
    const all = Array.from({ length: 256 }, (_, i) => i);
    for (const bytes of [
      [],
      [0],
      [255, 1],
      [1, 2, 3],
      all,
      all.slice(0, 254),
      all.slice(0, 253),
      [...all, ...all].reverse(),
    ]) {
      expect(base64Bytes(bytes)).toBe(reference(bytes));
      expect(base64Bytes(Uint8Array.from(bytes))).toBe(reference(bytes));
    }
  });

  test('encodes a large pseudo-random buffer like the reference', () => {
    const bytes = new Uint8Array(100_003);
    let x = 12345;
    for (let i = 0; i < bytes.length; i++) bytes[i] = (x = (x * 1103515245 + 12345) >>> 0) >>> 24;
    expect(base64Bytes(bytes)).toBe(reference(bytes));
    expect(base64Bytes(Array.from(bytes))).toBe(reference(bytes));
  });

  test('encodes a range of a list the same as that slice on its own', () => {
    const bytes = Array.from({ length: 50 }, (_, i) => (i * 37) & 255);
    for (const [start, end] of [
      [0, 0],
      [0, 49],
      [3, 30],
      [3, 31],
      [3, 32],
      [10, 50],
      [48, 50],
    ])
      for (const list of [bytes, Uint8Array.from(bytes)])
        expect(base64Bytes(list, start, end), `${start}..${end}`).toBe(reference(bytes.slice(start, end)));
    // Only the range is checked: a bad value outside it does not matter.
    expect(base64Bytes([300, 1, 2, 3, -1], 1, 4)).toBe(reference([1, 2, 3]));
  });

  test('refuses a list with anything but whole numbers from 0 to 255, wherever it sits', () => {
    for (const bad of [256, -1, 1.5, '7', true, null, undefined, NaN, Infinity, {}]) {
      for (const at of [0, 1, 2, 3, 4]) {
        const list: unknown[] = [10, 20, 30, 40, 50];
        list[at] = bad;
        expect(base64Bytes(list as number[]), `${String(bad)} at ${at}`).toBeNull();
      }
    }
    // A hole in a sparse list is not a byte either.
    expect(base64Bytes(new Array(4) as number[])).toBeNull();
  });
});

describe('bytesFromBase64', () => {
  test('reads back what the standard encoder wrote, also from inside a longer text', () => {
    const all = Array.from({ length: 256 }, (_, i) => i);
    for (const bytes of [[], [7], [255, 0], [1, 2, 3], all, all.slice(1), all.slice(2)]) {
      const text = reference(bytes);
      expect(Array.from(bytesFromBase64(text, 0, text.length)!)).toEqual(bytes);
      const wrapped = `{"$bytes":"${text}"}`;
      expect(Array.from(bytesFromBase64(wrapped, 11, wrapped.length - 2)!)).toEqual(bytes);
    }
  });

  test('refuses text that is not strict base64', () => {
    for (const bad of [
      'YQ',
      'YQ=',
      'Y===',
      '====',
      'YQ=a',
      '=YWJ',
      'YW=j',
      'Y!==',
      'YWJj\n',
      'YW Jj',
      'YWJ\u00e9',
      'YWJ\u0141',
      'YWJjZA==YWJj',
    ])
      expect(bytesFromBase64(bad, 0, bad.length), JSON.stringify(bad)).toBeNull();
  });
});

import { describe, expect, it } from 'vitest';
import { askRetryDelay, isNetworkFailure, newRequestId } from './askOnce';

describe('newRequestId', () => {
  it('is a version-4 UUID, also when every random byte is set or clear', () => {
    const shape = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
    expect(newRequestId((b) => b.fill(0xff))).toBe('ffffffff-ffff-4fff-bfff-ffffffffffff');
    expect(newRequestId((b) => b.fill(0))).toBe('00000000-0000-4000-8000-000000000000');
    expect(newRequestId()).toMatch(shape);
    expect(newRequestId()).not.toBe(newRequestId());
  });
});

describe('isNetworkFailure', () => {
  it.each([
    [{ message: 'TypeError: Failed to fetch' }, true],
    [{ message: 'TypeError: fetch failed' }, true],
    [new TypeError('NetworkError when attempting to fetch resource.'), true],
    // the server answered: sending again would not help
    [{ message: 'RATE_LIMITED' }, false],
    [{ message: 'DUPLICATE_QUESTION' }, false],
    [null, false],
  ])('%o → %s', (error, expected) => {
    expect(isNetworkFailure(error)).toBe(expected);
  });
});

describe('askRetryDelay', () => {
  it.each([
    [0, 1000],
    [1, 2000],
    [3, 8000],
    [5, 30_000],
    [50, 30_000],
    [-2, 1000],
  ])('after %i lost tries waits %i ms', (failures, ms) => {
    expect(askRetryDelay(failures)).toBe(ms);
  });
});

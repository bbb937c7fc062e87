import { describe, expect, it } from 'vitest';
import { clockTime } from './time';

describe('clockTime', () => {
  it.each<[string | number, string | undefined, string]>([
    ['2025-03-03T09:05:00.000Z', 'UTC', '09:05'],
    ['2025-03-03T00:00:59.000Z', 'UTC', '00:00'],
    ['2025-03-03T23:59:00.000Z', 'Europe/Berlin', '00:59'],
    ['2025-07-01T12:30:00.000Z', 'America/New_York', '08:30'],
    [Date.UTC(2025, 2, 3, 21, 40), 'UTC', '21:40'],
  ])('%s in %s is %s', (time, zone, text) => {
    expect(clockTime(time, zone)).toBe(text);
  });

  it('reads milliseconds and ISO texts in the local zone alike', () => {
    expect(clockTime(new Date(2025, 0, 1, 9, 5).getTime())).toBe('09:05');
    expect(clockTime(new Date(2025, 0, 1, 21, 40).toISOString())).toBe('21:40');
  });
});

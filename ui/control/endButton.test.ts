import { describe, expect, it } from 'vitest';
import { endButtonStep, type EndButtonEvent, type EndButtonState } from './endButton';

describe('"End session" button', () => {
  it.each<[EndButtonState, EndButtonEvent, EndButtonState, string | null]>([
    ['idle', 'click', 'armed', 'arm'],
    ['idle', 'timeout', 'idle', null],
    ['idle', 'answered', 'idle', null],
    ['armed', 'click', 'ending', 'end'],
    ['armed', 'timeout', 'idle', null],
    ['armed', 'answered', 'armed', null],
    ['ending', 'click', 'ending', null],
    ['ending', 'timeout', 'ending', null],
    ['ending', 'answered', 'idle', null],
  ])('%s + %s → %s (%s)', (state, event, next, effect) => {
    expect(endButtonStep(state, event)).toEqual({ state: next, effect });
  });
});

import { describe, expect, it } from 'vitest';
import { isRemoteCommand, isRemoteToken, REMOTE_COMMANDS } from './remote';

describe('remote', () => {
  it('knows the six commands', () => {
    expect(REMOTE_COMMANDS).toEqual(['up', 'down', 'open', 'close', 'answer', 'hide']);
    expect(isRemoteCommand('hide')).toBe(true);
    expect(isRemoteCommand('answer')).toBe(true);
    expect(isRemoteCommand('ANSWER')).toBe(false);
    expect(isRemoteCommand(undefined)).toBe(false);
  });
  it.each([
    ['0123456789abcdef0123456789abcdef', true],
    ['0123456789ABCDEF0123456789abcdef', false],
    ['0123456789abcdef0123456789abcde', false],
    ['0123456789abcdef0123456789abcdef0', false],
    ['0123456789abcdeg0123456789abcdef', false],
    ['', false],
    [null, false],
  ])('isRemoteToken(%j) is %s', (text, ok) => {
    expect(isRemoteToken(text)).toBe(ok);
  });
});

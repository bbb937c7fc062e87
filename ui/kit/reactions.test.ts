import { describe, expect, it } from 'vitest';
import { REACTIONS, reactionEmoji } from './reactions';
import { isRemoteCommand, isRemoteToken, REMOTE_COMMANDS } from './remote';

describe('reaction catalogue', () => {
  it('lists the five reactions in order with their code points', () => {
    expect(REACTIONS.map((r) => [r.key, [...r.emoji].map((c) => c.codePointAt(0)!.toString(16)), r.label])).toEqual([
      ['like', ['1f44d'], 'Like'],
      ['love', ['2764', 'fe0f'], 'Love'],
      ['laugh', ['1f602'], 'Funny'],
      ['wow', ['1f62e'], 'Wow'],
      ['think', ['1f914'], 'Hmm'],
    ]);
    expect(reactionEmoji('wow')).toBe('\u{1F62E}');
    expect(reactionEmoji('angry')).toBe('');
  });
});

describe('remote', () => {
  it('knows the five commands', () => {
    expect(REMOTE_COMMANDS).toEqual(['up', 'down', 'open', 'close', 'answer']);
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

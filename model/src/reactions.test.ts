import { describe, expect, it } from 'vitest';
import { REACTIONS, reactionEmoji } from './reactions';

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

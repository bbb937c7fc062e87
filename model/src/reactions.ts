// The reactions students can give a question, in display order.
import type { ReactionKey } from './types';

export const REACTIONS = [
  { key: 'like', emoji: '\u{1F44D}', label: 'Like' },
  { key: 'love', emoji: '\u2764\uFE0F', label: 'Love' },
  { key: 'laugh', emoji: '\u{1F602}', label: 'Funny' },
  { key: 'wow', emoji: '\u{1F62E}', label: 'Wow' },
  { key: 'think', emoji: '\u{1F914}', label: 'Hmm' },
] as const satisfies ReadonlyArray<{ key: ReactionKey; emoji: string; label: string }>;

export type ReactionInfo = (typeof REACTIONS)[number];

/** The emoji of a reaction key; an empty text for a key outside the catalogue. */
export function reactionEmoji(key: string): string {
  return REACTIONS.find((r) => r.key === key)?.emoji ?? '';
}

// The five reactions a question can get, in display order.

export const REACTIONS = [
  { key: 'like', emoji: '\u{1F44D}', label: 'Like' },
  { key: 'love', emoji: '\u2764\uFE0F', label: 'Love' },
  { key: 'laugh', emoji: '\u{1F602}', label: 'Funny' },
  { key: 'wow', emoji: '\u{1F62E}', label: 'Wow' },
  { key: 'think', emoji: '\u{1F914}', label: 'Hmm' },
] as const;

export type ReactionKey = (typeof REACTIONS)[number]['key'];
export type ReactionCounts = Partial<Record<string, number>>;

export function isReactionKey(key: unknown): key is ReactionKey {
  return REACTIONS.some((r) => r.key === key);
}

// The class's real-time channel: its name and the broadcast events the
// database sends on it.

export const sessionChannelName = (id: string) => `session:${id}`;

export const QUESTION_UPSERTED = 'question_upserted';
export const QUESTION_DELETED = 'question_deleted';
export const SESSION_CLOSED = 'session_closed';
export const POLL_UPSERTED = 'poll_upserted';
export const QUESTION_REACTIONS = 'question_reactions';
/** The class's batch of changed counts (votes, reactions, poll tallies), at most one per interval; see counts.ts. */
export const COUNTS_CHANGED = 'counts_changed';

/** Broadcast events the question feed hands to its owner (counts after merging their votes itself). */
export const OWNER_EVENTS = [POLL_UPSERTED, QUESTION_REACTIONS, COUNTS_CHANGED] as const;
export type OwnerEvent = (typeof OWNER_EVENTS)[number];

/** The owner's moderation channel: pending questions, the remote's selection, paused students, the switches. */
export const moderationChannelName = (id: string) => `moderation:${id}`;

export const REMOTE_SELECTION = 'remote_selection';
export const PAUSED_STUDENTS = 'paused_students';
export const SESSION_MODERATION = 'session_moderation';

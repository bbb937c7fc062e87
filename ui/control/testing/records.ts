// Plain class records with sensible defaults, for tests and the screens harness.
import type { ClassSession, ModerationState, Poll, Question, Snapshot } from '@quillora/model/types';

export function classSession(over: Partial<ClassSession> = {}): ClassSession {
  return {
    id: 'session-1',
    code: 'ABCDEF',
    title: null,
    status: 'active',
    created_at: '2025-03-03T09:05:00.000Z',
    closed_at: null,
    expires_at: '2025-03-03T21:05:00.000Z',
    ...over,
  };
}

export function question(over: Partial<Question> = {}): Question {
  return {
    id: `q-${Math.random().toString(36).slice(2, 8)}`,
    session_id: 'session-1',
    body: 'Why?',
    status: 'active',
    votes_count: 0,
    created_at: '2025-03-03T09:10:00.000Z',
    answered_at: null,
    ...over,
  };
}

export function poll(over: Partial<Poll> = {}): Poll {
  return {
    id: 'poll-1',
    status: 'open',
    question: 'Clear?',
    options: ['Yes', 'No'],
    counts: [0, 0],
    total: 0,
    ...over,
  };
}

export function snapshot(over: Partial<Snapshot> = {}): Snapshot {
  return {
    session: null,
    questions: [],
    pendingCount: 0,
    realtimeStatus: 'live',
    error: null,
    theme: 'dark',
    overlayVisible: true,
    studentWebUrl: 'http://127.0.0.1:54321',
    remote: { url: null, creating: false, error: null, last: null },
    poll: { poll: null, busy: false, error: null },
    reactions: {},
    ...over,
  };
}

export function moderation(over: Partial<ModerationState> = {}): ModerationState {
  return { review: false, wordFilter: true, words: [], pending: [], paused: [], busy: false, error: null, ...over };
}

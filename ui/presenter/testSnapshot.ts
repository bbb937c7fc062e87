// Snapshot builders for the presenter's component tests.
import type { Poll, Question, Snapshot } from '@quillora/model/types';

export const T0 = new Date(2025, 2, 4, 9, 5).getTime();

export function question(id: string, minute: number, extra: Partial<Question> = {}): Question {
  return {
    id,
    session_id: 's1',
    body: `Question ${id}`,
    status: 'active',
    votes_count: 0,
    created_at: new Date(T0 + minute * 60_000).toISOString(),
    answered_at: null,
    ...extra,
  };
}

export function poll(id: string, status: Poll['status'], counts = [1, 2]): Poll {
  return {
    id,
    status,
    question: `Poll ${id}?`,
    options: counts.map((_, i) => `Option ${i + 1}`),
    counts,
    total: counts.reduce((a, b) => a + b, 0),
  };
}

export function snapshot(overrides: Partial<Snapshot> = {}): Snapshot {
  return {
    session: {
      id: 's1',
      code: 'ABC123',
      title: null,
      status: 'active',
      created_at: new Date(T0).toISOString(),
      closed_at: null,
      expires_at: new Date(T0 + 3_600_000).toISOString(),
    },
    questions: [],
    pendingCount: 0,
    realtimeStatus: 'live',
    error: null,
    theme: 'dark',
    overlayVisible: true,
    studentWebUrl: 'http://127.0.0.1:54321/',
    remote: { url: null, creating: false, error: null, last: null },
    poll: { poll: null, busy: false, error: null },
    reactions: {},
    ...overrides,
  };
}

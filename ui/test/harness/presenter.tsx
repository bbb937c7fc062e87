// Test page: renders the presenter layer from a Snapshot that the browser test
// scripts through window.__harness. Not part of the production build.
import { createRoot } from 'react-dom/client';
import { startLanguage } from '../../entry/language';
import { useEffect, useState } from 'react';
import type { LabCommand, Question, Snapshot } from '@quillora/model/types';
import { PresenterLayer } from '../../presenter/PresenterLayer';
import { createOverlayDriver } from '../../presenter/overlayDriver';

const minute = 60_000;
const base = Date.parse('2025-03-04T09:05:00.000Z');

export function makeQuestions(n: number, votesEvery = 3): Question[] {
  return Array.from({ length: n }, (_, i) => ({
    id: `q${i + 1}`,
    session_id: 's1',
    body:
      i % 4 === 1
        ? `A longer question number ${i + 1}: how does the scale of the card change when the projector runs at a lower resolution?`
        : `Question number ${i + 1}?`,
    status: 'active' as const,
    votes_count: i % votesEvery === 0 ? i : 0,
    created_at: new Date(base + i * minute).toISOString(),
    answered_at: null,
  }));
}

export function makeSnapshot(overrides: Partial<Snapshot> = {}): Snapshot {
  return {
    session: {
      id: 's1',
      code: 'K7Q2XM',
      title: null,
      status: 'active',
      created_at: new Date(base).toISOString(),
      closed_at: null,
      expires_at: new Date(base + 6 * 3600_000).toISOString(),
    },
    questions: makeQuestions(3),
    pendingCount: 0,
    realtimeStatus: 'live',
    error: null,
    theme: 'dark',
    overlayVisible: true,
    studentWebUrl: 'http://127.0.0.1:54321',
    remote: { url: null, creating: false, error: null, last: null },
    poll: { poll: null, busy: false, error: null },
    reactions: {},
    ...overrides,
  };
}

const sent: LabCommand[] = [];
let update: (s: Snapshot) => void = () => {};
let current = makeSnapshot();
const params = new URLSearchParams(location.search);
const startCount = params.get('questions');
if (startCount !== null) current = makeSnapshot({ questions: makeQuestions(Number(startCount)) });
if (params.get('theme') === 'light') current = { ...current, theme: 'light' };

function Harness() {
  const [snapshot, setSnapshot] = useState(current);
  useEffect(() => {
    update = setSnapshot;
  }, []);
  if (!snapshot.session) return null;
  return (
    <PresenterLayer
      key={snapshot.session.id}
      snapshot={snapshot}
      session={snapshot.session}
      send={(c) => sent.push(c)}
    />
  );
}

declare global {
  interface Window {
    __harness: {
      sent: LabCommand[];
      snapshot(): Snapshot;
      set(patch: Partial<Snapshot>): void;
      setQuestions(n: number, votesEvery?: number): void;
      makeQuestions: typeof makeQuestions;
      createOverlayDriver: typeof createOverlayDriver;
    };
  }
}

window.__harness = {
  sent,
  snapshot: () => current,
  set(patch) {
    current = { ...current, ...patch };
    update(current);
  },
  setQuestions(n, votesEvery) {
    this.set({ questions: makeQuestions(n, votesEvery) });
  },
  makeQuestions,
  // the bench runs the real hit-test loop against this page
  createOverlayDriver,
};

// The screens read their texts from the language store, as the real entry sets it up.
void startLanguage().then(() => createRoot(document.getElementById('root')!).render(<Harness />));

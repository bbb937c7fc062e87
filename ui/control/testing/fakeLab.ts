// A stand-in for the lab controller, for screen tests: plain state plus
// recording operations that each test can replace.
import { vi } from 'vitest';
import type { LabController, ModerationState, Snapshot } from '@quillora/model/types';
import { moderation, snapshot } from './records';

export { classSession, moderation, poll, question, snapshot } from './records';

type LabOverrides = Partial<Omit<LabController, 'snapshot' | 'moderation'>> & {
  snapshot?: Partial<Snapshot>;
  moderation?: Partial<ModerationState>;
};

export function fakeLab(over: LabOverrides = {}): LabController {
  const { snapshot: snap, moderation: mod, ...rest } = over;
  return {
    authFailed: false,
    loading: false,
    ready: true,
    reconnecting: false,
    ended: null,
    snapshot: snapshot(snap),
    moderation: moderation(mod),
    dispatch: vi.fn(),
    startClass: vi.fn(async () => undefined),
    endSession: vi.fn(async () => true),
    setTheme: vi.fn(),
    showOverlay: vi.fn(),
    dismissEnded: vi.fn(),
    dismissError: vi.fn(),
    loadPastClasses: vi.fn(async () => []),
    loadQuestions: vi.fn(async () => []),
    deleteClass: vi.fn(async () => {}),
    loadRetention: vi.fn(async () => 30),
    saveRetention: vi.fn(async (days: number) => days),
    createPoll: vi.fn(async () => true),
    closePoll: vi.fn(async () => undefined),
    revealPoll: vi.fn(async () => undefined),
    setCloudAnswer: vi.fn(async () => undefined),
    loadPollAnswers: vi.fn(async () => []),
    setReview: vi.fn(async () => undefined),
    setWordFilter: vi.fn(async () => undefined),
    addFilterWord: vi.fn(async () => null),
    removeFilterWord: vi.fn(async () => undefined),
    resumeStudent: vi.fn(async () => undefined),
    setReply: vi.fn(async () => null),
    deleteReply: vi.fn(async () => null),
    loadClassExport: vi.fn(async () => ({
      session: { id: 's1', code: 'ABC234', title: null, created_at: '2026-12-14T09:00:00.000Z', closed_at: null },
      questions: [],
      polls: [],
    })),
    ...rest,
  };
}

/** A copy of `lab` with some state changed, keeping the same operations. */
export function withState(lab: LabController, over: LabOverrides): LabController {
  const { snapshot: snap, moderation: mod, ...rest } = over;
  return { ...lab, ...rest, snapshot: { ...lab.snapshot, ...snap }, moderation: { ...lab.moderation, ...mod } };
}

/** A promise that the test settles by hand. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

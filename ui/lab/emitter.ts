// Coalesces Snapshot emits. A change after a quiet spell is sent on the next turn
// of the event loop, which gathers every change made in the same task; during a
// burst the sends come at most once per frame interval, and each send reads the
// state at that moment so the last change always arrives. No send waits for a
// painted frame: the control window is mostly hidden or minimised, and such
// windows get no animation frames at all.

export interface FrameScheduler {
  /** Milliseconds on a monotonic clock. */
  now(): number;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

export const browserScheduler: FrameScheduler = {
  now: () => performance.now(),
  setTimer: (cb, ms) => setTimeout(cb, ms),
  clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

/** One frame at 60 Hz, rounded up: two sends are never closer than this. */
export const FRAME_MS = 17;

export interface CoalescedEmitter {
  /** Ask for a send: on the next turn after a quiet spell, else one frame after the previous send. */
  schedule(): void;
  /** Send now and drop any pending send. */
  flushNow(): void;
  cancel(): void;
}

export function createCoalescedEmitter(
  send: () => void,
  scheduler: FrameScheduler = browserScheduler,
): CoalescedEmitter {
  let timer: unknown = null;
  let lastSent = -Infinity;
  const cancel = () => {
    if (timer !== null) scheduler.clearTimer(timer);
    timer = null;
  };
  const fire = () => {
    cancel();
    lastSent = scheduler.now();
    send();
  };
  return {
    schedule() {
      if (timer !== null) return;
      timer = scheduler.setTimer(fire, Math.max(0, lastSent + FRAME_MS - scheduler.now()));
    },
    flushNow: fire,
    cancel,
  };
}

// Coalesces Snapshot emits: a burst of changes sends at most one Snapshot per
// animation frame, and the send reads the state at that moment so the last
// change always arrives. Hidden or minimised windows may never paint, so a
// timer stands in for the frame.

export interface FrameScheduler {
  requestFrame(callback: () => void): unknown;
  cancelFrame(handle: unknown): void;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

export const browserScheduler: FrameScheduler = {
  requestFrame: (cb) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => cb()) : null),
  cancelFrame: (h) => {
    if (h !== null && typeof cancelAnimationFrame === 'function') cancelAnimationFrame(h as number);
  },
  setTimer: (cb, ms) => setTimeout(cb, ms),
  clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

export const FRAME_FALLBACK_MS = 50;

export interface CoalescedEmitter {
  /** Ask for a send before the next frame (or the fallback timer). */
  schedule(): void;
  /** Send now and drop any pending send. */
  flushNow(): void;
  cancel(): void;
}

export function createCoalescedEmitter(
  send: () => void,
  scheduler: FrameScheduler = browserScheduler,
): CoalescedEmitter {
  let frame: unknown = null;
  let timer: unknown = null;
  let pending = false;
  const cancel = () => {
    if (frame !== null) scheduler.cancelFrame(frame);
    if (timer !== null) scheduler.clearTimer(timer);
    frame = null;
    timer = null;
    pending = false;
  };
  const fire = () => {
    cancel();
    send();
  };
  return {
    schedule() {
      if (pending) return;
      pending = true;
      frame = scheduler.requestFrame(fire);
      timer = scheduler.setTimer(fire, FRAME_FALLBACK_MS);
    },
    flushNow: fire,
    cancel,
  };
}

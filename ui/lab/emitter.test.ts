import { describe, expect, it } from 'vitest';
import { createCoalescedEmitter, FRAME_MS, type FrameScheduler } from './emitter';

// A hand-run clock: timers fire when the test moves time past them.
function clock() {
  let time = 1000;
  let id = 0;
  const timers = new Map<number, { at: number; cb: () => void }>();
  const scheduler: FrameScheduler = {
    now: () => time,
    setTimer: (cb, ms) => {
      timers.set(++id, { at: time + ms, cb });
      return id;
    },
    clearTimer: (h) => timers.delete(h as number),
  };
  const advance = (ms: number) => {
    const end = time + ms;
    for (;;) {
      const due = [...timers].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      timers.delete(due[0]);
      time = Math.max(time, due[1].at);
      due[1].cb();
    }
    time = end;
  };
  return { scheduler, advance };
}

describe('coalesced emitter', () => {
  it('sends a change after a quiet spell on the next turn, without waiting for a frame', () => {
    const { scheduler, advance } = clock();
    const sent: number[] = [];
    let state = 0;
    const emitter = createCoalescedEmitter(() => sent.push(state), scheduler);
    state = 1;
    emitter.schedule();
    state = 2;
    emitter.schedule();
    expect(sent).toEqual([]);
    advance(0);
    expect(sent).toEqual([2]);
    // quiet again for a frame: the next change also goes at once
    advance(FRAME_MS);
    state = 3;
    emitter.schedule();
    advance(0);
    expect(sent).toEqual([2, 3]);
  });

  it('sends at most once per frame interval in a burst, and the last state arrives', () => {
    const { scheduler, advance } = clock();
    const sent: Array<{ state: number; at: number }> = [];
    let state = 0;
    const emitter = createCoalescedEmitter(() => sent.push({ state, at: scheduler.now() }), scheduler);
    // a change every 2 ms for 200 ms
    for (let i = 1; i <= 100; i++) {
      state = i;
      emitter.schedule();
      advance(2);
    }
    advance(FRAME_MS);
    expect(sent[0]).toEqual({ state: 1, at: 1000 });
    expect(sent.at(-1)!.state).toBe(100);
    for (let i = 1; i < sent.length; i++) expect(sent[i].at - sent[i - 1].at).toBeGreaterThanOrEqual(FRAME_MS);
    expect(sent.length).toBeGreaterThan(200 / FRAME_MS - 2);
  });

  it('sends at once on flushNow and drops the pending send; cancel drops it too', () => {
    const { scheduler, advance } = clock();
    let sends = 0;
    const emitter = createCoalescedEmitter(() => (sends += 1), scheduler);
    emitter.schedule();
    emitter.flushNow();
    expect(sends).toBe(1);
    advance(FRAME_MS * 2);
    expect(sends).toBe(1);
    emitter.schedule();
    emitter.cancel();
    advance(FRAME_MS * 2);
    expect(sends).toBe(1);
  });
});

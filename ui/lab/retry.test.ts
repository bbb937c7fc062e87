import { describe, expect, it } from 'vitest';
import { retryDelay, RetryLoop, type RetryTimer } from './retry';
import { flush } from './testing/fakeClient';

describe('retry schedule', () => {
  it.each([
    [0, 1000],
    [1, 1000],
    [2, 2000],
    [3, 4000],
    [4, 8000],
    [5, 16_000],
    [6, 30_000],
    [7, 30_000],
    [50, 30_000],
    [Number.NaN, 1000],
  ])('after %s failures waits %s ms', (failures, ms) => {
    expect(retryDelay(failures)).toBe(ms);
  });
});

class Clock implements RetryTimer {
  timers = new Map<number, { cb: () => void; ms: number }>();
  private id = 0;
  setTimer(cb: () => void, ms: number) {
    this.timers.set(++this.id, { cb, ms });
    return this.id;
  }
  clearTimer(h: unknown) {
    this.timers.delete(h as number);
  }
  delays() {
    return [...this.timers.values()].map((t) => t.ms);
  }
  fire() {
    for (const [id, t] of [...this.timers]) {
      this.timers.delete(id);
      t.cb();
    }
  }
}

/** A step whose answers the test lists in advance. */
function scripted(answers: boolean[]) {
  const step = { runs: 0, run: async () => answers[step.runs++] ?? true };
  return step;
}

describe('retry loop', () => {
  it('tries a failing step again on the growing schedule, behind one timer, until it succeeds', async () => {
    const clock = new Clock();
    const loop = new RetryLoop(clock);
    const signIn = scripted([false, false, false, true]);
    const restore = scripted([false, true]);
    loop.attempt('sign-in', signIn.run);
    loop.attempt('restore', restore.run);
    await flush();
    expect(loop.waiting).toBe(true);
    expect(clock.delays()).toEqual([2000]); // one timer for both, two failures in a row
    clock.fire();
    await flush();
    expect([signIn.runs, restore.runs]).toEqual([2, 2]);
    // the restore reached the server: the sign-in that still fails starts again from one second
    expect(clock.delays()).toEqual([1000]);
    clock.fire();
    await flush();
    expect(clock.delays()).toEqual([1000]);
    clock.fire();
    await flush();
    expect([signIn.runs, restore.runs]).toEqual([4, 2]);
    expect(loop.waiting).toBe(false);
    expect(clock.delays()).toEqual([]);
  });

  it('a nudge runs the waiting steps at once; a dropped step never runs again', async () => {
    const clock = new Clock();
    const loop = new RetryLoop(clock);
    const reload = scripted([false, false, true]);
    const other = scripted([false, false, false]);
    loop.attempt('reload', reload.run);
    loop.attempt('other', other.run);
    await flush();
    loop.drop('other');
    loop.nudge();
    await flush();
    expect([reload.runs, other.runs]).toEqual([2, 1]);
    loop.nudge();
    await flush();
    expect(reload.runs).toBe(3);
    expect(loop.waiting).toBe(false);
    expect(clock.delays()).toEqual([]);
  });

  it('after a success the schedule starts again at one second', async () => {
    const clock = new Clock();
    const loop = new RetryLoop(clock);
    loop.attempt('a', scripted([false, false, true]).run);
    await flush();
    clock.fire();
    await flush();
    clock.fire();
    await flush();
    loop.attempt('b', scripted([false]).run);
    await flush();
    expect(clock.delays()).toEqual([1000]);
  });
});

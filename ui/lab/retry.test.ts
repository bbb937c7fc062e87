import { describe, expect, it } from 'vitest';
import { retryDelay, RetryLoop, type RetryTimer } from './retry';
import { flush } from '@quillora/model/testing/fakeClient';

describe('retry schedule', () => {
  it.each([
    [0, 1000],
    [1, 1000],
    [2, 1000],
    [3, 2000],
    [4, 2000],
    [5, 4000],
    [8, 8000],
    [9, 16_000],
    [10, 16_000],
    [11, 30_000],
    [50, 30_000],
    [Number.NaN, 1000],
  ])('after %s failed rounds waits %s ms', (failures, ms) => {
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
    expect(clock.delays()).toEqual([1000]); // one timer for both, one failed round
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

  it('the wait grows with the failed rounds, not with the steps that failed in them', async () => {
    const clock = new Clock();
    const loop = new RetryLoop(clock);
    for (const name of ['sign-in', 'restore', 'reload']) loop.attempt(name, async () => false);
    await flush();
    const waits: number[] = [];
    for (let round = 0; round < 5; round++) {
      waits.push(...clock.delays());
      clock.fire();
      await flush();
    }
    expect(waits).toEqual([1000, 1000, 2000, 2000, 4000]);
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

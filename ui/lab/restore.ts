// Restoring the running class after sign-in: the teacher's newest active class
// is asked for as soon as a user is signed in, and again on the retry schedule
// while the query fails. Until it has answered, a start waits: it must not
// start a second class beside one the students still sit in.
import { errorText } from '@quillora/model/errorText';
import type { LabClient } from './backend';
import type { ClassLife } from './classLife';
import { queryRunningClass } from './classReload';
import type { LabStore } from './labStore';
import type { RetryLoop } from './retry';
import type { Life, SignInState } from './signIn';

const RESTORE_STEP = 'restore';

export class Restore {
  private startWaiters: Array<() => void> = [];

  constructor(
    private readonly client: LabClient,
    private readonly store: LabStore,
    private readonly retry: RetryLoop,
    private readonly classLife: ClassLife,
    private readonly now: () => Date,
  ) {
    store.watch(() => {
      if (this.startWaiters.length > 0 && this.startable()) {
        for (const resolve of this.startWaiters.splice(0)) resolve();
      }
    });
  }

  /** Sign-in answered or changed: a user signed in now restores; one signed out forgets what was restored. */
  signInChanged(patch: Partial<SignInState>, life: Life | null): void {
    const was = this.store.state.signedIn;
    this.store.update(patch);
    const now = this.store.state.signedIn;
    if (was === now) return;
    if (now) {
      if (life) this.retry.attempt(RESTORE_STEP, () => this.restore(life));
    } else {
      this.retry.drop(RESTORE_STEP);
      this.store.update({ restored: false });
    }
  }

  stop(): void {
    this.retry.drop(RESTORE_STEP);
  }

  untilStartable(): Promise<void> {
    if (this.startable()) return Promise.resolve();
    return new Promise((resolve) => this.startWaiters.push(resolve));
  }

  /** True when the restore reached the server; a failure is tried again on the schedule. */
  private async restore(life: Life): Promise<boolean> {
    const epoch = this.classLife.epoch;
    const result = await queryRunningClass(this.client, this.now());
    if (!life.alive || !this.store.state.signedIn) return true;
    if (result.failed) {
      const text = errorText(result.error);
      this.store.update({ error: text, restoreError: text, loading: false });
      return false;
    }
    // a class started or ended while the query ran is newer than its answer
    if (epoch === this.classLife.epoch) this.classLife.setSession(result.data);
    const s = this.store.state;
    const error = s.restoreError !== null && s.error === s.restoreError ? null : s.error;
    this.store.update({ loading: false, restored: true, restoreError: null, error });
    return true;
  }

  private startable(): boolean {
    const s = this.store.state;
    if (!s.signInAnswered && !s.signedIn) return false;
    if (!s.signedIn) return s.authFailed;
    return s.restored || s.restoreError !== null;
  }
}

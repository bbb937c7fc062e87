// Signing in: the saved sign-in is checked with the server, or an anonymous one
// is made. A failed anonymous sign-in is tried again on the retry schedule
// until it succeeds, instead of waiting for a sign-out that never comes.
import type { LabClient } from './backend';
import type { RetryLoop } from './retry';

export interface SignInState {
  signedIn: boolean;
  authFailed: boolean;
  /** The first sign-in step has answered (signed in, or failed). */
  signInAnswered: boolean;
}

export interface Life {
  alive: boolean;
}

export const SIGN_IN_STEP = 'sign-in';

export class SignIn {
  constructor(
    private readonly client: LabClient,
    private readonly retry: RetryLoop,
    private readonly set: (patch: Partial<SignInState>) => void,
    private readonly log: (...args: unknown[]) => void,
  ) {}

  /** Listens for the library's notifications and checks the saved sign-in. Returns the listener's removal. */
  start(life: Life): () => void {
    const { data } = this.client.auth.onAuthStateChange((event, session) => {
      if (!life.alive) return;
      this.set({ signedIn: Boolean(session) });
      // the library holds its lock during notifications: call back into it later
      if (event === 'SIGNED_OUT') setTimeout(() => life.alive && this.signInAnonymously(life), 0);
    });
    void this.checkSavedSession(life);
    return () => data.subscription.unsubscribe();
  }

  /** The server refused a call for want of a user: check the saved sign-in again. */
  recheck(life: Life): void {
    if (this.retry.has(SIGN_IN_STEP)) this.retry.nudge();
    else void this.checkSavedSession(life);
  }

  private async checkSavedSession(life: Life): Promise<void> {
    let saved: unknown = null;
    try {
      const { data } = await this.client.auth.getSession();
      saved = data?.session ?? null;
    } catch (error) {
      this.log(error);
    }
    if (!life.alive) return;
    if (!saved) {
      this.signInAnonymously(life);
      return;
    }
    let status: number | undefined;
    try {
      const { error } = await this.client.auth.getUser();
      status = (error as { status?: number } | null)?.status;
    } catch (error) {
      status = (error as { status?: number } | null)?.status;
    }
    if (!life.alive) return;
    if (status === 401 || status === 403) {
      // the SIGNED_OUT notification starts a fresh anonymous sign-in
      try {
        await this.client.auth.signOut({ scope: 'local' });
      } catch (error) {
        this.log(error);
      }
      return;
    }
    this.set({ signedIn: true, signInAnswered: true });
  }

  private signInAnonymously(life: Life): void {
    this.retry.attempt(SIGN_IN_STEP, async () => {
      let failed = true;
      try {
        const { error } = await this.client.auth.signInAnonymously();
        failed = Boolean(error);
      } catch (error) {
        this.log(error);
      }
      if (!life.alive) return true;
      this.set(
        failed
          ? { authFailed: true, signInAnswered: true }
          : { authFailed: false, signInAnswered: true, signedIn: true },
      );
      return !failed;
    });
  }
}

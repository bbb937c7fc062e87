// The class's life: it starts (once sign-in and the restore have answered),
// runs (its questions' status changes, the overlay shown or hidden) and ends,
// by the teacher's End session, by its broadcast, or found closed after a
// lost link. Whatever runs beside the class (feed, poll, remote) follows it.
import { errorText } from '@quillora/model/errorText';
import { activeTranslator } from '@quillora/model/i18n/active';
import { TEACHER_ENGLISH } from '@quillora/model/i18n/teacherCatalogues';
import type { QuestionFeed } from '@quillora/model/feed';
import { errorCode, isSessionRecord, isUnauthorized, settle, type LabClient } from './backend';
import type { ClassPolls } from './classPolls';
import type { LabStore } from './labStore';
import type { ClassModeration } from './moderation';
import type { PhoneRemote } from './phoneRemote';
import type { ClassSession, QuestionStatus } from '@quillora/model/types';

/** What a start says while no user is signed in (in English; screens show it in their language). */
export const SIGN_IN_FAILED = TEACHER_ENGLISH['start.signInFailed'];

const startFailed = (reason: string) => activeTranslator().t('start.failedBecause', { reason });

/** Answers of end_session that mean the class is over already. */
const ALREADY_ENDED = new Set(['SESSION_CLOSED', 'SESSION_NOT_FOUND']);

export interface ClassLifeOptions {
  client: LabClient;
  store: LabStore;
  feed: QuestionFeed;
  polls: ClassPolls;
  remote: PhoneRemote;
  moderation: ClassModeration;
  now: () => Date;
  /** Resolves once sign-in and the restore have answered. */
  untilStartable: () => Promise<void>;
  /** A failed sign-in is tried again now. */
  retrySignIn: () => void;
  /** The server refused a call for want of a user. */
  signInLost: () => void;
  /** The old class's reloads and rejoins stop. */
  forgetLink: () => void;
}

export class ClassLife {
  /** Read by asynchronous steps to see whether their class is still running. */
  private sessionMirror: ClassSession | null = null;
  /** Counts starts and ends, so that a restore answered after either is not applied over it. */
  private classEpoch = 0;
  private ending: { id: string; result: Promise<boolean> } | null = null;

  constructor(private readonly o: ClassLifeOptions) {}

  running(): ClassSession | null {
    return this.sessionMirror;
  }

  get epoch(): number {
    return this.classEpoch;
  }

  /**
   * Starts a class once sign-in and the restore have answered: a start that
   * comes earlier waits for them, so it never calls the backend without a user
   * and never starts a second class beside one that is still running.
   */
  startClass = async (): Promise<string | void> => {
    const { store } = this.o;
    store.update({ error: null });
    if (store.state.authFailed) this.o.retrySignIn();
    await this.o.untilStartable();
    if (!store.state.signedIn) return SIGN_IN_FAILED;
    if (!store.state.restored) return startFailed(store.state.restoreError ?? errorText(null));
    if (this.sessionMirror) return;
    const result = await settle(this.o.client.rpc('create_session', { p_title: null }));
    if (isUnauthorized(result)) {
      this.o.signInLost();
      return SIGN_IN_FAILED;
    }
    if (result.failed || !isSessionRecord(result.data)) return startFailed(errorText(result.error));
    this.classEpoch += 1;
    store.update({ ended: null, overlayVisible: true });
    this.setSession(result.data);
  };

  /** Ends the running class. A second call while one runs shares its answer instead of asking again. */
  endSession = (): Promise<boolean> => {
    const session = this.sessionMirror;
    if (!session) return Promise.resolve(true);
    if (this.ending?.id === session.id) return this.ending.result;
    const result = this.runEnd(session).finally(() => {
      if (this.ending?.result === result) this.ending = null;
    });
    this.ending = { id: session.id, result };
    return result;
  };

  private async runEnd(session: ClassSession): Promise<boolean> {
    const { failed, error } = await settle(this.o.client.rpc('end_session', { p_session_id: session.id }));
    const over = !failed || ALREADY_ENDED.has(errorCode(error) ?? '');
    if (this.sessionMirror?.id !== session.id) return true; // ended meanwhile (broadcast or reload)
    if (!over) {
      this.o.store.update({ error: errorText(error) });
      return false;
    }
    this.classEnded(session);
    return true;
  }

  /** The class the server says is running (or none), as the restore found it. */
  setSession(next: ClassSession | null): void {
    const { store, feed, polls, remote, client } = this.o;
    const previousId = this.sessionMirror?.id ?? null;
    const nextId = next?.id ?? null;
    this.sessionMirror = next;
    if (previousId === nextId) {
      store.update({ session: next });
      return;
    }
    const { moderation } = this.o;
    this.o.forgetLink();
    store.update({ session: next, ...polls.classChanged(), ...remote.classChanged(nextId) });
    feed.setTarget(nextId ? client : null, nextId, true);
    void polls.refresh();
    remote.close();
    moderation.close();
    if (nextId) remote.open(nextId);
    if (next) moderation.open(next);
  }

  classEnded(session: ClassSession): void {
    this.o.remote.forget(session.id);
    const ended: ClassSession = {
      ...session,
      status: 'closed',
      closed_at: session.closed_at ?? this.o.now().toISOString(),
    };
    this.classEpoch += 1;
    this.setSession(null);
    this.o.store.update({ overlayVisible: true, ended });
  }

  /** A class deleted by its teacher: gone from the controller, running or ended (its closing broadcast may come first). */
  classDeleted(sessionId: string): void {
    if (this.sessionMirror?.id === sessionId) {
      this.o.remote.forget(sessionId);
      this.classEpoch += 1;
      this.setSession(null);
      this.o.store.update({ overlayVisible: true });
    }
    if (this.o.store.state.ended?.id === sessionId) this.o.store.update({ ended: null });
  }

  async setStatus(id: string, status: QuestionStatus): Promise<void> {
    const { feed } = this.o;
    const before = feed.getState().questions.find((q) => q.id === id);
    if (!before) return;
    // a hidden question keeps its answer time, so that "Show again" gives back "answered"
    const answeredAt =
      status === 'answered' ? this.o.now().toISOString() : status === 'hidden' ? before.answered_at : null;
    feed.patchLocal({ ...before, status, answered_at: answeredAt });
    const { failed, error } = await settle(this.o.client.from('questions').update({ status }).eq('id', id));
    if (failed) {
      // only what this change touched goes back: votes that came in meanwhile stay
      feed.patchLocal({ id, status: before.status, answered_at: before.answered_at });
      this.o.store.update({ error: errorText(error) });
    }
  }

  toggleChat(): void {
    if (this.sessionMirror) this.o.store.update({ overlayVisible: !this.o.store.state.overlayVisible });
  }
}

// The lab controller without React: the one holder of live class state in a
// page. It owns sign-in, the running class, the feed, polls, reactions and the
// phone remote, and publishes everything as one Snapshot. The React hook in
// useLabController.ts is a thin wrapper around it.
import { errorText } from '../kit/errorText';
import { LAB_COMMAND, LAB_STATE, TOGGLE_CHAT } from '../kit/events';
import { remoteUrl } from '../kit/formatters';
import { QuestionFeed } from '../kit/questions';
import { isRemoteToken } from '../kit/remote';
import { readStorage, remoteTokenKey, removeStorage, THEME_KEY, writeStorage } from '../kit/storage';
import { errorCode, isPollRecord, isSessionRecord, isUnauthorized, settle, type LabClient } from './backend';
import { queryRunningClass, readPollAndReactions } from './classReload';
import { ClassLink } from './classLink';
import { createCoalescedEmitter, browserScheduler, type CoalescedEmitter, type FrameScheduler } from './emitter';
import { loadClassQuestions, loadPastClasses } from './pastClasses';
import { pollAfterBroadcast, reactionsAfterBroadcast, type ReactionMap } from './polls';
import { acceptRemoteCommand, EMPTY_REMOTE_LOG, RemoteLink, type RemoteLog } from './remoteLink';
import { RetryLoop } from './retry';
import { SignIn, type Life, type SignInState } from './signIn';
import type {
  ClassSession,
  LabCommand,
  PastClass,
  Poll,
  PollState,
  Question,
  QuestionStatus,
  RemoteState,
  Snapshot,
  Theme,
} from './types';

export type { LabClient } from './backend';
/** The parts of the desktop bridge the controller uses. */
export interface LabHost {
  inDesktopHost: boolean;
  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void>;
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
}

export interface LabCoreOptions {
  client: LabClient;
  host: LabHost;
  studentWebUrl: string;
  now?: () => Date;
  scheduler?: FrameScheduler;
  /** Where unexpected failures go; the console by default. */
  log?: (...args: unknown[]) => void;
  /** Where the browser says the network is back; the page's window by default. */
  network?: Pick<Window, 'addEventListener' | 'removeEventListener'> | null;
}

/** What the hook publishes: the Snapshot plus the values only the control screens read. */
export interface LabView {
  authFailed: boolean;
  loading: boolean;
  ready: boolean;
  reconnecting: boolean;
  ended: ClassSession | null;
  snapshot: Snapshot;
}

interface CoreState extends SignInState {
  loading: boolean;
  /** The running class is known since the last sign-in (the restore answered). */
  restored: boolean;
  /** The last restore failed; the text it reported. */
  restoreError: string | null;
  session: ClassSession | null;
  error: string | null;
  theme: Theme;
  overlayVisible: boolean;
  ended: ClassSession | null;
  remoteToken: string | null;
  remoteCreating: boolean;
  remoteError: string | null;
  remoteLog: RemoteLog;
  poll: PollState;
  reactions: ReactionMap;
}

const STATUSES: readonly QuestionStatus[] = ['active', 'answered', 'hidden'];

export const START_FAILED_PREFIX = 'Could not start the class. ';
export const REMOTE_FAILED_PREFIX = 'Could not create the remote. ';
/** What a start says while no user is signed in. */
export const SIGN_IN_FAILED = "Can't reach the server. Check the connection.";

/** Answers of end_session that mean the class is over already. */
const ALREADY_ENDED = new Set(['SESSION_CLOSED', 'SESSION_NOT_FOUND']);

const RESTORE_STEP = 'restore';

export function initialTheme(): Theme {
  return readStorage(THEME_KEY) === 'light' ? 'light' : 'dark';
}

export class LabCore {
  private readonly client: LabClient;
  private readonly host: LabHost;
  private readonly studentWebUrl: string;
  private readonly now: () => Date;
  private readonly log: (...args: unknown[]) => void;
  private readonly network: LabCoreOptions['network'];
  private readonly feed = new QuestionFeed();
  private readonly emitter: CoalescedEmitter;
  private readonly retry: RetryLoop;
  private readonly signIn: SignIn;
  private readonly remoteLink: RemoteLink;
  private readonly classLink: ClassLink;
  private readonly listeners = new Set<() => void>();
  private startWaiters: Array<() => void> = [];

  private state: CoreState;
  private view: LabView;
  private viewDirty = false;
  private lastEmitted: Snapshot | null = null;

  /** Mirrors read by asynchronous steps to see whether their class is still running. */
  private sessionMirror: ClassSession | null = null;
  private pollMirror: Poll | null = null;
  /** Counts starts and ends, so that a restore answered after either is not applied over it. */
  private classEpoch = 0;
  private ending: { id: string; result: Promise<boolean> } | null = null;

  private life: Life | null = null;
  private pendingDispose: ReturnType<typeof setTimeout> | null = null;
  private teardown: Array<() => void> = [];

  constructor(options: LabCoreOptions) {
    this.client = options.client;
    this.host = options.host;
    this.studentWebUrl = options.studentWebUrl;
    this.now = options.now ?? (() => new Date());
    this.log = options.log ?? ((...args) => console.error(...args));
    this.network = options.network !== undefined ? options.network : typeof window === 'undefined' ? null : window;
    const scheduler = options.scheduler ?? browserScheduler;
    this.emitter = createCoalescedEmitter(() => this.emitSnapshot(), scheduler);
    this.retry = new RetryLoop(scheduler, () => this.changed());
    this.signIn = new SignIn(this.client, this.retry, (patch) => this.signInChanged(patch), this.log);
    this.remoteLink = new RemoteLink(this.client, (payload) => this.remoteCommand(payload));
    this.classLink = new ClassLink(this.client, this.feed, this.retry, {
      running: () => this.sessionMirror,
      ended: (session) => this.classEnded(session),
      refresh: () => this.refresh(),
      reopenRemote: (id) => this.remoteLink.open(id),
    });
    this.state = {
      signedIn: false,
      authFailed: false,
      signInAnswered: false,
      loading: true,
      restored: false,
      restoreError: null,
      session: null,
      error: null,
      theme: initialTheme(),
      overlayVisible: true,
      ended: null,
      remoteToken: null,
      remoteCreating: false,
      remoteError: null,
      remoteLog: EMPTY_REMOTE_LOG,
      poll: { poll: null, busy: false, error: null },
      reactions: {},
    };
    this.view = this.buildView();
    this.feed.setCallbacks({
      keepHidden: true,
      onSessionClosed: () => {
        if (this.sessionMirror) this.classEnded(this.sessionMirror);
      },
      onBroadcast: (event, payload) => this.onBroadcast(event, payload),
      onLive: (loaded) => this.classLink.linkBack(loaded),
    });
    this.feed.subscribe(() => {
      if (this.feed.getState().status === 'offline') this.classLink.rejoinLater();
      this.changed();
    });
  }

  // ---- store interface -------------------------------------------------

  getView = (): LabView => {
    if (this.viewDirty) {
      this.viewDirty = false;
      this.view = this.buildView();
    }
    return this.view;
  };

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Starts sign-in and the host listeners. Safe to call again after dispose. */
  start(): void {
    if (this.pendingDispose !== null) {
      clearTimeout(this.pendingDispose);
      this.pendingDispose = null;
    }
    if (this.life) return;
    const life: Life = { alive: true };
    this.life = life;

    if (this.host.inDesktopHost) {
      this.hostListen(life, LAB_COMMAND, (payload) => this.dispatch(payload as LabCommand));
      this.hostListen(life, TOGGLE_CHAT, () => this.toggleChat());
    }
    const network = this.network;
    if (network && typeof network.addEventListener === 'function') {
      const online = () => this.classLink.networkBack();
      network.addEventListener('online', online);
      this.teardown.push(() => network.removeEventListener('online', online));
    }
    const running = this.sessionMirror;
    if (running) {
      // started again after a dispose (React remounts): pick the class up again
      this.feed.setTarget(this.client, running.id, true);
      void this.refresh();
      this.remoteLink.open(running.id);
    }
    this.teardown.push(this.signIn.start(life));
  }

  /**
   * Disposes after the current task unless start() comes first. React runs an
   * effect's cleanup and the effect again on a remount; tearing channels down
   * and re-creating the same topics at once would race the client's own
   * asynchronous channel removal.
   */
  disposeSoon(): void {
    if (this.pendingDispose !== null) return;
    this.pendingDispose = setTimeout(() => {
      this.pendingDispose = null;
      this.dispose();
    }, 0);
  }

  dispose(): void {
    if (this.pendingDispose !== null) {
      clearTimeout(this.pendingDispose);
      this.pendingDispose = null;
    }
    if (this.life) this.life.alive = false;
    this.life = null;
    for (const undo of this.teardown.splice(0)) {
      try {
        undo();
      } catch (error) {
        this.log(error);
      }
    }
    this.retry.drop(RESTORE_STEP);
    this.classLink.forget();
    this.emitter.cancel();
    this.remoteLink.close();
    this.feed.setTarget(null, null, true);
  }

  // ---- operations ------------------------------------------------------

  dispatch = (command: LabCommand | unknown): void => {
    if (typeof command !== 'object' || command === null) return;
    const c = command as Record<string, unknown>;
    switch (c.type) {
      case 'overlay-ready':
        if (this.host.inDesktopHost) this.emitter.flushNow();
        return;
      case 'create-remote':
        void this.createRemote();
        return;
      case 'set-status':
        if (typeof c.id === 'string' && STATUSES.includes(c.status as QuestionStatus)) {
          void this.setStatus(c.id, c.status as QuestionStatus);
        }
        return;
      case 'end-session':
        void this.endSession();
        return;
      case 'end-and-quit':
        if (!this.host.inDesktopHost) return;
        void this.endSession().then((ended) => {
          if (ended) this.host.invoke('quit_app').catch((error) => this.log(error));
        });
        return;
      case 'dismiss-error':
        this.dismissError();
        return;
      case 'create-poll':
        if (
          typeof c.question === 'string' &&
          Array.isArray(c.options) &&
          c.options.every((o) => typeof o === 'string')
        ) {
          void this.createPoll(c.question, c.options as string[]);
        }
        return;
      case 'close-poll':
        void this.closePoll();
        return;
      default:
        return;
    }
  };

  /**
   * Starts a class once sign-in and the restore have answered: a start that
   * comes earlier waits for them, so it never calls the backend without a user
   * and never starts a second class beside one that is still running.
   */
  startClass = async (): Promise<string | void> => {
    this.update({ error: null });
    if (this.state.authFailed) this.retry.nudge();
    await this.untilStartable();
    const life = this.life;
    if (!this.state.signedIn) return SIGN_IN_FAILED;
    if (!this.state.restored) return START_FAILED_PREFIX + (this.state.restoreError ?? errorText(null));
    if (this.sessionMirror) return;
    const result = await settle(this.client.rpc('create_session', { p_title: null }));
    if (isUnauthorized(result)) {
      if (life?.alive) this.signIn.recheck(life);
      return SIGN_IN_FAILED;
    }
    if (result.failed || !isSessionRecord(result.data)) return START_FAILED_PREFIX + errorText(result.error);
    this.classEpoch += 1;
    this.update({ ended: null, overlayVisible: true });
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
    const { failed, error } = await settle(this.client.rpc('end_session', { p_session_id: session.id }));
    const over = !failed || ALREADY_ENDED.has(errorCode(error) ?? '');
    if (this.sessionMirror?.id !== session.id) return true; // ended meanwhile (broadcast or reload)
    if (!over) {
      this.update({ error: errorText(error) });
      return false;
    }
    this.classEnded(session);
    return true;
  }

  setTheme = (theme: Theme): void => {
    const next: Theme = theme === 'light' ? 'light' : 'dark';
    writeStorage(THEME_KEY, next);
    this.update({ theme: next });
  };

  showOverlay = (): void => this.update({ overlayVisible: true });
  dismissEnded = (): void => this.update({ ended: null });
  dismissError = (): void => this.update({ error: null });

  loadPastClasses = (): Promise<PastClass[]> => loadPastClasses(this.client);
  loadQuestions = (sessionId: string): Promise<Question[]> => loadClassQuestions(this.client, sessionId);

  createPoll = async (question: string, options: string[]): Promise<boolean> => {
    const session = this.sessionMirror;
    if (!session) return false;
    this.update({ poll: { ...this.state.poll, busy: true, error: null } });
    const { data, error, failed } = await settle(
      this.client.rpc('create_poll', { p_session_id: session.id, p_question: question, p_options: options }),
    );
    if (failed || !isPollRecord(data)) {
      this.update({ poll: { ...this.state.poll, busy: false, error: errorText(error) } });
      return false;
    }
    this.setPoll(data, { busy: false });
    return true;
  };

  closePoll = async (): Promise<void> => {
    const poll = this.pollMirror;
    if (!poll || poll.status !== 'open') return;
    this.update({ poll: { ...this.state.poll, busy: true, error: null } });
    const { data, error, failed } = await settle(this.client.rpc('close_poll', { p_poll_id: poll.id }));
    if (failed) {
      this.update({ poll: { ...this.state.poll, busy: false, error: errorText(error) } });
      return;
    }
    if (isPollRecord(data)) this.setPoll(data, { busy: false });
    else this.update({ poll: { ...this.state.poll, busy: false } });
  };

  // ---- sign-in and restore ---------------------------------------------

  private signInChanged(patch: Partial<SignInState>): void {
    const was = this.state.signedIn;
    this.update(patch);
    const now = this.state.signedIn;
    if (was === now) return;
    if (now) {
      const life = this.life;
      if (life) this.retry.attempt(RESTORE_STEP, () => this.restore(life));
    } else {
      this.retry.drop(RESTORE_STEP);
      this.update({ restored: false });
    }
  }

  /** True when the restore reached the server; a failure is tried again on the schedule. */
  private async restore(life: Life): Promise<boolean> {
    const epoch = this.classEpoch;
    const result = await queryRunningClass(this.client, this.now());
    if (!life.alive || !this.state.signedIn) return true;
    if (result.failed) {
      const text = errorText(result.error);
      this.update({ error: text, restoreError: text, loading: false });
      return false;
    }
    // a class started or ended while the query ran is newer than its answer
    if (epoch === this.classEpoch) this.setSession(result.data);
    const error =
      this.state.restoreError !== null && this.state.error === this.state.restoreError ? null : this.state.error;
    this.update({ loading: false, restored: true, restoreError: null, error });
    return true;
  }

  private startable(): boolean {
    const s = this.state;
    if (!s.signInAnswered && !s.signedIn) return false;
    if (!s.signedIn) return s.authFailed;
    return s.restored || s.restoreError !== null;
  }

  private untilStartable(): Promise<void> {
    if (this.startable()) return Promise.resolve();
    return new Promise((resolve) => this.startWaiters.push(resolve));
  }

  // ---- the running class -------------------------------------------------

  private setSession(next: ClassSession | null): void {
    const previousId = this.sessionMirror?.id ?? null;
    const nextId = next?.id ?? null;
    this.sessionMirror = next;
    if (previousId === nextId) {
      this.update({ session: next });
      return;
    }
    this.classLink.forget();
    this.pollMirror = null;
    const stored = nextId ? readStorage(remoteTokenKey(nextId)) : null;
    this.update({
      session: next,
      poll: { ...this.state.poll, poll: null, error: null },
      reactions: {},
      remoteToken: isRemoteToken(stored) ? stored : null,
      remoteError: null,
      remoteLog: EMPTY_REMOTE_LOG,
    });
    this.feed.setTarget(nextId ? this.client : null, nextId, true);
    void this.refresh();
    this.remoteLink.close();
    if (nextId) this.remoteLink.open(nextId);
  }

  private classEnded(session: ClassSession): void {
    removeStorage(remoteTokenKey(session.id));
    const ended: ClassSession = {
      ...session,
      status: 'closed',
      closed_at: session.closed_at ?? this.now().toISOString(),
    };
    this.classEpoch += 1;
    this.setSession(null);
    this.update({ overlayVisible: true, ended });
  }

  private async setStatus(id: string, status: QuestionStatus): Promise<void> {
    const before = this.feed.getState().questions.find((q) => q.id === id);
    if (!before) return;
    this.feed.patchLocal({ ...before, status, answered_at: status === 'answered' ? this.now().toISOString() : null });
    const { failed, error } = await settle(this.client.from('questions').update({ status }).eq('id', id));
    if (failed) {
      // only what this change touched goes back: votes that came in meanwhile stay
      this.feed.patchLocal({ id, status: before.status, answered_at: before.answered_at });
      this.update({ error: errorText(error) });
    }
  }

  private toggleChat(): void {
    if (this.sessionMirror) this.update({ overlayVisible: !this.state.overlayVisible });
  }

  // ---- polls and reactions ----------------------------------------------

  private setPoll(poll: Poll | null, extra: Partial<PollState> = {}): void {
    this.pollMirror = poll;
    this.update({ poll: { ...this.state.poll, ...extra, poll } });
  }

  /** Reads the poll and the reactions again; true when both reads reached the server. */
  private async refresh(): Promise<boolean> {
    const session = this.sessionMirror;
    if (!session) return true;
    const { poll, reactions } = await readPollAndReactions(this.client, session.id);
    if (this.sessionMirror?.id !== session.id) return true;
    if (poll !== undefined) this.setPoll(poll);
    if (reactions !== undefined) this.update({ reactions });
    return poll !== undefined && reactions !== undefined;
  }

  private onBroadcast(event: string, payload: unknown): void {
    if (event === 'poll_upserted') {
      const next = pollAfterBroadcast(this.pollMirror, payload);
      if (next !== this.pollMirror) this.setPoll(next);
    } else if (event === 'question_reactions') {
      const next = reactionsAfterBroadcast(this.state.reactions, payload);
      if (next !== this.state.reactions) this.update({ reactions: next });
    }
  }

  // ---- phone remote -------------------------------------------------------

  private async createRemote(): Promise<void> {
    const session = this.sessionMirror;
    if (!session) return;
    this.update({ remoteCreating: true, remoteError: null });
    const { data, error, failed } = await settle(this.client.rpc('create_remote_token', { p_session_id: session.id }));
    this.update({ remoteCreating: false });
    if (this.sessionMirror?.id !== session.id) return;
    if (failed || typeof data !== 'string') {
      this.update({ remoteError: REMOTE_FAILED_PREFIX + errorText(error) });
      return;
    }
    writeStorage(remoteTokenKey(session.id), data);
    this.update({ remoteToken: data });
  }

  private remoteCommand(payload: unknown): void {
    const accepted = acceptRemoteCommand(this.state.remoteLog, payload);
    if (!accepted) return;
    const { command, ...remoteLog } = accepted;
    this.update({
      ...(command !== 'close' ? { overlayVisible: true } : {}),
      remoteLog,
    });
  }

  // ---- publishing -----------------------------------------------------------

  private hostListen(life: Life, event: string, handler: (payload: unknown) => void): void {
    this.host.listen(event, handler).then(
      (unlisten) => {
        if (life.alive) this.teardown.push(unlisten);
        else unlisten();
      },
      (error) => this.log(error),
    );
  }

  private update(patch: Partial<CoreState>): void {
    let changed = false;
    for (const key of Object.keys(patch) as Array<keyof CoreState>) {
      if (!Object.is(this.state[key], patch[key])) changed = true;
    }
    if (!changed) return;
    this.state = { ...this.state, ...patch };
    this.changed();
  }

  private changed(): void {
    this.viewDirty = true;
    if (this.startWaiters.length > 0 && this.startable()) {
      for (const resolve of this.startWaiters.splice(0)) resolve();
    }
    if (this.host.inDesktopHost && this.life) this.emitter.schedule();
    for (const listener of [...this.listeners]) listener();
  }

  private emitSnapshot(): void {
    const snapshot = this.getView().snapshot;
    this.lastEmitted = snapshot;
    this.host.emitTo('overlay', LAB_STATE, snapshot).catch((error) => this.log(error));
  }

  /** The Snapshot most recently sent to the overlay (for diagnostics and tests). */
  get emitted(): Snapshot | null {
    return this.lastEmitted;
  }

  private buildView(): LabView {
    const s = this.state;
    const feed = this.feed.getState();
    const previous = this.view as LabView | undefined;
    const remote: RemoteState = {
      url: s.remoteToken ? remoteUrl(this.studentWebUrl, s.remoteToken) : null,
      creating: s.remoteCreating,
      error: s.remoteError,
      last: s.remoteLog.last,
      recent: s.remoteLog.recent,
    };
    const snapshot: Snapshot = {
      session: s.session,
      questions: s.session ? feed.questions : [],
      realtimeStatus: feed.status,
      error: s.error,
      theme: s.theme,
      overlayVisible: s.overlayVisible,
      studentWebUrl: this.studentWebUrl,
      remote: previous && sameRemote(previous.snapshot.remote, remote) ? previous.snapshot.remote : remote,
      poll: s.poll,
      reactions: s.reactions,
    };
    const reconnecting = this.retry.waiting || (s.session !== null && feed.status === 'offline');
    return {
      authFailed: s.authFailed,
      loading: s.loading,
      ready: s.signedIn && s.restored,
      reconnecting,
      ended: s.ended,
      snapshot,
    };
  }
}

function sameRemote(a: RemoteState, b: RemoteState): boolean {
  return a.url === b.url && a.creating === b.creating && a.error === b.error && a.last === b.last;
}

export function createLabControllerCore(options: LabCoreOptions): LabCore {
  return new LabCore(options);
}

// The lab controller without React: the one holder of live class state in a
// page. It owns sign-in, the running class, the feed, polls, reactions and the
// phone remote, and publishes everything as one Snapshot. The React hook in
// useLabController.ts is a thin wrapper around it.
import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { errorText } from '../kit/errorText';
import { LAB_COMMAND, LAB_STATE, TOGGLE_CHAT } from '../kit/events';
import { remoteUrl } from '../kit/formatters';
import { handOverToken, QUESTION_COLUMNS, QuestionFeed } from '../kit/questions';
import { isRemoteCommand, isRemoteToken, remoteChannelName } from '../kit/remote';
import { readStorage, remoteTokenKey, removeStorage, THEME_KEY, writeStorage } from '../kit/storage';
import { createCoalescedEmitter, type CoalescedEmitter, type FrameScheduler } from './emitter';
import { toPastClasses, type QuestionTally } from './pastClasses';
import { readAllPages } from './pagedRead';
import { pollAfterBroadcast, reactionsAfterBroadcast, type ReactionMap } from './polls';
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

export type LabClient = Pick<SupabaseClient, 'auth' | 'from' | 'rpc' | 'channel' | 'removeChannel' | 'realtime'>;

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
}

/** What the hook publishes: the Snapshot plus the values only the control screens read. */
export interface LabView {
  authFailed: boolean;
  loading: boolean;
  ended: ClassSession | null;
  snapshot: Snapshot;
}

interface CoreState {
  signedIn: boolean;
  authFailed: boolean;
  loading: boolean;
  session: ClassSession | null;
  error: string | null;
  theme: Theme;
  overlayVisible: boolean;
  ended: ClassSession | null;
  remoteToken: string | null;
  remoteCreating: boolean;
  remoteError: string | null;
  remoteLast: RemoteState['last'];
  poll: PollState;
  reactions: ReactionMap;
}

const STATUSES: readonly QuestionStatus[] = ['active', 'answered', 'hidden'];

export const START_FAILED_PREFIX = 'Could not start the class. ';
export const REMOTE_FAILED_PREFIX = 'Could not create the remote. ';

export function initialTheme(): Theme {
  return readStorage(THEME_KEY) === 'light' ? 'light' : 'dark';
}

/** A failure of a backend call: its error record, or none when the call threw without one. */
async function settle<T>(call: PromiseLike<{ data: T; error: unknown }>): Promise<{ data: T | null; error: unknown; failed: boolean }> {
  try {
    const { data, error } = await call;
    return { data: error ? null : data, error, failed: Boolean(error) };
  } catch (thrown) {
    return { data: null, error: thrown, failed: true };
  }
}

interface Life {
  alive: boolean;
}

export class LabCore {
  private readonly client: LabClient;
  private readonly host: LabHost;
  private readonly studentWebUrl: string;
  private readonly now: () => Date;
  private readonly log: (...args: unknown[]) => void;
  private readonly feed = new QuestionFeed();
  private readonly emitter: CoalescedEmitter;
  private readonly listeners = new Set<() => void>();

  private state: CoreState;
  private view: LabView;
  private viewDirty = false;
  private lastEmitted: Snapshot | null = null;

  /** Mirrors read by asynchronous steps to see whether their class is still running. */
  private sessionMirror: ClassSession | null = null;
  private pollMirror: Poll | null = null;

  private life: Life | null = null;
  private pendingDispose: ReturnType<typeof setTimeout> | null = null;
  private teardown: Array<() => void> = [];
  private remoteChannel: { channel: RealtimeChannel; givenUp: boolean } | null = null;

  constructor(options: LabCoreOptions) {
    this.client = options.client;
    this.host = options.host;
    this.studentWebUrl = options.studentWebUrl;
    this.now = options.now ?? (() => new Date());
    this.log = options.log ?? ((...args) => console.error(...args));
    this.emitter = createCoalescedEmitter(() => this.emitSnapshot(), options.scheduler);
    this.state = {
      signedIn: false,
      authFailed: false,
      loading: true,
      session: null,
      error: null,
      theme: initialTheme(),
      overlayVisible: true,
      ended: null,
      remoteToken: null,
      remoteCreating: false,
      remoteError: null,
      remoteLast: null,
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
      onLive: () => void this.refresh(),
    });
    this.feed.subscribe(() => this.changed());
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

    const { data } = this.client.auth.onAuthStateChange((event, session) => {
      if (!life.alive) return;
      this.setSignedIn(Boolean(session));
      // the library holds its lock during notifications: call back into it later
      if (event === 'SIGNED_OUT') setTimeout(() => life.alive && void this.signInAnonymously(life), 0);
    });
    this.teardown.push(() => data.subscription.unsubscribe());

    if (this.host.inDesktopHost) {
      this.hostListen(life, LAB_COMMAND, (payload) => this.dispatch(payload as LabCommand));
      this.hostListen(life, TOGGLE_CHAT, () => this.toggleChat());
    }
    const running = this.sessionMirror;
    if (running) {
      // started again after a dispose (React remounts): pick the class up again
      this.feed.setTarget(this.client, running.id, true);
      void this.refresh();
      this.setUpRemoteChannel(running.id);
    }
    void this.checkSavedSession(life);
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
    this.emitter.cancel();
    this.giveUpRemoteChannel();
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
        if (typeof c.question === 'string' && Array.isArray(c.options) && c.options.every((o) => typeof o === 'string')) {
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

  startClass = async (): Promise<string | void> => {
    this.update({ error: null });
    const { data, error, failed } = await settle(this.client.rpc('create_session', { p_title: null }));
    if (failed || !isSessionRecord(data)) return START_FAILED_PREFIX + errorText(error);
    this.update({ ended: null, overlayVisible: true });
    this.setSession(data);
  };

  endSession = async (): Promise<boolean> => {
    const session = this.sessionMirror;
    if (!session) return true;
    const { failed, error } = await settle(this.client.rpc('end_session', { p_session_id: session.id }));
    if (failed) {
      this.update({ error: errorText(error) });
      return false;
    }
    this.classEnded(session);
    return true;
  };

  setTheme = (theme: Theme): void => {
    const next: Theme = theme === 'light' ? 'light' : 'dark';
    writeStorage(THEME_KEY, next);
    this.update({ theme: next });
  };

  showOverlay = (): void => this.update({ overlayVisible: true });
  dismissEnded = (): void => this.update({ ended: null });
  dismissError = (): void => this.update({ error: null });

  loadPastClasses = async (): Promise<PastClass[]> => {
    const classes = await settle(
      this.client.from('sessions').select('*').eq('status', 'closed').order('created_at', { ascending: false }).limit(100),
    );
    if (classes.failed) throw new Error(errorText(classes.error));
    const sessions = (classes.data ?? []) as ClassSession[];
    if (sessions.length === 0) return [];
    const ids = sessions.map((s) => s.id);
    const rows = await settle(
      readAllPages(
        (first) =>
          this.client
            .from('questions')
            .select('id, session_id, status, votes_count', first ? { count: 'exact' } : undefined)
            .in('session_id', ids),
        'id',
      ),
    );
    if (rows.failed) throw new Error(errorText(rows.error));
    return toPastClasses(sessions, (rows.data ?? []) as QuestionTally[]);
  };

  loadQuestions = async (sessionId: string): Promise<Question[]> => {
    const { data, error, failed } = await settle(
      readAllPages(
        (first) =>
          this.client.from('questions').select(QUESTION_COLUMNS, first ? { count: 'exact' } : undefined).eq('session_id', sessionId),
        'id',
      ),
    );
    if (failed) throw new Error(errorText(error));
    return (data ?? []) as Question[];
  };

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
      await this.signInAnonymously(life);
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
    this.setSignedIn(true);
  }

  private async signInAnonymously(life: Life): Promise<void> {
    let failed = true;
    try {
      const { error } = await this.client.auth.signInAnonymously();
      failed = Boolean(error);
    } catch (error) {
      this.log(error);
    }
    if (!life.alive) return;
    this.update({ authFailed: failed });
    if (!failed) this.setSignedIn(true);
  }

  private setSignedIn(signedIn: boolean): void {
    const was = this.state.signedIn;
    if (was === signedIn) return;
    this.update({ signedIn });
    if (signedIn && this.life) void this.restore(this.life);
  }

  private async restore(life: Life): Promise<void> {
    const { data, error, failed } = await settle(
      this.client
        .from('sessions')
        .select('*')
        .eq('status', 'active')
        .gt('expires_at', this.now().toISOString())
        .order('created_at', { ascending: false })
        .limit(1),
    );
    if (!life.alive) return;
    if (failed) this.update({ error: errorText(error) });
    const row = !failed && Array.isArray(data) && isSessionRecord(data[0]) ? (data[0] as ClassSession) : null;
    this.setSession(row);
    this.update({ loading: false });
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
    this.pollMirror = null;
    const stored = nextId ? readStorage(remoteTokenKey(nextId)) : null;
    this.update({
      session: next,
      poll: { ...this.state.poll, poll: null, error: null },
      reactions: {},
      remoteToken: isRemoteToken(stored) ? stored : null,
      remoteError: null,
      remoteLast: null,
    });
    this.feed.setTarget(nextId ? this.client : null, nextId, true);
    void this.refresh();
    this.giveUpRemoteChannel();
    if (nextId) this.setUpRemoteChannel(nextId);
  }

  private classEnded(session: ClassSession): void {
    removeStorage(remoteTokenKey(session.id));
    const ended: ClassSession = { ...session, status: 'closed', closed_at: session.closed_at ?? this.now().toISOString() };
    this.setSession(null);
    this.update({ overlayVisible: true, ended });
  }

  private async setStatus(id: string, status: QuestionStatus): Promise<void> {
    const before = this.feed.getState().questions.find((q) => q.id === id);
    if (!before) return;
    this.feed.patchLocal({ ...before, status, answered_at: status === 'answered' ? this.now().toISOString() : null });
    const { failed, error } = await settle(this.client.from('questions').update({ status }).eq('id', id));
    if (failed) {
      this.feed.patchLocal(before);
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

  private async refresh(): Promise<void> {
    const session = this.sessionMirror;
    if (!session) return;
    const [poll, reactions] = await Promise.all([
      settle(this.client.rpc('get_session_poll', { p_session_id: session.id })),
      settle(this.client.rpc('get_question_reactions', { p_session_id: session.id })),
    ]);
    if (this.sessionMirror?.id !== session.id) return;
    if (!poll.failed && isRecord(poll.data)) {
      const next = (poll.data as { poll?: unknown }).poll;
      this.setPoll(isPollRecord(next) ? next : null);
    }
    if (!reactions.failed && isRecord(reactions.data)) {
      const map = (reactions.data as { reactions?: unknown }).reactions;
      this.update({ reactions: isRecord(map) ? (map as ReactionMap) : {} });
    }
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

  private setUpRemoteChannel(sessionId: string): void {
    const channel = this.client.channel(remoteChannelName(sessionId), { config: { private: true } });
    const entry = { channel, givenUp: false };
    this.remoteChannel = entry;
    channel.on('broadcast', { event: 'remote_command' }, (message: { payload?: unknown }) => {
      if (!entry.givenUp) this.remoteCommand(message?.payload);
    });
    void handOverToken(this.client).then(() => {
      if (!entry.givenUp) channel.subscribe();
    });
  }

  private giveUpRemoteChannel(): void {
    const entry = this.remoteChannel;
    if (!entry) return;
    entry.givenUp = true;
    this.remoteChannel = null;
    try {
      void Promise.resolve(this.client.removeChannel(entry.channel)).catch(() => undefined);
    } catch {
      // nothing to release
    }
  }

  private remoteCommand(payload: unknown): void {
    const command = isRecord(payload) ? (payload as { command?: unknown }).command : undefined;
    if (!isRemoteCommand(command)) return;
    const seq = (this.state.remoteLast?.seq ?? 0) + 1;
    this.update({
      ...(command !== 'close' ? { overlayVisible: true } : {}),
      remoteLast: { seq, command },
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
      last: s.remoteLast,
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
    return { authFailed: s.authFailed, loading: s.loading, ended: s.ended, snapshot };
  }
}

function sameRemote(a: RemoteState, b: RemoteState): boolean {
  return a.url === b.url && a.creating === b.creating && a.error === b.error && a.last === b.last;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isSessionRecord(value: unknown): value is ClassSession {
  return isRecord(value) && typeof value.id === 'string';
}

function isPollRecord(value: unknown): value is Poll {
  return isRecord(value) && value.id !== undefined && value.id !== null;
}

export function createLabControllerCore(options: LabCoreOptions): LabCore {
  return new LabCore(options);
}

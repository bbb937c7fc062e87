// Publishing the controller's state: the one record that every part of the
// controller changes through `update`, the view the screens read, and the
// Snapshot sent to the overlay (coalesced by `emitter.ts`: the first change
// after a quiet spell at once, a burst at most once per frame interval).
import { LAB_STATE } from '../kit/events';
import { remoteUrl } from '../kit/formatters';
import type { QuestionFeed } from '@quillora/model/feed';
import { linkDown } from '@quillora/model/quota';
import { readStorage, THEME_KEY } from '../kit/storage';
import { createCoalescedEmitter, type CoalescedEmitter, type FrameScheduler } from './emitter';
import { pendingQuestions, type ModerationFields } from './moderation';
import type { ReactionMap } from './polls';
import type { RemoteLog } from './remoteLink';
import type { SignInState } from './signIn';
import type {
  ClassSession,
  ModerationState,
  PollState,
  Question,
  RemoteState,
  Snapshot,
  Theme,
} from '@quillora/model/types';

/** The parts of the desktop bridge the controller uses. */
export interface LabHost {
  inDesktopHost: boolean;
  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void>;
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
}

/** What the hook publishes: the Snapshot plus the values only the control screens read. */
export interface LabView {
  authFailed: boolean;
  loading: boolean;
  ready: boolean;
  reconnecting: boolean;
  ended: ClassSession | null;
  snapshot: Snapshot;
  moderation: ModerationState;
}

export interface CoreState extends SignInState {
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
  moderation: ModerationFields;
}

export function initialTheme(): Theme {
  return readStorage(THEME_KEY) === 'light' ? 'light' : 'dark';
}

export interface LabStoreOptions {
  host: LabHost;
  feed: QuestionFeed;
  studentWebUrl: string;
  scheduler: FrameScheduler;
  log: (...args: unknown[]) => void;
  initial: CoreState;
  /** Some step waits to try the server again. */
  retrying: () => boolean;
  /** The controller is started: Snapshots go to the overlay. */
  publishing: () => boolean;
}

export class LabStore {
  private current: CoreState;
  private view: LabView | undefined;
  private viewDirty = true;
  private lastEmitted: Snapshot | null = null;
  private readonly emitter: CoalescedEmitter;
  private readonly listeners = new Set<() => void>();
  /** The controller's own reactions to a change, run before the screens hear of it. */
  private readonly watchers: Array<() => void> = [];

  constructor(private readonly options: LabStoreOptions) {
    this.current = options.initial;
    this.emitter = createCoalescedEmitter(() => this.emitSnapshot(), options.scheduler);
  }

  get state(): CoreState {
    return this.current;
  }

  getView = (): LabView => {
    if (this.viewDirty || !this.view) {
      this.viewDirty = false;
      this.view = this.buildView();
    }
    return this.view;
  };

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  watch(watcher: () => void): void {
    this.watchers.push(watcher);
  }

  update(patch: Partial<CoreState>): void {
    let changed = false;
    for (const key of Object.keys(patch) as Array<keyof CoreState>) {
      if (!Object.is(this.current[key], patch[key])) changed = true;
    }
    if (!changed) return;
    this.current = { ...this.current, ...patch };
    this.changed();
  }

  changed(): void {
    this.viewDirty = true;
    for (const watcher of this.watchers) watcher();
    if (this.options.host.inDesktopHost && this.options.publishing()) this.emitter.schedule();
    for (const listener of [...this.listeners]) listener();
  }

  /** Sends the Snapshot now (the overlay has just loaded). */
  flushNow(): void {
    this.emitter.flushNow();
  }

  cancelEmit(): void {
    this.emitter.cancel();
  }

  /** The Snapshot most recently sent to the overlay (for diagnostics and tests). */
  get emitted(): Snapshot | null {
    return this.lastEmitted;
  }

  private emitSnapshot(): void {
    const snapshot = this.getView().snapshot;
    this.lastEmitted = snapshot;
    this.options.host.emitTo('overlay', LAB_STATE, snapshot).catch((error) => this.options.log(error));
  }

  private buildView(): LabView {
    const s = this.current;
    const feed = this.options.feed.getState();
    const studentWebUrl = this.options.studentWebUrl;
    const previous = this.view;
    const remote: RemoteState = {
      url: s.remoteToken ? remoteUrl(studentWebUrl, s.remoteToken) : null,
      creating: s.remoteCreating,
      error: s.remoteError,
      last: s.remoteLog.last,
      recent: s.remoteLog.recent,
    };
    const all = s.session ? feed.questions : [];
    const pending = pendingQuestions(all);
    const snapshot: Snapshot = {
      session: s.session,
      // the overlay is what the projector shows: questions waiting for review never reach it
      questions: pending.length > 0 ? all.filter((q) => q.status !== 'pending') : all,
      pendingCount: pending.length,
      realtimeStatus: feed.status,
      error: s.error,
      theme: s.theme,
      overlayVisible: s.overlayVisible,
      studentWebUrl,
      remote: previous && sameRemote(previous.snapshot.remote, remote) ? previous.snapshot.remote : remote,
      poll: s.poll,
      reactions: s.reactions,
    };
    const reconnecting = this.options.retrying() || (s.session !== null && linkDown(feed.status));
    return {
      authFailed: s.authFailed,
      loading: s.loading,
      ready: s.signedIn && s.restored,
      reconnecting,
      ended: s.ended,
      snapshot,
      moderation: { ...s.moderation, pending: samePending(previous?.moderation.pending, pending) },
    };
  }
}

function samePending(previous: Question[] | undefined, next: Question[]): Question[] {
  return previous && previous.length === next.length && previous.every((q, i) => q === next[i]) ? previous : next;
}

function sameRemote(a: RemoteState, b: RemoteState): boolean {
  return a.url === b.url && a.creating === b.creating && a.error === b.error && a.last === b.last;
}

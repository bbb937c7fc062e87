// The lab controller without React: the one holder of live class state in a
// page. It wires the parts of a class's day together and is what the screens
// call: sign-in (signIn.ts), the restore of a running class (restore.ts), the
// class's life from start to end (classLife.ts), its poll and reactions
// (classPolls.ts), the phone remote (phoneRemote.ts), the way back after a
// lost link (classLink.ts), and the state it publishes (labStore.ts). The
// React hook in useLabController.ts is a thin wrapper around it.
import { LAB_COMMAND, TOGGLE_CHAT } from '../kit/events';
import { COUNTS_CHANGED } from '@quillora/model/channel';
import { QuestionFeed } from '@quillora/model/feed';
import { linkDown } from '@quillora/model/quota';
import { THEME_KEY, writeStorage } from '../kit/storage';
import type { LabClient } from './backend';
import { ClassLife } from './classLife';
import { ClassLink } from './classLink';
import { ClassPolls, type PollExtras } from './classPolls';
import { browserScheduler, type FrameScheduler } from './emitter';
import { initialTheme, LabStore, type LabHost, type LabView } from './labStore';
import { ClassModeration, INITIAL_MODERATION } from './moderation';
import { loadClassPolls, loadClassQuestions, loadPastClasses } from './pastClasses';
import { deleteClass, loadRetention, saveRetention } from './privacy';
import { PhoneRemote } from './phoneRemote';
import { loadClassExport, removeReply, saveReply, type ReplyResult } from './replies';
import { EMPTY_REMOTE_LOG } from './remoteLink';
import { Restore } from './restore';
import { RetryLoop } from './retry';
import { SignIn, type Life } from './signIn';
import type { LabCommand, PastClass, Poll, Question, QuestionStatus, Snapshot, Theme } from '@quillora/model/types';
import type { ClassExport } from '@quillora/model/csvExport';

export type { LabClient } from './backend';
export type { LabHost, LabView } from './labStore';
export { initialTheme } from './labStore';
export { SIGN_IN_FAILED } from './classLife';
export { REMOTE_FAILED_PREFIX } from './phoneRemote';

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

/** What the teacher may set; "pending" is the database's own. */
const STATUSES: readonly QuestionStatus[] = ['active', 'answered', 'hidden'];

export class LabCore {
  private readonly client: LabClient;
  private readonly host: LabHost;
  private readonly log: (...args: unknown[]) => void;
  private readonly network: LabCoreOptions['network'];
  private readonly feed = new QuestionFeed();
  private readonly store: LabStore;
  private readonly retry: RetryLoop;
  private readonly signIn: SignIn;
  private readonly restore: Restore;
  private readonly classLife: ClassLife;
  private readonly polls: ClassPolls;
  private readonly remote: PhoneRemote;
  private readonly moderation: ClassModeration;
  private readonly classLink: ClassLink;

  private life: Life | null = null;
  private pendingDispose: ReturnType<typeof setTimeout> | null = null;
  private teardown: Array<() => void> = [];

  constructor(options: LabCoreOptions) {
    this.client = options.client;
    this.host = options.host;
    this.log = options.log ?? ((...args) => console.error(...args));
    this.network = options.network !== undefined ? options.network : typeof window === 'undefined' ? null : window;
    const now = options.now ?? (() => new Date());
    const scheduler = options.scheduler ?? browserScheduler;
    this.store = new LabStore({
      host: this.host,
      feed: this.feed,
      studentWebUrl: options.studentWebUrl,
      scheduler,
      log: this.log,
      retrying: () => this.retry.waiting,
      publishing: () => this.life !== null,
      initial: {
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
        moderation: INITIAL_MODERATION,
      },
    });
    this.retry = new RetryLoop(scheduler, () => this.store.changed());
    const running = () => this.classLife.running();
    this.polls = new ClassPolls(this.client, this.store, running);
    this.remote = new PhoneRemote(this.client, this.store, running);
    this.moderation = new ClassModeration(this.client, this.store, this.feed, running, (payload) =>
      this.polls.onBroadcast(COUNTS_CHANGED, payload),
    );
    let signedIn = false;
    this.store.watch(() => {
      // the remembered switch and words, read once per sign-in
      const now = this.store.state.signedIn;
      if (now && !signedIn) void this.moderation.loadSettings();
      signedIn = now;
    });
    this.classLife = new ClassLife({
      client: this.client,
      store: this.store,
      feed: this.feed,
      polls: this.polls,
      remote: this.remote,
      moderation: this.moderation,
      now,
      untilStartable: () => this.restore.untilStartable(),
      retrySignIn: () => this.retry.nudge(),
      signInLost: () => {
        const life = this.life;
        if (life?.alive) this.signIn.recheck(life);
      },
      forgetLink: () => this.classLink.forget(),
    });
    this.restore = new Restore(this.client, this.store, this.retry, this.classLife, now);
    this.signIn = new SignIn(
      this.client,
      this.retry,
      (patch) => this.restore.signInChanged(patch, this.life),
      this.log,
    );
    this.classLink = new ClassLink(this.client, this.feed, this.retry, {
      running,
      ended: (session) => this.classLife.classEnded(session),
      refresh: () => this.polls.refresh(),
      reopenRemote: (id) => {
        this.remote.open(id);
        const session = running();
        if (session?.id === id) this.moderation.open(session);
      },
    });
    this.feed.setCallbacks({
      keepHidden: true,
      onSessionClosed: () => {
        const session = running();
        if (session) this.classLife.classEnded(session);
      },
      onBroadcast: (event, payload) => this.polls.onBroadcast(event, payload),
      onLive: (loaded) => this.classLink.linkBack(loaded),
    });
    this.feed.subscribe(() => {
      if (linkDown(this.feed.getState().status)) this.classLink.rejoinLater();
      this.store.changed();
    });
  }

  // ---- store interface -------------------------------------------------

  getView = (): LabView => this.store.getView();

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  /** The Snapshot most recently sent to the overlay (for diagnostics and tests). */
  get emitted(): Snapshot | null {
    return this.store.emitted;
  }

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
      this.hostListen(life, TOGGLE_CHAT, () => this.classLife.toggleChat());
    }
    const network = this.network;
    if (network && typeof network.addEventListener === 'function') {
      const online = () => this.classLink.networkBack();
      network.addEventListener('online', online);
      this.teardown.push(() => network.removeEventListener('online', online));
    }
    const running = this.classLife.running();
    if (running) {
      // started again after a dispose (React remounts): pick the class up again
      this.feed.setTarget(this.client, running.id, true);
      void this.polls.refresh();
      this.remote.open(running.id);
      this.moderation.open(running);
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
    this.restore.stop();
    this.polls.stop();
    this.classLink.forget();
    this.store.cancelEmit();
    this.remote.close();
    this.moderation.close();
    this.feed.setTarget(null, null, true);
  }

  // ---- operations ------------------------------------------------------

  dispatch = (command: LabCommand | unknown): void => {
    if (typeof command !== 'object' || command === null) return;
    const c = command as Record<string, unknown>;
    switch (c.type) {
      case 'overlay-ready':
        if (this.host.inDesktopHost) this.store.flushNow();
        return;
      case 'create-remote':
        void this.remote.create();
        return;
      case 'set-status':
        if (typeof c.id === 'string' && STATUSES.includes(c.status as QuestionStatus)) {
          void this.classLife.setStatus(c.id, c.status as QuestionStatus);
        }
        return;
      case 'show':
        if (typeof c.id === 'string') void this.moderation.show(c.id);
        return;
      case 'pause-student':
        if (typeof c.id === 'string') void this.moderation.pause(c.id);
        return;
      case 'remote-selection':
        if (typeof c.id === 'string' || c.id === null) void this.moderation.publishSelection(c.id);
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

  startClass = (): Promise<string | void> => this.classLife.startClass();

  endSession = (): Promise<boolean> => this.classLife.endSession();

  setTheme = (theme: Theme): void => {
    const next: Theme = theme === 'light' ? 'light' : 'dark';
    writeStorage(THEME_KEY, next);
    this.store.update({ theme: next });
  };

  showOverlay = (): void => this.store.update({ overlayVisible: true });
  dismissEnded = (): void => this.store.update({ ended: null });
  dismissError = (): void => this.store.update({ error: null });

  loadPastClasses = (): Promise<PastClass[]> => loadPastClasses(this.client);
  loadQuestions = (sessionId: string): Promise<Question[]> => loadClassQuestions(this.client, sessionId);
  /** Deletes a class; the running one (with `end`) ends and goes, and no after-class screen follows. */
  deleteClass = async (sessionId: string, end = false): Promise<void> => {
    await deleteClass(this.client, sessionId, end);
    this.classLife.classDeleted(sessionId);
  };
  loadClassPolls = (sessionId: string): Promise<Poll[]> => loadClassPolls(this.client, sessionId);
  loadRetention = (): Promise<number> => loadRetention(this.client);
  saveRetention = (days: number): Promise<number> => saveRetention(this.client, days);

  createPoll = (question: string, options: string[], extra?: PollExtras): Promise<boolean> =>
    this.polls.createPoll(question, options, extra);
  revealPoll = (): Promise<void> => this.polls.revealPoll();
  setCloudAnswer = (text: string, shown: boolean): Promise<void> => this.polls.setCloudAnswer(text, shown);
  loadPollAnswers = () => this.polls.loadPollAnswers();

  /** Resolves with the text to show when the reply was refused, else null. */
  setReply = async (id: string, text: string, markAnswered = true): Promise<string | null> =>
    this.replyDone(await saveReply(this.client, id, text, markAnswered));
  deleteReply = async (id: string): Promise<string | null> => this.replyDone(await removeReply(this.client, id));
  loadClassExport = (sessionId: string): Promise<ClassExport> => loadClassExport(this.client, sessionId);

  private replyDone(result: ReplyResult): string | null {
    if (!result.ok) return result.error;
    // the broadcast brings the same record; the teacher's own screens need not wait for it
    if (this.feed.getState().questions.some((q) => q.id === result.question.id)) this.feed.patchLocal(result.question);
    return null;
  }

  setReview = (on: boolean): Promise<void> => this.moderation.setReview(on);
  setWordFilter = (on: boolean): Promise<void> => this.moderation.setWordFilter(on);
  addFilterWord = (word: string): Promise<string | null> => this.moderation.addWord(word);
  removeFilterWord = (word: string): Promise<void> => this.moderation.removeWord(word);
  resumeStudent = (pauseId: string): Promise<void> => this.moderation.resume(pauseId);
  closePoll = (): Promise<void> => this.polls.closePoll();

  private hostListen(life: Life, event: string, handler: (payload: unknown) => void): void {
    this.host.listen(event, handler).then(
      (unlisten) => {
        if (life.alive) this.teardown.push(unlisten);
        else unlisten();
      },
      (error) => this.log(error),
    );
  }
}

export function createLabControllerCore(options: LabCoreOptions): LabCore {
  return new LabCore(options);
}

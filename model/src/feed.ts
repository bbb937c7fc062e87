// The live questions feed of one class: the channel's question events merged
// into the list, with a full read on every (re)join. Only supabase-js TYPES are
// imported here: the overlay bundle uses this module and must never carry the
// backend client.
import { useEffect, useState, useSyncExternalStore } from 'react';
import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { parseCounts, questionsAfterCounts } from './counts';
import {
  COUNTS_CHANGED,
  OWNER_EVENTS,
  QUESTION_DELETED,
  QUESTION_UPSERTED,
  SESSION_CLOSED,
  sessionChannelName,
  type OwnerEvent,
} from './channel';
import {
  addAskedQuestion,
  loadedMap,
  mergeQuestion,
  QUESTION_COLUMNS,
  raiseVotes,
  removeQuestion,
  type QuestionMap,
} from './questions';
import { channelLinkStatus, quotaRefusal } from './quota';
import type { Question, RealtimeStatus } from './types';

export const FEED_LOAD_LIMIT = 500;

/** Gives the real-time connection the current access token; never rejects (the join reports a refused token). */
export function handOverToken(client: Pick<SupabaseClient, 'realtime'>): Promise<void> {
  try {
    return Promise.resolve(client.realtime.setAuth()).catch(() => undefined);
  } catch {
    return Promise.resolve();
  }
}

export type FeedClient = Pick<SupabaseClient, 'channel' | 'removeChannel' | 'from' | 'realtime'>;

export interface FeedOptions {
  keepHidden?: boolean;
  onSessionClosed?: () => void;
  onBroadcast?: (event: OwnerEvent, payload: unknown) => void;
  /** Called on every SUBSCRIBED with the full load it started (true when that load reached the server). */
  onLive?: (loaded: Promise<boolean>) => void;
  /** The full read of the class's questions; rejects on failure. The newest FEED_LOAD_LIMIT when absent. */
  load?: (sessionId: string) => PromiseLike<Question[]>;
}

export interface FeedState {
  questions: Question[];
  status: RealtimeStatus;
}

interface Run {
  stopped: boolean;
  channel: RealtimeChannel;
  /** The platform said it drops the channel for a quota; the error that follows is that drop. */
  quotaDrop: boolean;
}

/**
 * Non-React core of the feed. `setTarget` starts a new run whenever the
 * client, class id or keepHidden changes; every reply of a stopped run is
 * dropped.
 */
export class QuestionFeed {
  private map: QuestionMap = new Map();
  private state: FeedState = { questions: [], status: 'connecting' };
  private listeners = new Set<() => void>();
  private run: Run | null = null;
  private client: FeedClient | null = null;
  private sessionId: string | null = null;
  private keepHidden = false;
  private callbacks: FeedOptions = {};
  // Changes merged while a full load is under way. A load reflects the table
  // as it was when the query ran, so these are applied again on top of its
  // rows; otherwise a question broadcast during the load would vanish.
  private changes: { seq: number; apply: (map: QuestionMap) => QuestionMap }[] = [];
  private changeSeq = 0;
  private loadsInFlight = 0;

  getState = (): FeedState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Later callbacks replace earlier ones without starting a new run. */
  setCallbacks(options: FeedOptions): void {
    this.callbacks = options;
  }

  setTarget(client: FeedClient | null, sessionId: string | null, keepHidden: boolean): void {
    const unchanged = client === this.client && sessionId === this.sessionId && keepHidden === this.keepHidden;
    if (unchanged && (this.run !== null || !sessionId)) return;
    this.stopRun();
    this.client = client;
    this.sessionId = sessionId;
    this.keepHidden = keepHidden;
    if (!sessionId || !client) {
      this.map = new Map();
      this.publish({ questions: [], status: this.state.status });
      return;
    }
    this.startRun(client, sessionId);
  }

  patchLocal = (record: Partial<Question> & { id: string }): void => {
    this.change((map) => mergeQuestion(map, record, this.keepHidden));
  };

  /** The row the asker's own request returned; see addAskedQuestion. */
  addAsked = (record: unknown): void => {
    this.change((map) => addAskedQuestion(map, record, this.keepHidden));
  };

  /** The count a student's own vote returned; see raiseVotes. */
  noteVotes = (id: string, votes: number): void => {
    this.change((map) => raiseVotes(map, id, votes));
  };

  /** The vote counts of a `counts_changed` batch, from whichever channel brought it. */
  applyCounts = (payload: unknown): void => {
    const counts = parseCounts(payload);
    this.change((map) => questionsAfterCounts(map, counts));
  };

  private change(apply: (map: QuestionMap) => QuestionMap): void {
    if (this.loadsInFlight > 0) this.changes.push({ seq: ++this.changeSeq, apply });
    this.applyMap(apply(this.map));
  }

  dispose(): void {
    this.stopRun();
    this.client = null;
    this.sessionId = null;
    this.listeners.clear();
  }

  private startRun(client: FeedClient, sessionId: string): void {
    const channel = client.channel(sessionChannelName(sessionId), { config: { private: true } });
    const run: Run = { stopped: false, channel, quotaDrop: false };
    this.run = run;
    this.publish({ questions: this.state.questions, status: 'connecting' });
    const live =
      <T>(fn: (payload: T) => void) =>
      (message: { payload?: T }) => {
        if (!run.stopped) fn((message?.payload ?? {}) as T);
      };
    channel
      .on(
        'broadcast',
        { event: QUESTION_UPSERTED },
        live((p: unknown) => this.change((map) => mergeQuestion(map, p, this.keepHidden))),
      )
      .on(
        'broadcast',
        { event: QUESTION_DELETED },
        live((p: { id?: unknown }) => this.change((map) => removeQuestion(map, p?.id))),
      )
      .on(
        'broadcast',
        { event: SESSION_CLOSED },
        live(() => this.callbacks.onSessionClosed?.()),
      )
      .on('system', {}, (message: unknown) => {
        if (!run.stopped && quotaRefusal(message)) run.quotaDrop = true;
      });
    for (const event of OWNER_EVENTS) {
      channel.on(
        'broadcast',
        { event },
        live((p: unknown) => {
          if (event === COUNTS_CHANGED) this.applyCounts(p);
          this.callbacks.onBroadcast?.(event, p);
        }),
      );
    }
    handOverToken(client).then(() => {
      if (run.stopped) return;
      channel.subscribe((status, error) => {
        if (run.stopped) return;
        const link = channelLinkStatus(status, error, run.quotaDrop);
        if (!link) return;
        run.quotaDrop = false;
        this.publish({ questions: this.state.questions, status: link });
        // The client library joins again by itself on a growing wait, also after a quota refusal.
        if (link === 'live') this.callbacks.onLive?.(this.load(run, client, sessionId));
      });
    });
    void this.load(run, client, sessionId);
  }

  /** Gives up the class's channel and joins it afresh (the real-time client's own rejoin did not bring it back). */
  rejoin(): void {
    if (!this.run || !this.client || !this.sessionId) return;
    this.stopRun();
    this.startRun(this.client, this.sessionId);
  }

  /** A full load of the current class now; true when it reached the server (or there is nothing to load). */
  reload(): Promise<boolean> {
    const run = this.run;
    if (!run || !this.client || !this.sessionId) return Promise.resolve(true);
    return this.load(run, this.client, this.sessionId);
  }

  private load(run: Run, client: FeedClient, sessionId: string): Promise<boolean> {
    const startSeq = this.changeSeq;
    this.loadsInFlight += 1;
    const settle = (ok: boolean) => {
      this.loadsInFlight -= 1;
      if (this.loadsInFlight === 0) this.changes = [];
      return ok;
    };
    const loaded = (rows: unknown): boolean => {
      const ok = Array.isArray(rows);
      if (!run.stopped && ok) {
        let map = loadedMap(this.map, rows as Question[], FEED_LOAD_LIMIT);
        for (const change of this.changes) if (change.seq > startSeq) map = change.apply(map);
        this.applyMap(map, true);
      }
      return settle(ok || run.stopped);
    };
    // a failed load keeps what is held; the owner or the next SUBSCRIBED tries again
    const failed = () => settle(run.stopped);
    const custom = this.callbacks.load;
    if (custom) {
      try {
        return Promise.resolve(custom(sessionId).then(loaded, failed));
      } catch {
        return Promise.resolve(failed());
      }
    }
    return Promise.resolve(
      client
        .from('questions')
        .select(QUESTION_COLUMNS)
        .eq('session_id', sessionId)
        .order('created_at', { ascending: false })
        .limit(FEED_LOAD_LIMIT)
        // a failed load answers at once: the caller tries again on its own schedule
        .retry(false)
        .then(({ data, error }) => loaded(error ? null : data), failed),
    );
  }

  private stopRun(): void {
    const run = this.run;
    if (!run) return;
    run.stopped = true;
    this.run = null;
    try {
      void Promise.resolve(this.client?.removeChannel(run.channel)).catch(() => undefined);
    } catch {
      // removing a channel that never joined may throw in some client versions
    }
  }

  private applyMap(next: QuestionMap, force = false): void {
    if (next === this.map && !force) return;
    this.map = next;
    this.publish({ questions: Array.from(next.values()), status: this.state.status });
  }

  private publish(next: FeedState): void {
    if (next.questions === this.state.questions && next.status === this.state.status) return;
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }
}

/** React form of the feed for one class. */
export function useLiveQuestions(
  client: FeedClient | null,
  sessionId: string | null,
  options: FeedOptions = {},
): FeedState & Pick<QuestionFeed, 'patchLocal' | 'addAsked' | 'noteVotes'> {
  const [feed] = useState(() => new QuestionFeed());
  feed.setCallbacks(options);
  const keepHidden = options.keepHidden ?? false;
  useEffect(() => {
    feed.setTarget(client, sessionId, keepHidden);
  }, [feed, client, sessionId, keepHidden]);
  useEffect(() => () => feed.setTarget(null, null, false), [feed]);
  const state = useSyncExternalStore(feed.subscribe, feed.getState, feed.getState);
  return { ...state, patchLocal: feed.patchLocal, addAsked: feed.addAsked, noteVotes: feed.noteVotes };
}

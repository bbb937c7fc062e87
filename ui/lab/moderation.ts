// The teacher's moderation: the review and word-filter switches, their own
// filter words, paused students, and the owner-only moderation channel that
// brings questions waiting for review (the class channel never carries them).
// Pending questions join the class's feed; the view takes them out of what
// the overlay receives.
import type { RealtimeChannel } from '@supabase/supabase-js';
import {
  COUNTS_CHANGED,
  moderationChannelName,
  PAUSED_STUDENTS,
  QUESTION_UPSERTED,
  SESSION_MODERATION,
} from '@quillora/model/channel';
import { errorText } from '@quillora/model/errorText';
import { handOverToken, type QuestionFeed } from '@quillora/model/feed';
import { shownStatus } from '@quillora/model/questions';
import { isRecord, releaseChannel, settle, type LabClient } from './backend';
import type { LabStore } from './labStore';
import type { ClassSession, PausedStudent, Question } from '@quillora/model/types';

export interface ModerationFields {
  review: boolean;
  wordFilter: boolean;
  words: string[];
  paused: PausedStudent[];
  busy: boolean;
  error: string | null;
}

export const INITIAL_MODERATION: ModerationFields = {
  review: false,
  wordFilter: true,
  words: [],
  paused: [],
  busy: false,
  error: null,
};

/** Questions waiting for review, oldest first. */
export function pendingQuestions(questions: readonly Question[]): Question[] {
  return questions
    .filter((q) => q.status === 'pending')
    .sort((a, b) => (a.created_at < b.created_at ? -1 : a.created_at > b.created_at ? 1 : 0));
}

function pausedList(value: unknown): PausedStudent[] | null {
  const list = isRecord(value) ? value.paused : undefined;
  return Array.isArray(list) ? (list.filter((p) => isRecord(p) && typeof p.id === 'string') as PausedStudent[]) : null;
}

function settings(value: unknown): Pick<ModerationFields, 'review' | 'words'> | null {
  if (!isRecord(value) || typeof value.review !== 'boolean' || !Array.isArray(value.words)) return null;
  return { review: value.review, words: value.words.filter((w): w is string => typeof w === 'string') };
}

export class ClassModeration {
  private entry: { channel: RealtimeChannel; givenUp: boolean } | null = null;

  constructor(
    private readonly client: LabClient,
    private readonly store: LabStore,
    private readonly feed: QuestionFeed,
    private readonly running: () => ClassSession | null,
    /** Counts the owner hears at once, ahead of the class's batch: the poll and reactions take them. */
    private readonly onCounts: (payload: unknown) => void = () => undefined,
  ) {}

  private get state(): ModerationFields {
    return this.store.state.moderation;
  }

  private set(patch: Partial<ModerationFields>): void {
    this.store.update({ moderation: { ...this.state, ...patch } });
  }

  /** The teacher's remembered review choice and words; read after sign-in. */
  async loadSettings(): Promise<void> {
    const { data } = await settle(this.client.rpc('get_moderation_settings'));
    const read = settings(data);
    if (!read) return;
    // a running class's own switch wins over the remembered one
    this.set(this.running() ? { words: read.words } : read);
  }

  /** A class started or was found running: its switches, paused students and the moderation channel. */
  open(session: ClassSession): void {
    const s = session as ClassSession & { review?: unknown; word_filter?: unknown };
    this.set({
      ...(typeof s.review === 'boolean' ? { review: s.review } : {}),
      ...(typeof s.word_filter === 'boolean' ? { wordFilter: s.word_filter } : {}),
      paused: [],
      error: null,
    });
    this.join(session.id);
    void this.refreshPaused(session.id);
  }

  close(): void {
    const entry = this.entry;
    if (!entry) return;
    entry.givenUp = true;
    this.entry = null;
    releaseChannel(this.client, entry.channel);
  }

  private join(sessionId: string): void {
    this.close();
    const channel = this.client.channel(moderationChannelName(sessionId), { config: { private: true } });
    const entry = { channel, givenUp: false };
    this.entry = entry;
    const on = (event: string, handle: (payload: unknown) => void) =>
      channel.on('broadcast', { event }, (message: { payload?: unknown }) => {
        if (!entry.givenUp) handle(message?.payload);
      });
    on(QUESTION_UPSERTED, (payload) => {
      if (isRecord(payload) && typeof payload.id === 'string') this.feed.patchLocal(payload as unknown as Question);
    });
    on(COUNTS_CHANGED, (payload) => {
      this.feed.applyCounts(payload);
      this.onCounts(payload);
    });
    on(PAUSED_STUDENTS, (payload) => {
      const paused = pausedList(payload);
      if (paused) this.set({ paused });
    });
    on(SESSION_MODERATION, (payload) => {
      if (!isRecord(payload) || payload.id !== this.running()?.id) return;
      this.set({
        ...(typeof payload.review === 'boolean' ? { review: payload.review } : {}),
        ...(typeof payload.word_filter === 'boolean' ? { wordFilter: payload.word_filter } : {}),
      });
    });
    void handOverToken(this.client).then(() => {
      if (!entry.givenUp) channel.subscribe();
    });
  }

  private async refreshPaused(sessionId: string): Promise<void> {
    const { data } = await settle(this.client.rpc('list_paused_students', { p_session_id: sessionId }));
    const paused = pausedList(data);
    if (paused && this.running()?.id === sessionId) this.set({ paused });
  }

  /** "Show" and "Show again": back to the status it had, rolled back when refused. */
  async show(id: string): Promise<void> {
    const before = this.feed.getState().questions.find((q) => q.id === id);
    if (!before) return;
    this.feed.patchLocal({ id, status: shownStatus(before) });
    const { data, failed, error } = await settle(this.client.rpc('show_question', { p_question_id: id }));
    if (failed) {
      this.feed.patchLocal({ id, status: before.status, answered_at: before.answered_at });
      this.store.update({ error: errorText(error) });
    } else if (isRecord(data) && data.id === id) {
      this.feed.patchLocal(data as unknown as Question);
    }
  }

  /** Hides the question at once (the backend hides the student's others), rolled back when refused. */
  async pause(questionId: string): Promise<void> {
    const before = this.feed.getState().questions.find((q) => q.id === questionId);
    if (before && before.status !== 'hidden') this.feed.patchLocal({ id: questionId, status: 'hidden' });
    const { failed, error } = await settle(this.client.rpc('pause_student', { p_question_id: questionId }));
    if (failed) {
      if (before) this.feed.patchLocal({ id: questionId, status: before.status, answered_at: before.answered_at });
      this.store.update({ error: errorText(error) });
    } else {
      const session = this.running();
      if (session) await this.refreshPaused(session.id);
    }
  }

  async resume(pauseId: string): Promise<void> {
    const { failed, error } = await settle(this.client.rpc('resume_student', { p_pause_id: pauseId }));
    const session = this.running();
    if (failed) this.set({ error: errorText(error) });
    if (session) await this.refreshPaused(session.id);
  }

  /** The running class's switch (remembered for the next class too), else the next class's. */
  async setReview(on: boolean): Promise<void> {
    const before = this.state.review;
    this.set({ review: on, error: null });
    const session = this.running();
    const { failed, error } = await settle(
      session
        ? this.client.rpc('set_session_moderation', { p_session_id: session.id, p_review: on, p_word_filter: null })
        : this.client.rpc('set_moderation_defaults', { p_review: on }),
    );
    if (failed) this.set({ review: before, error: errorText(error) });
  }

  async setWordFilter(on: boolean): Promise<void> {
    const session = this.running();
    if (!session) return;
    const before = this.state.wordFilter;
    this.set({ wordFilter: on, error: null });
    const { failed, error } = await settle(
      this.client.rpc('set_session_moderation', { p_session_id: session.id, p_review: null, p_word_filter: on }),
    );
    if (failed) this.set({ wordFilter: before, error: errorText(error) });
  }

  async addWord(word: string): Promise<string | null> {
    return this.changeWords('add_filter_word', word);
  }

  async removeWord(word: string): Promise<void> {
    const message = await this.changeWords('remove_filter_word', word);
    if (message) this.set({ error: message });
  }

  private async changeWords(procedure: string, word: string): Promise<string | null> {
    this.set({ busy: true, error: null });
    const { data, failed, error } = await settle(this.client.rpc(procedure, { p_word: word }));
    const read = settings(data);
    this.set({ busy: false, ...(read ? { words: read.words } : {}) });
    return failed ? errorText(error) : null;
  }

  /** Tells the teacher's phone which question the remote has selected. */
  async publishSelection(questionId: string | null): Promise<void> {
    const session = this.running();
    if (!session || !this.store.state.remoteToken) return;
    await settle(this.client.rpc('publish_remote_selection', { p_session_id: session.id, p_question_id: questionId }));
  }
}

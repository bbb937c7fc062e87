// The running class's poll and reactions: opening and closing a poll, the
// broadcasts that change either, and reading both again after a lost link.
import { COUNTS_CHANGED, POLL_UPSERTED, QUESTION_REACTIONS } from '@quillora/model/channel';
import { parseCounts, pollAfterCounts, reactionsAfterCounts } from '@quillora/model/counts';
import { errorText } from '@quillora/model/errorText';
import { isPollRecord, settle, type LabClient } from './backend';
import { readPollAndReactions } from './classReload';
import type { CoreState, LabStore } from './labStore';
import { pollAfterBroadcast, reactionsAfterBroadcast } from './polls';
import type { ClassSession, Poll, PollDraft, PollState } from '@quillora/model/types';

/** What a draft adds to a plain single-choice poll, as the procedure's arguments. */
export type PollExtras = Partial<Omit<PollDraft, 'question' | 'options'>>;

function extraArgs(extra: PollExtras): Record<string, unknown> {
  const args: Record<string, unknown> = {};
  if (extra.kind && extra.kind !== 'single') args.p_kind = extra.kind;
  if (extra.quiz) {
    args.p_quiz = true;
    args.p_correct = extra.correct ?? [];
  }
  if (extra.kind === 'rating') {
    args.p_rating_max = extra.ratingMax ?? 5;
    if (extra.lowLabel?.trim()) args.p_low_label = extra.lowLabel;
    if (extra.highLabel?.trim()) args.p_high_label = extra.highLabel;
  }
  if (extra.timeLimit) args.p_time_limit = extra.timeLimit;
  return args;
}

export class ClassPolls {
  /** Read by asynchronous steps to see whether their poll is still the one shown. */
  private pollMirror: Poll | null = null;

  constructor(
    private readonly client: LabClient,
    private readonly store: LabStore,
    private readonly running: () => ClassSession | null,
  ) {}

  /** Another class (or none) runs now: what is shown of the old one goes, in the class change's own update. */
  classChanged(): Pick<CoreState, 'poll' | 'reactions'> {
    this.pollMirror = null;
    this.armLimit(null);
    return { poll: { ...this.store.state.poll, poll: null, error: null }, reactions: {} };
  }

  /** Ends the open poll when its time limit is over (the backend refuses answers from then on). */
  private limitTimer: ReturnType<typeof setTimeout> | null = null;

  createPoll = async (question: string, options: string[], extra: PollExtras = {}): Promise<boolean> => {
    const session = this.running();
    if (!session) return false;
    this.store.update({ poll: { ...this.store.state.poll, busy: true, error: null } });
    const { data, error, failed } = await settle(
      this.client.rpc('create_poll', {
        p_session_id: session.id,
        p_question: question,
        p_options: options,
        ...extraArgs(extra),
      }),
    );
    if (failed || !isPollRecord(data)) {
      this.store.update({ poll: { ...this.store.state.poll, busy: false, error: errorText(error) } });
      return false;
    }
    this.setPoll(data, { busy: false });
    return true;
  };

  closePoll = async (): Promise<void> => {
    const poll = this.pollMirror;
    if (!poll || poll.status !== 'open') return;
    this.store.update({ poll: { ...this.store.state.poll, busy: true, error: null } });
    const { data, error, failed } = await settle(this.client.rpc('close_poll', { p_poll_id: poll.id }));
    if (failed) {
      this.store.update({ poll: { ...this.store.state.poll, busy: false, error: errorText(error) } });
      return;
    }
    if (isPollRecord(data)) this.setPoll(data, { busy: false });
    else this.store.update({ poll: { ...this.store.state.poll, busy: false } });
  };

  /** Shows a quiz's results and its correct answers to the class. */
  revealPoll = async (): Promise<void> => {
    const poll = this.pollMirror;
    if (!poll?.quiz || poll.revealed) return;
    this.store.update({ poll: { ...this.store.state.poll, busy: true, error: null } });
    const { data, error, failed } = await settle(this.client.rpc('reveal_poll', { p_poll_id: poll.id }));
    if (failed) {
      this.store.update({ poll: { ...this.store.state.poll, busy: false, error: errorText(error) } });
      return;
    }
    if (isPollRecord(data)) this.setPoll(data, { busy: false });
    else this.store.update({ poll: { ...this.store.state.poll, busy: false } });
  };

  /** Takes a word or answer out of the open-text cloud (false), or lets a held answer in (true). */
  setCloudAnswer = async (text: string, shown: boolean): Promise<void> => {
    const poll = this.pollMirror;
    if (!poll || poll.kind !== 'text') return;
    const { data, error, failed } = await settle(
      this.client.rpc('set_poll_answer', { p_poll_id: poll.id, p_text: text, p_shown: shown }),
    );
    if (failed) {
      this.store.update({ poll: { ...this.store.state.poll, error: errorText(error) } });
      return;
    }
    if (isPollRecord(data) && this.pollMirror?.id === data.id) this.setPoll(data);
  };

  /** Every distinct answer of the open-text poll, held ones included, for the teacher alone. */
  loadPollAnswers = async (): Promise<{ text: string; count: number; held: boolean; shown: boolean }[]> => {
    const poll = this.pollMirror;
    if (!poll || poll.kind !== 'text') return [];
    const { data, error, failed } = await settle(this.client.rpc('get_poll_answers', { p_poll_id: poll.id }));
    if (failed) throw new Error(errorText(error));
    return Array.isArray(data) ? data : [];
  };

  /** Reads the poll and the reactions again; true when both reads reached the server. */
  async refresh(): Promise<boolean> {
    const session = this.running();
    if (!session) return true;
    const { poll, reactions } = await readPollAndReactions(this.client, session.id);
    if (this.running()?.id !== session.id) return true;
    if (poll !== undefined) this.setPoll(poll);
    if (reactions !== undefined) this.store.update({ reactions });
    return poll !== undefined && reactions !== undefined;
  }

  onBroadcast(event: string, payload: unknown): void {
    if (event === POLL_UPSERTED) {
      const next = pollAfterBroadcast(this.pollMirror, payload);
      if (next !== this.pollMirror) this.setPoll(next);
    } else if (event === QUESTION_REACTIONS) {
      const next = reactionsAfterBroadcast(this.store.state.reactions, payload);
      if (next !== this.store.state.reactions) this.store.update({ reactions: next });
    } else if (event === COUNTS_CHANGED) {
      const counts = parseCounts(payload);
      const poll = pollAfterCounts(this.pollMirror, counts);
      if (poll !== this.pollMirror) this.setPoll(poll);
      const reactions = reactionsAfterCounts(this.store.state.reactions, counts);
      if (reactions !== this.store.state.reactions) this.store.update({ reactions });
    }
  }

  private setPoll(poll: Poll | null, extra: Partial<PollState> = {}): void {
    // A broadcast never carries the correct answers before the reveal: keep the teacher's.
    const held = this.pollMirror;
    if (poll && held && held.id === poll.id && held.correct && poll.quiz && !poll.correct) {
      poll = { ...poll, correct: held.correct };
    }
    this.pollMirror = poll;
    this.store.update({ poll: { ...this.store.state.poll, ...extra, poll } });
    this.armLimit(poll);
  }

  /** Drops the time-limit timer when the controller goes away. */
  stop(): void {
    this.armLimit(null);
  }

  private armLimit(poll: Poll | null): void {
    if (this.limitTimer !== null) clearTimeout(this.limitTimer);
    this.limitTimer = null;
    if (!poll || poll.status !== 'open' || !poll.closes_at) return;
    const wait = Date.parse(poll.closes_at) - Date.now();
    if (!Number.isFinite(wait)) return;
    const id = poll.id;
    this.limitTimer = setTimeout(
      () => {
        this.limitTimer = null;
        if (this.pollMirror?.id === id) void this.closePoll();
      },
      Math.max(0, wait),
    );
  }
}

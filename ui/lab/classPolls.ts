// The running class's poll and reactions: opening and closing a poll, the
// broadcasts that change either, and reading both again after a lost link.
import { COUNTS_CHANGED, POLL_UPSERTED, QUESTION_REACTIONS } from '@quillora/model/channel';
import { parseCounts, pollAfterCounts, reactionsAfterCounts } from '@quillora/model/counts';
import { errorText } from '@quillora/model/errorText';
import { isPollRecord, settle, type LabClient } from './backend';
import { readPollAndReactions } from './classReload';
import type { CoreState, LabStore } from './labStore';
import { pollAfterBroadcast, reactionsAfterBroadcast } from './polls';
import type { ClassSession, Poll, PollState } from '@quillora/model/types';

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
    return { poll: { ...this.store.state.poll, poll: null, error: null }, reactions: {} };
  }

  createPoll = async (question: string, options: string[]): Promise<boolean> => {
    const session = this.running();
    if (!session) return false;
    this.store.update({ poll: { ...this.store.state.poll, busy: true, error: null } });
    const { data, error, failed } = await settle(
      this.client.rpc('create_poll', { p_session_id: session.id, p_question: question, p_options: options }),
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
    this.pollMirror = poll;
    this.store.update({ poll: { ...this.store.state.poll, ...extra, poll } });
  }
}

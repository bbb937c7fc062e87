// Keeps the running class in step with the server across a lost link. When the
// network or the class channel comes back, the class is read again (questions,
// its own row, poll and reactions) until every read has reached the server; a
// class found closed ends as its lost broadcast would have ended it. While the
// channel stays offline it is joined afresh on the retry schedule.
import type { QuestionFeed } from '@quillora/model/feed';
import { linkDown } from '@quillora/model/quota';
import type { LabClient } from './backend';
import { readClassRow } from './classReload';
import type { RetryLoop } from './retry';
import type { ClassSession } from '@quillora/model/types';

const RELOAD_STEP = 'reload';
const REJOIN_STEP = 'rejoin';

export interface ClassLinkOwner {
  running(): ClassSession | null;
  ended(session: ClassSession): void;
  /** Reads the poll and reactions again; true when both reads reached the server. */
  refresh(): Promise<boolean>;
  reopenRemote(sessionId: string): void;
}

export class ClassLink {
  constructor(
    private readonly client: LabClient,
    private readonly feed: QuestionFeed,
    private readonly retry: RetryLoop,
    private readonly owner: ClassLinkOwner,
  ) {}

  /** The browser says the network is back. */
  networkBack(): void {
    this.retry.nudge();
    if (this.owner.running() && !this.retry.has(RELOAD_STEP)) this.reload();
  }

  /** The class channel (re)joined: its own load is under way; the rest of the class is read again too. */
  linkBack(loaded: Promise<boolean>): void {
    this.retry.nudge();
    this.reload(loaded);
  }

  /**
   * The real-time client's own reconnection may never come: it does not
   * reconnect while its page is hidden (the control window during a class),
   * and its timers are slowed in a window that does not paint. So the link is
   * tried here on the shared schedule: a closed socket is opened again (the
   * class channel joins again once it opens); a channel still offline on an
   * open socket is joined afresh from the second round on.
   */
  rejoinLater(): void {
    const session = this.owner.running();
    if (!session || this.retry.has(REJOIN_STEP)) return;
    let waited = false;
    this.retry.attempt(REJOIN_STEP, async () => {
      if (this.owner.running()?.id !== session.id || !linkDown(this.feed.getState().status)) return true;
      if (this.client.realtime.connectionState() !== 'open') {
        await this.reconnect();
      } else if (waited) {
        this.feed.rejoin();
        this.owner.reopenRemote(session.id);
      }
      waited = true;
      return false;
    });
  }

  /** Opens the real-time socket again now, unless it is opening already. */
  private async reconnect(): Promise<void> {
    const realtime = this.client.realtime;
    const state = realtime.connectionState();
    if (state === 'connecting' || state === 'closing') return;
    // a socket that closed stays behind until the client's own timer clears it (which
    // it never does in a hidden page), and while it stays no new one is opened
    await realtime.disconnect();
    realtime.connect();
  }

  /** The class changed or the controller is going: nothing of the old class is tried again. */
  forget(): void {
    this.retry.drop(RELOAD_STEP);
    this.retry.drop(REJOIN_STEP);
  }

  private reload(firstLoad?: Promise<boolean>): void {
    const session = this.owner.running();
    if (!session) return;
    let loaded = firstLoad;
    this.retry.attempt(RELOAD_STEP, async () => {
      const questions = loaded ?? this.feed.reload();
      loaded = undefined;
      const row = readClassRow(this.client, session.id).then((answer) => {
        if (!answer.failed && this.owner.running()?.id === session.id && answer.data?.status !== 'active') {
          this.owner.ended(answer.data ?? session);
        }
        return !answer.failed;
      });
      const answers = await Promise.all([questions, row, this.owner.refresh()]);
      return this.owner.running()?.id !== session.id || answers.every(Boolean);
    });
  }
}

// The phone remote's side of the controller: the class's remote channel and the
// numbering of accepted commands. The Snapshot carries the latest commands, not
// only the newest one, so that a reader which sees two of them in one update
// (the overlay gets at most one Snapshot a frame) still carries out both.
import type { RealtimeChannel } from '@supabase/supabase-js';
import { handOverToken } from '@quillora/model/feed';
import { isRemoteCommand, remoteChannelName } from '../kit/remote';
import { isRecord, releaseChannel, type LabClient } from './backend';
import type { RemoteCommand, RemoteState } from '@quillora/model/types';

/** More commands than a reader can miss between two Snapshots (one frame, or 50 ms when hidden). */
export const REMOTE_HISTORY = 32;

export type RemoteLog = Pick<RemoteState, 'last' | 'recent'>;

export const EMPTY_REMOTE_LOG: RemoteLog = { last: null, recent: [] };

/** The log after a `remote_command` payload, or null when the payload carries no known command. */
export function acceptRemoteCommand(log: RemoteLog, payload: unknown): (RemoteLog & { command: RemoteCommand }) | null {
  const command = isRecord(payload) ? payload.command : undefined;
  if (!isRemoteCommand(command)) return null;
  const last = { seq: (log.last?.seq ?? 0) + 1, command };
  return { command, last, recent: [...(log.recent ?? []), last].slice(-REMOTE_HISTORY) };
}

/** The remote channel of one class; given up when the class changes. */
export class RemoteLink {
  private entry: { channel: RealtimeChannel; givenUp: boolean } | null = null;

  constructor(
    private readonly client: LabClient,
    private readonly onPayload: (payload: unknown) => void,
  ) {}

  open(sessionId: string): void {
    this.close();
    const channel = this.client.channel(remoteChannelName(sessionId), { config: { private: true } });
    const entry = { channel, givenUp: false };
    this.entry = entry;
    channel.on('broadcast', { event: 'remote_command' }, (message: { payload?: unknown }) => {
      if (!entry.givenUp) this.onPayload(message?.payload);
    });
    void handOverToken(this.client).then(() => {
      if (!entry.givenUp) channel.subscribe();
    });
  }

  close(): void {
    const entry = this.entry;
    if (!entry) return;
    entry.givenUp = true;
    this.entry = null;
    releaseChannel(this.client, entry.channel);
  }
}

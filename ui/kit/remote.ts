import type { RemoteCommand, RemoteState } from '@quillora/model/types';

export const REMOTE_COMMANDS: readonly RemoteCommand[] = ['up', 'down', 'open', 'close', 'answer', 'hide'];

export function isRemoteCommand(value: unknown): value is RemoteCommand {
  return typeof value === 'string' && (REMOTE_COMMANDS as readonly string[]).includes(value);
}

/** A token as the backend issues it: exactly 32 lower-case hexadecimal characters. */
export function isRemoteToken(text: unknown): text is string {
  return typeof text === 'string' && /^[0-9a-f]{32}$/.test(text);
}

export const remoteChannelName = (sessionId: string) => `remote:${sessionId}`;

/** The commands a reader that last acted on `seen` has still to carry out, oldest first. */
export function commandsAfter(
  remote: Pick<RemoteState, 'last' | 'recent'>,
  seen: number,
): Array<{ seq: number; command: RemoteCommand }> {
  const recent = remote.recent ?? (remote.last ? [remote.last] : []);
  return recent.filter((entry) => entry.seq > seen);
}

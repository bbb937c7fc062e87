// The phone remote of the running class: the token behind its QR code (kept
// per class, so a restart shows the same code) and the commands it sends,
// numbered in `remoteLink.ts` so that every one is carried out once.
import { errorText } from '@quillora/model/errorText';
import { isRemoteToken } from '../kit/remote';
import { readStorage, remoteTokenKey, removeStorage, writeStorage } from '../kit/storage';
import { settle, type LabClient } from './backend';
import type { CoreState, LabStore } from './labStore';
import { acceptRemoteCommand, EMPTY_REMOTE_LOG, RemoteLink } from './remoteLink';
import type { ClassSession } from '@quillora/model/types';

export const REMOTE_FAILED_PREFIX = 'Could not create the remote. ';

type RemoteFields = Pick<CoreState, 'remoteToken' | 'remoteError' | 'remoteLog'>;

export class PhoneRemote {
  private readonly link: RemoteLink;

  constructor(
    private readonly client: LabClient,
    private readonly store: LabStore,
    private readonly running: () => ClassSession | null,
  ) {
    this.link = new RemoteLink(client, (payload) => this.command(payload));
  }

  /** Another class (or none) runs now: its stored token, if any, and a fresh command log. */
  classChanged(nextId: string | null): RemoteFields {
    const stored = nextId ? readStorage(remoteTokenKey(nextId)) : null;
    return { remoteToken: isRemoteToken(stored) ? stored : null, remoteError: null, remoteLog: EMPTY_REMOTE_LOG };
  }

  /** Listens on the class's remote channel (again). */
  open(sessionId: string): void {
    this.link.open(sessionId);
  }

  close(): void {
    this.link.close();
  }

  /** The class is over: its token is of no more use. */
  forget(sessionId: string): void {
    removeStorage(remoteTokenKey(sessionId));
  }

  async create(): Promise<void> {
    const session = this.running();
    if (!session) return;
    this.store.update({ remoteCreating: true, remoteError: null });
    const { data, error, failed } = await settle(this.client.rpc('create_remote_token', { p_session_id: session.id }));
    this.store.update({ remoteCreating: false });
    if (this.running()?.id !== session.id) return;
    if (failed || typeof data !== 'string') {
      this.store.update({ remoteError: REMOTE_FAILED_PREFIX + errorText(error) });
      return;
    }
    writeStorage(remoteTokenKey(session.id), data);
    this.store.update({ remoteToken: data });
  }

  private command(payload: unknown): void {
    const accepted = acceptRemoteCommand(this.store.state.remoteLog, payload);
    if (!accepted) return;
    const { command, ...remoteLog } = accepted;
    this.store.update({
      ...(command !== 'close' ? { overlayVisible: true } : {}),
      remoteLog,
    });
  }
}

// The class database an installed desktop host starts for itself: how far it
// got, told by the host. Other hosts and the browser say nothing ("off").
import { useEffect, useState } from 'react';
import { TEACHER_ENGLISH } from '@quillora/model/i18n/teacherCatalogues';
import { inDesktopHost, invoke, listen } from '../shell/bridge';

export const LOCAL_BACKEND_EVENT = 'local-backend';
export const PREPARING_DATABASE = TEACHER_ENGLISH['status.preparingDatabase'];

export interface LocalBackendStatus {
  state: 'off' | 'preparing' | 'ready' | 'failed';
  /** For `failed`: what went wrong and where the log is. */
  message?: string;
  /** The database is the host's own: the room setting can move its server. */
  owned?: boolean;
  /** The server listens on the room's network. */
  room?: boolean;
  /** The address phones reach the server by. */
  studentUrl?: string;
}

/** What the start screen shows for a status: a database being prepared holds the button back. */
export function startScreenBackend(status: LocalBackendStatus | null): {
  preparing: boolean;
  failure: string | null;
} {
  return {
    preparing: status?.state === 'preparing',
    failure: status?.state === 'failed' ? status.message || 'The class database could not be prepared.' : null,
  };
}

export function useLocalBackend(): LocalBackendStatus | null {
  const [status, setStatus] = useState<LocalBackendStatus | null>(null);
  useEffect(() => {
    if (!inDesktopHost) return;
    let gone = false;
    let stop: (() => void) | undefined;
    let last: LocalBackendStatus['state'] | null = null;
    const update = (next: LocalBackendStatus | undefined) => {
      if (gone || typeof next?.state !== 'string') return;
      // The server just came up: retry sign-in now, as when the network comes back.
      if (next.state === 'ready' && last !== null && last !== 'ready') window.dispatchEvent(new Event('online'));
      last = next.state;
      setStatus(next);
    };
    listen<LocalBackendStatus>(LOCAL_BACKEND_EVENT, update).then(
      (unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      },
      (error: unknown) => console.error('[control]', error),
    );
    // A host without this command simply has no database of its own to tell about.
    invoke<LocalBackendStatus>('local_backend_status').then(update, () => undefined);
    return () => {
      gone = true;
      stop?.();
    };
  }, []);
  return status;
}

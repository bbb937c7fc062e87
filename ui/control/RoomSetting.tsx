import { useState } from 'react';
import { invoke } from '../shell/bridge';
import type { LocalBackendStatus } from './localBackend';

export const ROOM_SETTING = 'Let phones on this network join';

/** Where phones join, as the setting shows it. */
export function joinAddress(studentUrl: string | undefined): string | null {
  return studentUrl ? `${studentUrl.replace(/\/+$/, '')}/join` : null;
}

/**
 * The installed host's room mode: its server listens on the room's network
 * instead of this computer alone. The page loads again afterwards, so the QR
 * codes carry the address the server now announces.
 */
export function RoomSetting({
  backend,
  reload = () => window.location.reload(),
}: {
  backend: LocalBackendStatus;
  reload?: () => void;
}) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const room = Boolean(backend.room);

  async function toggle() {
    setBusy(true);
    setError('');
    try {
      await invoke('set_room_mode', { on: !room });
      reload();
    } catch (failure) {
      setError(String((failure as Error)?.message ?? failure));
    } finally {
      setBusy(false);
    }
  }

  const address = room ? joinAddress(backend.studentUrl) : null;
  return (
    <div className="aq-room-setting">
      <label>
        <input
          type="checkbox"
          checked={room}
          disabled={busy || backend.state !== 'ready'}
          onChange={() => void toggle()}
        />{' '}
        {ROOM_SETTING}
      </label>
      {address && <p className="aq-pstart-sub">Phones join at {address}</p>}
      {error && <p className="aq-pstart-error">{error}</p>}
    </div>
  );
}

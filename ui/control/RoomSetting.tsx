import { useState } from 'react';
import { TEACHER_ENGLISH } from '@quillora/model/i18n/teacherCatalogues';
import { useTranslator } from '@quillora/model/i18n/react';
import { invoke } from '../shell/bridge';
import type { LocalBackendStatus } from './localBackend';

export const ROOM_SETTING = TEACHER_ENGLISH['room.setting'];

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
  const t = useTranslator();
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
        {t.t('room.setting')}
      </label>
      {address && <p className="aq-pstart-sub">{t.t('room.address', { address })}</p>}
      {error && <p className="aq-pstart-error">{error}</p>}
    </div>
  );
}

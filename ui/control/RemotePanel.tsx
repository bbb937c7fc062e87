import { useId } from 'react';
import type { LabController } from '@quillora/model/types';
import { QrCode } from '../kit/Qr';
import { PhoneIcon } from '../kit/icons';

export function RemotePanel({ lab }: { lab: LabController }) {
  const { url, creating, error } = lab.snapshot.remote;
  const titleId = useId();
  const create = () => lab.dispatch({ type: 'create-remote' });

  return (
    <section className="aq-ip-remote" aria-labelledby={titleId}>
      {url ? (
        <div className="aq-ip-remote-qr">
          <QrCode value={url} size={132} />
        </div>
      ) : (
        <div className="aq-ip-remote-icon">
          <PhoneIcon width={18} height={22} />
        </div>
      )}
      <div className="aq-ip-remote-body">
        <h2 id={titleId} className="aq-ip-remote-title">
          Use your phone as a remote
        </h2>
        <p className="aq-ip-remote-text">
          Move between the questions, mark them answered and open or close the panel from anywhere in the room. This
          screen isn't projected, so it's the safest place to scan the code.
        </p>
        {error && <p className="aq-ip-remote-error">{error}</p>}
        {url ? (
          <button type="button" className="aq-ip-remote-link" disabled={creating} onClick={create}>
            New code (disconnects the old phone)
          </button>
        ) : (
          <button type="button" className="aq-ip-remote-btn" disabled={creating} onClick={create}>
            {creating ? 'Creating…' : error ? 'Try again' : 'Show the remote QR code'}
          </button>
        )}
      </div>
    </section>
  );
}

import { useId, useState } from 'react';
import type { LabController } from '@quillora/model/types';
import { QrCode } from '../kit/Qr';
import { PhoneIcon } from '../kit/icons';
import { useTranslator } from '@quillora/model/i18n/react';

/**
 * The phone remote in the control window. Its code is shown only while the
 * teacher asks for it: the remote can approve and hide questions, and a screen
 * shared or photographed by chance must not hand that to a student.
 */
export function RemotePanel({ lab }: { lab: LabController }) {
  const t = useTranslator();
  const { url, creating, error } = lab.snapshot.remote;
  const [shown, setShown] = useState(false);
  const titleId = useId();
  const create = () => lab.dispatch({ type: 'create-remote' });
  const show = () => {
    setShown(true);
    if (!url) create();
  };
  const visible = shown && url !== null;

  return (
    <section className="aq-ip-remote" aria-labelledby={titleId}>
      {visible ? (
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
          {t.t('remote.title')}
        </h2>
        <p className="aq-ip-remote-text">{t.t('remote.text')}</p>
        {error && <p className="aq-ip-remote-error">{error}</p>}
        {visible ? (
          <div className="aq-ip-remote-row">
            <button type="button" className="aq-ip-remote-btn" onClick={() => setShown(false)}>
              {t.t('remote.hide')}
            </button>
            <button type="button" className="aq-ip-remote-link" disabled={creating} onClick={create}>
              {t.t('remote.new')}
            </button>
          </div>
        ) : (
          <button type="button" className="aq-ip-remote-btn" disabled={creating} onClick={show}>
            {t.t(creating ? 'remote.creating' : error ? 'remote.retry' : 'remote.show')}
          </button>
        )}
      </div>
    </section>
  );
}

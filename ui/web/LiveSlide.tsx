import type { ClassSession, Theme } from '@quillora/model/types';
import { formatClassCode, formatJoinAddress } from '../kit/formatters';
import { PhoneIcon, PollIcon } from '../kit/icons';
import { rich, useTranslator } from '@quillora/model/i18n/react';
import { cx } from '../control/text';

interface LiveSlideProps {
  session: ClassSession;
  theme: Theme;
  studentWebUrl: string;
  pollOpen: boolean;
  /** Questions waiting for review. */
  pending: number;
  onRemote: () => void;
  onPoll: () => void;
  onReview: () => void;
  onReplies: () => void;
}

/** The page behind the presenter layer in a browser tab: how the room joins. */
export function LiveSlide({
  session,
  theme,
  studentWebUrl,
  pollOpen,
  pending,
  onRemote,
  onPoll,
  onReview,
  onReplies,
}: LiveSlideProps) {
  const t = useTranslator();
  return (
    <main className={cx('web-slide', theme === 'light' && 'is-light')}>
      <div className="web-slide-text">
        <h1 className="web-slide-title">{t.t('web.title')}</h1>
        <p className="web-slide-line">
          {rich(t, 'progress.join', {
            address: formatJoinAddress(studentWebUrl),
            code: formatClassCode(session.code),
            b: (chunks) => <b>{chunks}</b>,
          })}
        </p>
        <p className="web-slide-line web-slide-hint">{t.t('web.hint')}</p>
        <div className="web-slide-actions">
          <button type="button" className="web-remote-btn" onClick={onRemote}>
            <PhoneIcon width={16} height={20} />
            {t.t('remote.title')}
          </button>
          <button type="button" className="web-remote-btn" onClick={onPoll}>
            <PollIcon />
            {t.t(pollOpen ? 'web.pollOpen' : 'web.poll')}
          </button>
          <button type="button" className="web-remote-btn" onClick={onReview}>
            {pending > 0 ? t.t('web.moderationPending', { count: pending }) : t.t('moderation.title')}
          </button>
          <button type="button" className="web-remote-btn" onClick={onReplies}>
            Replies and spreadsheet
          </button>
        </div>
      </div>
    </main>
  );
}

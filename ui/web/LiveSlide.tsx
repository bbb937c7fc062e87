import type { ClassSession, Theme } from '@quillora/model/types';
import { formatClassCode, formatJoinAddress } from '../kit/formatters';
import { PhoneIcon, PollIcon } from '../kit/icons';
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
  return (
    <main className={cx('web-slide', theme === 'light' && 'is-light')}>
      <div className="web-slide-text">
        <h1 className="web-slide-title">Live Q&amp;A</h1>
        <p className="web-slide-line">
          Students join at <b>{formatJoinAddress(studentWebUrl)}</b> with the code{' '}
          <b>{formatClassCode(session.code)}</b>.
        </p>
        <p className="web-slide-line web-slide-hint">Click the card at the top of the screen to see the questions.</p>
        <div className="web-slide-actions">
          <button type="button" className="web-remote-btn" onClick={onRemote}>
            <PhoneIcon width={16} height={20} />
            Use your phone as a remote
          </button>
          <button type="button" className="web-remote-btn" onClick={onPoll}>
            <PollIcon />
            {pollOpen ? 'Poll in progress' : 'Quick poll'}
          </button>
          <button type="button" className="web-remote-btn" onClick={onReview}>
            {pending > 0 ? `Moderation: ${pending} to review` : 'Moderation'}
          </button>
          <button type="button" className="web-remote-btn" onClick={onReplies}>
            Replies and spreadsheet
          </button>
        </div>
      </div>
    </main>
  );
}

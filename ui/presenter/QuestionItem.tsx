import { memo, useId, useRef, useState } from 'react';
import type { LabCommand, PresenterQuestion, ReactionCounts } from '@quillora/model/types';
import { CheckIcon, DoubleCheckIcon, HideIcon, ReopenIcon, ReplyIcon, VoteIcon } from '../kit/icons';
import { clockTime } from '@quillora/model/time';
import { reactionBadge } from './rules';
import { sameCounts, sameQuestion } from './stableView';

/** The label changes at once; the item folds after this delay. */
export const LEAVE_FOLD_MS = 350;
/** The status command goes out this long after the fold starts. */
export const LEAVE_SEND_MS = 300;

export type Send = (command: LabCommand) => void;

function ReactionsBadge({ counts }: { counts: ReactionCounts | undefined }) {
  const badge = reactionBadge(counts);
  if (!badge) return null;
  return (
    <span className="aq-rx" role="img" aria-label={badge.label}>
      <span className="aq-rx-emoji" aria-hidden="true">
        {badge.emojis}
      </span>
      <span aria-hidden="true">{badge.total}</span>
    </span>
  );
}

/**
 * The projector shows only that a reply exists; its text stays folded until
 * the teacher opens it, and is the mark's description for screen readers.
 */
export function ReplyMark({ reply }: { reply: string | null | undefined }) {
  const [open, setOpen] = useState(false);
  const id = useId();
  if (!reply) return null;
  return (
    <div className="aq-msg-replyrow">
      <button
        type="button"
        className={cls('aq-reply-mark', open && 'is-open')}
        aria-label="Reply"
        aria-describedby={`${id}-text`}
        aria-expanded={open}
        aria-controls={`${id}-shown`}
        onClick={() => setOpen((v) => !v)}
      >
        <ReplyIcon size={14} />
      </button>
      <span id={`${id}-text`} hidden>
        {reply}
      </span>
      <p id={`${id}-shown`} className="aq-msg-reply" dir="auto" hidden={!open}>
        {open ? reply : null}
      </p>
    </div>
  );
}

interface ItemProps {
  question: PresenterQuestion;
  reactions: ReactionCounts | undefined;
  fresh: boolean;
  send: Send;
}

type Leave = 'status' | 'hide';

/** Marks done at once, folds the item away, then sends its command 650 ms after the click. */
function useLeave(send: Send) {
  const [done, setDone] = useState<Leave | null>(null);
  const [leaving, setLeaving] = useState(false);
  const element = useRef<HTMLDivElement>(null);
  const activate = (kind: Leave, command: LabCommand) => {
    if (done) return;
    setDone(kind);
    setTimeout(() => {
      const el = element.current;
      if (el && el.isConnected) {
        el.style.height = `${el.offsetHeight}px`;
        el.classList.add('is-leaving');
        void el.offsetHeight;
        el.style.height = '0px';
        el.style.marginBottom = '0px';
        el.style.opacity = '0';
        setLeaving(true);
      }
      setTimeout(() => send(command), LEAVE_SEND_MS);
    }, LEAVE_FOLD_MS);
  };
  return { done, leaving, element, activate };
}

/** "Hide" beside the status action: the same leave, then the question is hidden from the room. */
function HideButton({
  question,
  done,
  onHide,
}: {
  question: PresenterQuestion;
  done: Leave | null;
  onHide: () => void;
}) {
  const label = done === 'hide' ? 'Hidden' : 'Hide';
  return (
    <button
      type="button"
      className="aq-msg-action aq-msg-hide"
      aria-label={`${label}: ${question.text}`}
      disabled={done === 'status'}
      onClick={onHide}
    >
      <HideIcon size={15} />
      {label}
    </button>
  );
}

/** Every Snapshot brings new records; an item re-renders only when what it shows changed. */
function sameItem(a: ItemProps, b: ItemProps): boolean {
  return (
    a.fresh === b.fresh &&
    a.send === b.send &&
    (a.question === b.question || sameQuestion(a.question, b.question)) &&
    sameCounts(a.reactions, b.reactions)
  );
}

const cls = (...names: (string | false)[]) => names.filter(Boolean).join(' ');

export const LiveItem = memo(function LiveItem({ question, reactions, fresh, send }: ItemProps) {
  const { done, leaving, element, activate } = useLeave(send);
  const hide = () => activate('hide', { type: 'set-status', id: question.id, status: 'hidden' });
  const answered = done === 'status';
  const time = clockTime(question.createdAt);
  return (
    <div
      ref={element}
      className={cls(
        'aq-msg',
        'is-live',
        done === 'status' && 'is-done',
        done === 'hide' && 'is-hiding',
        fresh && 'is-entering',
        leaving && 'is-leaving',
      )}
      tabIndex={0}
      aria-label={`${time}: ${question.text}. ${question.votes} votes`}
      data-id={question.id}
    >
      <div className="aq-bubble">
        <p className="aq-msg-text" dir="auto">
          {question.text}
        </p>
        <div className="aq-msg-meta">{time}</div>
        <ReplyMark reply={question.reply} />
        <div className="aq-msg-actions">
          <button
            type="button"
            className="aq-msg-action"
            aria-label={`${answered ? 'Answered' : 'Mark answered'}: ${question.text}`}
            disabled={done === 'hide'}
            onClick={() => activate('status', { type: 'set-status', id: question.id, status: 'answered' })}
          >
            <CheckIcon size={15} />
            {answered ? 'Answered' : 'Mark answered'}
          </button>
          <HideButton question={question} done={done} onHide={hide} />
        </div>
      </div>
      {question.votes > 0 && (
        <span className="aq-reaction" role="img" aria-label={`${question.votes} votes`}>
          <VoteIcon />
          <span aria-hidden="true">{question.votes}</span>
        </span>
      )}
      <ReactionsBadge counts={reactions} />
    </div>
  );
}, sameItem);

export const AnsweredItem = memo(function AnsweredItem({ question, reactions, fresh, send }: ItemProps) {
  const { done, leaving, element, activate } = useLeave(send);
  const hide = () => activate('hide', { type: 'set-status', id: question.id, status: 'hidden' });
  const reopened = done === 'status';
  const time = clockTime(question.createdAt);
  const hasRx = reactionBadge(reactions) !== null;
  return (
    <div
      ref={element}
      className={cls(
        'aq-msg',
        'is-answered',
        done === 'status' && 'is-done',
        done === 'hide' && 'is-hiding',
        hasRx && 'has-rx',
        fresh && 'is-entering',
        leaving && 'is-leaving',
      )}
      tabIndex={0}
      aria-label={`${time}: ${question.text}. Answered`}
      data-id={question.id}
    >
      <div className="aq-bubble">
        <p className="aq-msg-text" dir="auto">
          {question.text}
        </p>
        <div className="aq-msg-meta">
          {time}
          <span className="aq-ticks" title="Answered">
            <DoubleCheckIcon size={17} />
          </span>
        </div>
        <ReplyMark reply={question.reply} />
        <div className="aq-msg-actions">
          <button
            type="button"
            className="aq-msg-action"
            aria-label={`${reopened ? 'Reopened' : 'Reopen'}: ${question.text}`}
            disabled={done === 'hide'}
            onClick={() => activate('status', { type: 'set-status', id: question.id, status: 'active' })}
          >
            <ReopenIcon size={15} />
            {reopened ? 'Reopened' : 'Reopen'}
          </button>
          <HideButton question={question} done={done} onHide={hide} />
        </div>
      </div>
      <ReactionsBadge counts={reactions} />
    </div>
  );
}, sameItem);

/** A hidden question in the folded "Hidden" group: its text and "Show again". */
export function HiddenItem({ question, send }: { question: PresenterQuestion; send: Send }) {
  const [sent, setSent] = useState(false);
  return (
    <div className="aq-msg is-hidden-question" data-id={question.id}>
      <div className="aq-bubble">
        <p className="aq-msg-text" dir="auto">
          {question.text}
        </p>
        <div className="aq-msg-meta">{clockTime(question.createdAt)}</div>
        <button
          type="button"
          className="aq-msg-action"
          aria-label={`Show again: ${question.text}`}
          disabled={sent}
          onClick={() => {
            setSent(true);
            send({ type: 'show', id: question.id });
          }}
        >
          <ReopenIcon size={15} />
          Show again
        </button>
      </div>
    </div>
  );
}

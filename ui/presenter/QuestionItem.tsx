import { memo, useRef, useState } from 'react';
import type { LabCommand, PresenterQuestion, ReactionCounts } from '@quillora/model/types';
import { CheckIcon, DoubleCheckIcon, ReopenIcon, VoteIcon } from '../kit/icons';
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

interface ItemProps {
  question: PresenterQuestion;
  reactions: ReactionCounts | undefined;
  fresh: boolean;
  send: Send;
}

/** Marks done at once, folds the item away, then sends its status command 650 ms after the click. */
function useLeave(send: Send, command: LabCommand) {
  const [done, setDone] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const element = useRef<HTMLDivElement>(null);
  const activate = () => {
    if (done) return;
    setDone(true);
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
  const { done, leaving, element, activate } = useLeave(send, {
    type: 'set-status',
    id: question.id,
    status: 'answered',
  });
  const time = clockTime(question.createdAt);
  return (
    <div
      ref={element}
      className={cls('aq-msg', 'is-live', done && 'is-done', fresh && 'is-entering', leaving && 'is-leaving')}
      tabIndex={0}
      aria-label={`${time}: ${question.text}. ${question.votes} votes`}
      data-id={question.id}
    >
      <div className="aq-bubble">
        <p className="aq-msg-text" dir="auto">
          {question.text}
        </p>
        <div className="aq-msg-meta">{time}</div>
        <button
          type="button"
          className="aq-msg-action"
          aria-label={`${done ? 'Answered' : 'Mark answered'}: ${question.text}`}
          onClick={activate}
        >
          <CheckIcon size={15} />
          {done ? 'Answered' : 'Mark answered'}
        </button>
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
  const { done, leaving, element, activate } = useLeave(send, {
    type: 'set-status',
    id: question.id,
    status: 'active',
  });
  const time = clockTime(question.createdAt);
  const hasRx = reactionBadge(reactions) !== null;
  return (
    <div
      ref={element}
      className={cls(
        'aq-msg',
        'is-answered',
        done && 'is-done',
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
        <button
          type="button"
          className="aq-msg-action"
          aria-label={`${done ? 'Reopened' : 'Reopen'}: ${question.text}`}
          onClick={activate}
        >
          <ReopenIcon size={15} />
          {done ? 'Reopened' : 'Reopen'}
        </button>
      </div>
      <ReactionsBadge counts={reactions} />
    </div>
  );
}, sameItem);

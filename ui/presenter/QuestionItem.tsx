import { memo, useCallback, useEffect, useId, useRef, useState, type FocusEvent, type KeyboardEvent } from 'react';
import type { LabCommand, PresenterQuestion, ReactionCounts } from '@quillora/model/types';
import { CheckIcon, DoubleCheckIcon, HideIcon, MoreIcon, ReopenIcon, ReplyIcon, VoteIcon } from '../kit/icons';
import { clockTime } from '@quillora/model/time';
import { reactionBadge } from './rules';
import { sameCounts, sameQuestion } from './stableView';
import { useTranslator } from '@quillora/model/i18n/react';
import type { RowSlot } from './windowedRows';

/** The label changes at once; the item folds after this delay. */
export const LEAVE_FOLD_MS = 350;
/** The status command goes out this long after the fold starts. */
export const LEAVE_SEND_MS = 300;

export type Send = (command: LabCommand) => void;

function ReactionsBadge({ counts }: { counts: ReactionCounts | undefined }) {
  const t = useTranslator();
  const badge = reactionBadge(counts, t);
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
  const t = useTranslator();
  const [open, setOpen] = useState(false);
  const id = useId();
  if (!reply) return null;
  return (
    <div className="aq-msg-replyrow">
      <button
        type="button"
        className={cls('aq-reply-mark', open && 'is-open')}
        aria-label={t.t('overlay.reply')}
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
  /** Its place in a windowed list, which measures the row. */
  slot?: RowSlot;
}

type Leave = 'status' | 'hide' | 'pause';

/** Marks done at once, folds the item away, then sends its command 650 ms after the click. */
function useLeave(send: Send, measure: RowSlot['measure'] | undefined) {
  const [done, setDone] = useState<Leave | null>(null);
  const [leaving, setLeaving] = useState(false);
  const element = useRef<HTMLDivElement | null>(null);
  const ref = useCallback(
    (el: HTMLDivElement | null) => {
      element.current = el;
      measure?.(el);
    },
    [measure],
  );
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
  return { done, leaving, ref, activate };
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
  const t = useTranslator();
  const hidden = done === 'hide';
  const label = t.t(hidden ? 'overlay.hidden' : 'moderation.hide');
  return (
    <button
      type="button"
      className="aq-msg-action aq-msg-hide"
      aria-label={t.t(hidden ? 'overlay.hiddenLabel' : 'moderation.hideLabel', { text: question.text })}
      disabled={done !== null && done !== 'hide'}
      onClick={onHide}
    >
      <HideIcon size={15} />
      {label}
    </button>
  );
}

/**
 * The item's less frequent actions behind "More actions": a toggle in the
 * action row and a one-item menu unfolded below it, so that the row keeps its
 * width in a narrow panel. Escape, or the focus leaving, folds it again.
 */
function useMoreMenu(question: PresenterQuestion, done: Leave | null, onPause: () => void) {
  const t = useTranslator();
  const [open, setOpen] = useState(false);
  const toggle = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const menuId = useId();
  useEffect(() => {
    if (open) menu.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
  }, [open]);
  useEffect(() => {
    if (done !== null) setOpen(false);
  }, [done]);

  const fold = () => {
    setOpen(false);
    toggle.current?.focus();
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    fold();
  };
  const onBlur = (e: FocusEvent<HTMLDivElement>) => {
    const next = e.relatedTarget;
    if (!(next instanceof Node) || (!menu.current?.contains(next) && !toggle.current?.contains(next))) setOpen(false);
  };

  const button = (
    <button
      ref={toggle}
      type="button"
      className="aq-msg-action aq-msg-more"
      aria-label={t.t('overlay.moreLabel', { text: question.text })}
      title={t.t('overlay.more')}
      aria-haspopup="menu"
      aria-expanded={open}
      aria-controls={open ? menuId : undefined}
      disabled={done !== null}
      onClick={() => setOpen((was) => !was)}
    >
      <MoreIcon size={15} />
    </button>
  );
  const list = open && (
    <div
      ref={menu}
      id={menuId}
      className="aq-msg-menu"
      role="menu"
      aria-label={t.t('overlay.moreLabel', { text: question.text })}
      onKeyDown={onKeyDown}
      onBlur={onBlur}
    >
      <button
        type="button"
        role="menuitem"
        className="aq-msg-menu-item"
        aria-label={t.t('moderation.pauseLabel', { text: question.text })}
        onClick={() => {
          setOpen(false);
          onPause();
        }}
      >
        {t.t('moderation.pause')}
      </button>
    </div>
  );
  return { button, list };
}

/** Every Snapshot brings new records; an item re-renders only when what it shows changed. */
function sameItem(a: ItemProps, b: ItemProps): boolean {
  return (
    a.fresh === b.fresh &&
    a.send === b.send &&
    a.slot?.index === b.slot?.index &&
    a.slot?.measure === b.slot?.measure &&
    (a.question === b.question || sameQuestion(a.question, b.question)) &&
    sameCounts(a.reactions, b.reactions)
  );
}

const cls = (...names: (string | false)[]) => names.filter(Boolean).join(' ');

export const LiveItem = memo(function LiveItem({ question, reactions, fresh, send, slot }: ItemProps) {
  const t = useTranslator();
  const { done, leaving, ref, activate } = useLeave(send, slot?.measure);
  const hide = () => activate('hide', { type: 'set-status', id: question.id, status: 'hidden' });
  const more = useMoreMenu(question, done, () => activate('pause', { type: 'pause-student', id: question.id }));
  const answered = done === 'status';
  const time = clockTime(question.createdAt);
  return (
    <div
      ref={ref}
      className={cls(
        'aq-msg',
        'is-live',
        done === 'status' && 'is-done',
        (done === 'hide' || done === 'pause') && 'is-hiding',
        fresh && 'is-entering',
        leaving && 'is-leaving',
      )}
      tabIndex={0}
      aria-label={t.t('overlay.itemLive', {
        time,
        text: question.text,
        votes: t.t('overlay.votes', { count: question.votes }),
      })}
      data-id={question.id}
      data-index={slot?.index}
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
            aria-label={t.t(answered ? 'overlay.answeredLabel' : 'overlay.markAnsweredLabel', { text: question.text })}
            disabled={done === 'hide' || done === 'pause'}
            onClick={() => activate('status', { type: 'set-status', id: question.id, status: 'answered' })}
          >
            <CheckIcon size={15} />
            {t.t(answered ? 'overlay.answered' : 'overlay.markAnswered')}
          </button>
          <HideButton question={question} done={done} onHide={hide} />
          {more.button}
        </div>
        {more.list}
      </div>
      {question.votes > 0 && (
        <span className="aq-reaction" role="img" aria-label={t.t('overlay.votes', { count: question.votes })}>
          <VoteIcon />
          <span aria-hidden="true">{question.votes}</span>
        </span>
      )}
      <ReactionsBadge counts={reactions} />
    </div>
  );
}, sameItem);

export const AnsweredItem = memo(function AnsweredItem({ question, reactions, fresh, send, slot }: ItemProps) {
  const t = useTranslator();
  const { done, leaving, ref, activate } = useLeave(send, slot?.measure);
  const hide = () => activate('hide', { type: 'set-status', id: question.id, status: 'hidden' });
  const more = useMoreMenu(question, done, () => activate('pause', { type: 'pause-student', id: question.id }));
  const reopened = done === 'status';
  const time = clockTime(question.createdAt);
  const hasRx = reactionBadge(reactions, t) !== null;
  return (
    <div
      ref={ref}
      className={cls(
        'aq-msg',
        'is-answered',
        done === 'status' && 'is-done',
        (done === 'hide' || done === 'pause') && 'is-hiding',
        hasRx && 'has-rx',
        fresh && 'is-entering',
        leaving && 'is-leaving',
      )}
      tabIndex={0}
      aria-label={t.t('overlay.itemAnswered', { time, text: question.text })}
      data-id={question.id}
      data-index={slot?.index}
    >
      <div className="aq-bubble">
        <p className="aq-msg-text" dir="auto">
          {question.text}
        </p>
        <div className="aq-msg-meta">
          {time}
          <span className="aq-ticks" title={t.t('overlay.answered')}>
            <DoubleCheckIcon size={17} />
          </span>
        </div>
        <ReplyMark reply={question.reply} />
        <div className="aq-msg-actions">
          <button
            type="button"
            className="aq-msg-action is-reopen"
            aria-label={t.t(reopened ? 'overlay.reopenedLabel' : 'overlay.reopenLabel', { text: question.text })}
            disabled={done === 'hide' || done === 'pause'}
            onClick={() => activate('status', { type: 'set-status', id: question.id, status: 'active' })}
          >
            <ReopenIcon size={15} />
            {t.t(reopened ? 'overlay.reopened' : 'overlay.reopen')}
          </button>
          <HideButton question={question} done={done} onHide={hide} />
          {more.button}
        </div>
        {more.list}
      </div>
      <ReactionsBadge counts={reactions} />
    </div>
  );
}, sameItem);

/** A hidden question in the folded "Hidden" group: its text and "Show again". */
export function HiddenItem({ question, send }: { question: PresenterQuestion; send: Send }) {
  const t = useTranslator();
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
          className="aq-msg-action is-reopen"
          aria-label={t.t('overlay.showAgainLabel', { text: question.text })}
          disabled={sent}
          onClick={() => {
            setSent(true);
            send({ type: 'show', id: question.id });
          }}
        >
          <ReopenIcon size={15} />
          {t.t('overlay.showAgain')}
        </button>
      </div>
    </div>
  );
}

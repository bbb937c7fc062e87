// Written replies during a class, in the control window and the browser
// shell's dialog: the teacher picks a question, writes, and every phone shows
// the reply under it. Only the mark of a reply reaches the projected card.
import { useId, useState, type FormEvent } from 'react';
import { ERROR_TEXTS } from '@quillora/model/errorText';
import type { LabController, Question } from '@quillora/model/types';
import { clockTime } from '@quillora/model/time';
import { cx } from './text';

export const REPLY_MAX = 1000;

/** The length the backend counts: characters, with Windows line breaks as one. */
export const replyLength = (text: string): number => [...text.trim().replace(/\r\n?/g, '\n')].length;

function ReplyEditor({ lab, question, onDone }: { lab: LabController; question: Question; onDone: () => void }) {
  const [text, setText] = useState(question.reply ?? '');
  const [markAnswered, setMarkAnswered] = useState(true);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const id = useId();
  const length = replyLength(text);
  const over = length > REPLY_MAX;

  async function finish(call: () => Promise<string | null>) {
    setBusy(true);
    const message = await call();
    setBusy(false);
    setProblem(message);
    if (!message) onDone();
  }

  function save(event: FormEvent) {
    event.preventDefault();
    if (over) return setProblem(ERROR_TEXTS.REPLY_TOO_LONG);
    void finish(() => lab.setReply(question.id, text, markAnswered));
  }

  return (
    <form className="aq-reply-form" onSubmit={save}>
      <textarea
        aria-label={`Reply to: ${question.body}`}
        className="aq-mod-input aq-reply-input"
        dir="auto"
        rows={3}
        value={text}
        autoFocus
        aria-invalid={over || problem ? true : undefined}
        aria-describedby={`${id}-count`}
        onChange={(e) => setText(e.target.value)}
      />
      <span id={`${id}-count`} className={cx('aq-reply-count', over && 'is-over')}>
        {length} / {REPLY_MAX}
      </span>
      {question.status === 'active' && !question.reply && (
        <label className="aq-sheet-held">
          <input type="checkbox" checked={markAnswered} onChange={(e) => setMarkAnswered(e.target.checked)} />
          Mark answered
        </label>
      )}
      {problem && (
        <p className="aq-mod-error" role="alert">
          {problem}
        </p>
      )}
      <div className="aq-mod-actions">
        <button type="submit" className="aq-mod-btn is-primary" disabled={busy}>
          Save reply
        </button>
        {question.reply && (
          <button
            type="button"
            className="aq-mod-btn"
            disabled={busy}
            onClick={() => void finish(() => lab.deleteReply(question.id))}
          >
            Delete reply
          </button>
        )}
        <button type="button" className="aq-mod-btn is-quiet" onClick={onDone}>
          Cancel
        </button>
      </div>
    </form>
  );
}

function ReplyItem({ lab, question }: { lab: LabController; question: Question }) {
  const [editing, setEditing] = useState(false);
  const text = question.body;
  return (
    <li className="aq-mod-item">
      <p className="aq-mod-text" dir="auto">
        {text}
      </p>
      <span className="aq-mod-time">
        {clockTime(new Date(question.created_at).getTime())}
        {question.status === 'answered' ? ' · Answered' : ''}
      </span>
      {question.reply && !editing && (
        <p className="aq-reply-text" dir="auto">
          {question.reply}
        </p>
      )}
      {editing ? (
        <ReplyEditor lab={lab} question={question} onDone={() => setEditing(false)} />
      ) : (
        <div className="aq-mod-actions">
          <button
            type="button"
            className="aq-mod-btn"
            aria-label={`${question.reply ? 'Edit reply' : 'Reply'}: ${text}`}
            onClick={() => setEditing(true)}
          >
            {question.reply ? 'Edit reply' : 'Reply'}
          </button>
        </div>
      )}
    </li>
  );
}

/** The room's questions, newest first, each with its reply or a "Reply" button. */
export function RepliesPanel({ lab }: { lab: LabController }) {
  const titleId = useId();
  const questions = lab.snapshot.questions
    .filter((q) => q.status === 'active' || q.status === 'answered')
    .sort((a, b) => (a.created_at < b.created_at ? 1 : a.created_at > b.created_at ? -1 : 0));
  return (
    <section className="aq-mod aq-replies" aria-labelledby={titleId}>
      <h2 id={titleId} className="aq-mod-title">
        Replies
      </h2>
      <p className="aq-mod-note">Students see your reply under their question. The projected card only shows a mark.</p>
      {questions.length === 0 ? (
        <p className="aq-mod-empty">No questions yet.</p>
      ) : (
        <ul className="aq-mod-list aq-replies-list">
          {questions.map((q) => (
            <ReplyItem key={q.id} lab={lab} question={q} />
          ))}
        </ul>
      )}
    </section>
  );
}

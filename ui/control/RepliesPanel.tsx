// Written replies during a class, in the control window and the browser
// shell's dialog: the teacher picks a question, writes, and every phone shows
// the reply under it. Only the mark of a reply reaches the projected card.
import { useId, useState, type FormEvent } from 'react';
import type { LabController, Question } from '@quillora/model/types';
import { clockTime } from '@quillora/model/time';
import { useTranslator } from '@quillora/model/i18n/react';
import { cx } from './text';

export const REPLY_MAX = 1000;

/** The length the backend counts: characters, with Windows line breaks as one. */
export const replyLength = (text: string): number => [...text.trim().replace(/\r\n?/g, '\n')].length;

function ReplyEditor({ lab, question, onDone }: { lab: LabController; question: Question; onDone: () => void }) {
  const t = useTranslator();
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
    if (over) return setProblem(t.t('error.REPLY_TOO_LONG'));
    void finish(() => lab.setReply(question.id, text, markAnswered));
  }

  return (
    <form className="aq-reply-form" onSubmit={save}>
      <textarea
        aria-label={t.t('replies.field', { text: question.body })}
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
          {t.t('overlay.markAnswered')}
        </label>
      )}
      {problem && (
        <p className="aq-mod-error" role="alert">
          {problem}
        </p>
      )}
      <div className="aq-mod-actions">
        <button type="submit" className="aq-mod-btn is-primary" disabled={busy}>
          {t.t('replies.save')}
        </button>
        {question.reply && (
          <button
            type="button"
            className="aq-mod-btn"
            disabled={busy}
            onClick={() => void finish(() => lab.deleteReply(question.id))}
          >
            {t.t('replies.delete')}
          </button>
        )}
        <button type="button" className="aq-mod-btn is-quiet" onClick={onDone}>
          {t.t('overlay.cancel')}
        </button>
      </div>
    </form>
  );
}

function ReplyItem({ lab, question }: { lab: LabController; question: Question }) {
  const t = useTranslator();
  const [editing, setEditing] = useState(false);
  const text = question.body;
  return (
    <li className="aq-mod-item">
      <p className="aq-mod-text" dir="auto">
        {text}
      </p>
      <span className="aq-mod-time">
        {clockTime(new Date(question.created_at).getTime())}
        {question.status === 'answered' ? ` · ${t.t('overlay.answered')}` : ''}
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
            aria-label={t.t(question.reply ? 'replies.editLabel' : 'replies.replyLabel', { text })}
            onClick={() => setEditing(true)}
          >
            {t.t(question.reply ? 'replies.edit' : 'overlay.reply')}
          </button>
        </div>
      )}
    </li>
  );
}

/** The room's questions, newest first, each with its reply or a "Reply" button. */
export function RepliesPanel({ lab }: { lab: LabController }) {
  const t = useTranslator();
  const titleId = useId();
  const questions = lab.snapshot.questions
    .filter((q) => q.status === 'active' || q.status === 'answered')
    .sort((a, b) => (a.created_at < b.created_at ? 1 : a.created_at > b.created_at ? -1 : 0));
  return (
    <section className="aq-mod aq-replies" aria-labelledby={titleId}>
      <h2 id={titleId} className="aq-mod-title">
        {t.t('replies.title')}
      </h2>
      <p className="aq-mod-note">{t.t('replies.note')}</p>
      {questions.length === 0 ? (
        <p className="aq-mod-empty">{t.t('replies.empty')}</p>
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

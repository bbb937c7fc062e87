// The teacher's moderation during a class: questions waiting for review (never
// on the overlay, which the projector shows), the review and word-filter
// switches, the teacher's own filter words, and paused students.
import { useId, useState, type FormEvent } from 'react';
import type { LabController, Question } from '@quillora/model/types';
import { clockTime } from '@quillora/model/time';
import { TEACHER_ENGLISH } from '@quillora/model/i18n/teacherCatalogues';
import { useTranslator } from '@quillora/model/i18n/react';
import { cx } from './text';

export function Switch({ label, on, onChange }: { label: string; on: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="aq-mod-switch">
      <button
        type="button"
        role="switch"
        aria-checked={on}
        className={cx('aq-switch', on && 'is-on')}
        onClick={() => onChange(!on)}
      >
        <span className="aq-knob" />
      </button>
      <span>{label}</span>
    </label>
  );
}

export const REVIEW_LABEL = TEACHER_ENGLISH['moderation.review'];

function ReviewItem({ lab, question }: { lab: LabController; question: Question }) {
  const t = useTranslator();
  const text = question.body;
  return (
    <li className="aq-mod-item">
      <p className="aq-mod-text" dir="auto">
        {text}
      </p>
      <span className="aq-mod-time">{clockTime(new Date(question.created_at).getTime())}</span>
      <div className="aq-mod-actions">
        <button
          type="button"
          className="aq-mod-btn is-primary"
          aria-label={t.t('moderation.showLabel', { text })}
          onClick={() => lab.dispatch({ type: 'show', id: question.id })}
        >
          {t.t('moderation.show')}
        </button>
        <button
          type="button"
          className="aq-mod-btn"
          aria-label={t.t('moderation.hideLabel', { text })}
          onClick={() => lab.dispatch({ type: 'set-status', id: question.id, status: 'hidden' })}
        >
          {t.t('moderation.hide')}
        </button>
        <button
          type="button"
          className="aq-mod-btn is-quiet"
          aria-label={t.t('moderation.pauseLabel', { text })}
          onClick={() => lab.dispatch({ type: 'pause-student', id: question.id })}
        >
          {t.t('moderation.pause')}
        </button>
      </div>
    </li>
  );
}

/** Questions waiting for the teacher, oldest first, with "Show", "Hide" and "Pause this student". */
export function ReviewList({ lab }: { lab: LabController }) {
  const t = useTranslator();
  const titleId = useId();
  const { pending } = lab.moderation;
  return (
    <section className="aq-mod-review" aria-labelledby={titleId}>
      <h3 id={titleId} className="aq-mod-heading">
        {t.t('moderation.toReview')} <span className="aq-mod-count">{pending.length}</span>
      </h3>
      {pending.length === 0 ? (
        <p className="aq-mod-empty">{t.t('moderation.empty')}</p>
      ) : (
        <ul className="aq-mod-list">
          {pending.map((q) => (
            <ReviewItem key={q.id} lab={lab} question={q} />
          ))}
        </ul>
      )}
    </section>
  );
}

function FilterWords({ lab }: { lab: LabController }) {
  const t = useTranslator();
  const [word, setWord] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const inputId = useId();
  const { words, busy } = lab.moderation;

  async function add(event: FormEvent) {
    event.preventDefault();
    const message = await lab.addFilterWord(word);
    setProblem(message);
    if (!message) setWord('');
  }

  return (
    <div className="aq-mod-words">
      <form className="aq-mod-add" onSubmit={add}>
        <label htmlFor={inputId}>{t.t('moderation.ownWords')}</label>
        <input
          id={inputId}
          className="aq-mod-input"
          value={word}
          maxLength={200}
          onChange={(e) => setWord(e.target.value)}
          aria-invalid={problem ? true : undefined}
        />
        <button type="submit" className="aq-mod-btn" disabled={busy}>
          {t.t('moderation.addWord')}
        </button>
      </form>
      {problem && (
        <p className="aq-mod-error" role="alert">
          {problem}
        </p>
      )}
      {words.length > 0 && (
        <ul className="aq-mod-chips" aria-label={t.t('moderation.words')}>
          {words.map((w) => (
            <li key={w} className="aq-mod-chip">
              <span dir="auto">{w}</span>
              <button
                type="button"
                className="aq-mod-chip-remove"
                aria-label={t.t('moderation.remove', { word: w })}
                disabled={busy}
                onClick={() => void lab.removeFilterWord(w)}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function PausedStudents({ lab }: { lab: LabController }) {
  const t = useTranslator();
  const { paused } = lab.moderation;
  if (paused.length === 0) return null;
  return (
    <section className="aq-mod-paused" aria-label={t.t('moderation.paused')}>
      <h3 className="aq-mod-heading">
        {t.t('moderation.paused')} <span className="aq-mod-count">{paused.length}</span>
      </h3>
      <ul className="aq-mod-list">
        {paused.map((p) => {
          const name = p.question
            ? t.t('moderation.askedBy', { question: p.question.body })
            : t.t('moderation.aStudent');
          return (
            <li key={p.id} className="aq-mod-item">
              <p className="aq-mod-text" dir="auto">
                {name}
              </p>
              <div className="aq-mod-actions">
                <button
                  type="button"
                  className="aq-mod-btn"
                  aria-label={t.t('moderation.resumeLabel', { name })}
                  onClick={() => void lab.resumeStudent(p.id)}
                >
                  {t.t('moderation.resume')}
                </button>
              </div>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

/** Everything the teacher moderates during a class, in the control window and the browser shell's dialog. */
export function ModerationPanel({ lab }: { lab: LabController }) {
  const t = useTranslator();
  const titleId = useId();
  const { review, wordFilter, error } = lab.moderation;
  return (
    <section className="aq-mod" aria-labelledby={titleId}>
      <h2 id={titleId} className="aq-mod-title">
        {t.t('moderation.title')}
      </h2>
      <Switch label={t.t('moderation.review')} on={review} onChange={(on) => void lab.setReview(on)} />
      {error && (
        <p className="aq-mod-error" role="alert">
          {error}
        </p>
      )}
      <ReviewList lab={lab} />
      <PausedStudents lab={lab} />
      <Switch label={t.t('moderation.wordFilter')} on={wordFilter} onChange={(on) => void lab.setWordFilter(on)} />
      <p className="aq-mod-note">{t.t('moderation.note')}</p>
      <FilterWords lab={lab} />
    </section>
  );
}

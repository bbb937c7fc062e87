// The teacher's moderation during a class: questions waiting for review (never
// on the overlay, which the projector shows), the review and word-filter
// switches, the teacher's own filter words, and paused students.
import { useId, useState, type FormEvent } from 'react';
import type { LabController, Question } from '@quillora/model/types';
import { clockTime } from '@quillora/model/time';
import { TEACHER_ENGLISH } from '@quillora/model/i18n/teacherCatalogues';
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
          aria-label={`Show: ${text}`}
          onClick={() => lab.dispatch({ type: 'show', id: question.id })}
        >
          Show
        </button>
        <button
          type="button"
          className="aq-mod-btn"
          aria-label={`Hide: ${text}`}
          onClick={() => lab.dispatch({ type: 'set-status', id: question.id, status: 'hidden' })}
        >
          Hide
        </button>
        <button
          type="button"
          className="aq-mod-btn is-quiet"
          aria-label={`Pause this student: ${text}`}
          onClick={() => lab.dispatch({ type: 'pause-student', id: question.id })}
        >
          Pause this student
        </button>
      </div>
    </li>
  );
}

/** Questions waiting for the teacher, oldest first, with "Show", "Hide" and "Pause this student". */
export function ReviewList({ lab }: { lab: LabController }) {
  const titleId = useId();
  const { pending } = lab.moderation;
  return (
    <section className="aq-mod-review" aria-labelledby={titleId}>
      <h3 id={titleId} className="aq-mod-heading">
        To review <span className="aq-mod-count">{pending.length}</span>
      </h3>
      {pending.length === 0 ? (
        <p className="aq-mod-empty">Nothing waiting. New questions that need a look appear here.</p>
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
        <label htmlFor={inputId}>Your own words</label>
        <input
          id={inputId}
          className="aq-mod-input"
          value={word}
          maxLength={200}
          onChange={(e) => setWord(e.target.value)}
          aria-invalid={problem ? true : undefined}
        />
        <button type="submit" className="aq-mod-btn" disabled={busy}>
          Add word
        </button>
      </form>
      {problem && (
        <p className="aq-mod-error" role="alert">
          {problem}
        </p>
      )}
      {words.length > 0 && (
        <ul className="aq-mod-chips" aria-label="Your filter words">
          {words.map((w) => (
            <li key={w} className="aq-mod-chip">
              <span dir="auto">{w}</span>
              <button
                type="button"
                className="aq-mod-chip-remove"
                aria-label={`Remove: ${w}`}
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
  const { paused } = lab.moderation;
  if (paused.length === 0) return null;
  return (
    <section className="aq-mod-paused" aria-label="Paused students">
      <h3 className="aq-mod-heading">
        Paused students <span className="aq-mod-count">{paused.length}</span>
      </h3>
      <ul className="aq-mod-list">
        {paused.map((p) => {
          const name = p.question ? `The student who asked “${p.question.body}”` : 'A student';
          return (
            <li key={p.id} className="aq-mod-item">
              <p className="aq-mod-text" dir="auto">
                {name}
              </p>
              <div className="aq-mod-actions">
                <button
                  type="button"
                  className="aq-mod-btn"
                  aria-label={`Resume: ${name}`}
                  onClick={() => void lab.resumeStudent(p.id)}
                >
                  Resume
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
  const titleId = useId();
  const { review, wordFilter, error } = lab.moderation;
  return (
    <section className="aq-mod" aria-labelledby={titleId}>
      <h2 id={titleId} className="aq-mod-title">
        Moderation
      </h2>
      <Switch label={REVIEW_LABEL} on={review} onChange={(on) => void lab.setReview(on)} />
      {error && (
        <p className="aq-mod-error" role="alert">
          {error}
        </p>
      )}
      <ReviewList lab={lab} />
      <PausedStudents lab={lab} />
      <Switch label="Word filter" on={wordFilter} onChange={(on) => void lab.setWordFilter(on)} />
      <p className="aq-mod-note">
        Questions with a word from the filter wait for your review, even when review is off.
      </p>
      <FilterWords lab={lab} />
    </section>
  );
}

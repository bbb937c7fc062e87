import { useId, useState, type KeyboardEvent } from 'react';
import type { LabController, Poll } from '@quillora/model/types';
import { pollPercent } from '@quillora/model/percent';
import { countText, cx } from './text';

const ANSWER_FIELDS = [1, 2, 3, 4] as const;
const EMPTY_ANSWERS = ['', '', '', ''];
export const QUESTION_LIMIT = 200;
export const ANSWER_LIMIT = 80;

const PRESETS: Array<{ label: string; answers: string[] }> = [
  { label: 'Yes / No', answers: ['Yes', 'No', '', ''] },
  { label: 'A  B  C  D', answers: ['A', 'B', 'C', 'D'] },
];

/** The answers that count: trimmed, empty ones dropped, in field order. */
export function countedAnswers(answers: string[]): string[] {
  return answers.map((answer) => answer.trim()).filter((answer) => answer !== '');
}

interface PollComposerProps {
  lab: LabController;
  onLaunched?: () => void;
}

export function PollComposer({ lab, onLaunched }: PollComposerProps) {
  const { poll, busy, error } = lab.snapshot.poll;
  const [question, setQuestion] = useState('');
  const [answers, setAnswers] = useState<string[]>(EMPTY_ANSWERS);
  const headingId = useId();
  const questionId = useId();
  const open = poll?.status === 'open';

  const options = countedAnswers(answers);
  const canLaunch = question.trim() !== '' && options.length >= 2 && !busy;

  async function launch() {
    if (!canLaunch) return;
    const created = await lab.createPoll(question.trim(), options);
    if (!created) return;
    setQuestion('');
    setAnswers(EMPTY_ANSWERS);
    onLaunched?.();
  }

  function launchOnEnter(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
    event.preventDefault();
    void launch();
  }

  function setAnswer(index: number, text: string) {
    setAnswers((current) => current.map((answer, i) => (i === index ? text : answer)));
  }

  return (
    <section className="aq-pc" aria-labelledby={headingId}>
      <h2 id={headingId} className="aq-pc-heading">
        Quick poll
      </h2>
      {open && poll ? (
        <>
          <PollResults poll={poll} live />
          <p className="aq-pc-note">The poll is on the projected panel. Students see the bars after they vote.</p>
          <button type="button" className="aq-pc-close" disabled={busy} onClick={() => void lab.closePoll()}>
            {busy ? 'Closing…' : 'Close poll'}
          </button>
        </>
      ) : (
        <>
          <p className="aq-pc-note">
            Ask the class a quick question: it appears on the students' phones and on the projected panel.
          </p>
          <div className="aq-pc-field">
            <label className="aq-pc-label" htmlFor={questionId}>
              Question
            </label>
            <input
              id={questionId}
              className="aq-pc-input"
              type="text"
              dir="auto"
              value={question}
              maxLength={QUESTION_LIMIT}
              placeholder="e.g. Is this clear so far?"
              onChange={(event) => setQuestion(event.target.value)}
              onKeyDown={launchOnEnter}
            />
          </div>
          <div className="aq-pc-chips">
            {PRESETS.map((preset) => (
              <button
                key={preset.label}
                type="button"
                className="aq-pc-chip"
                onClick={() => setAnswers(preset.answers)}
              >
                {preset.label}
              </button>
            ))}
          </div>
          <div className="aq-pc-answers">
            {ANSWER_FIELDS.map((n, index) => (
              <input
                key={n}
                className="aq-pc-input"
                type="text"
                dir="auto"
                aria-label={`Answer ${n}`}
                placeholder={n > 2 ? `Answer ${n} (optional)` : `Answer ${n}`}
                value={answers[index]}
                maxLength={ANSWER_LIMIT}
                onChange={(event) => setAnswer(index, event.target.value)}
                onKeyDown={launchOnEnter}
              />
            ))}
          </div>
          <button type="button" className="aq-pc-launch" disabled={!canLaunch} onClick={() => void launch()}>
            {busy ? 'Launching…' : 'Launch poll'}
          </button>
          {poll && <PollResults poll={poll} live={false} />}
        </>
      )}
      {error && (
        <p className="aq-pc-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}

export function PollResults({ poll, live }: { poll: Poll; live: boolean }) {
  const total = poll.total ?? 0;
  return (
    <div className="aq-pc-results">
      <div className="aq-pc-head">
        <span className={cx('aq-pc-tag', live && 'is-live')}>{live ? 'Live poll' : 'Last poll'}</span>
        <span className="aq-pc-total">{countText(total, 'vote')}</span>
      </div>
      <p className="aq-pc-question" dir="auto">
        {poll.question}
      </p>
      <div className="aq-pc-bars">
        {poll.options.map((option, index) => {
          const count = poll.counts?.[index] ?? 0;
          const percent = pollPercent(count, total);
          return (
            <div key={index} className="aq-pc-bar">
              <div className="aq-pc-fill" style={{ width: `${percent}%` }} />
              <span className="aq-pc-option" dir="auto">
                {option}
              </span>
              <span className="aq-pc-count">
                {count} · {percent}%
              </span>
            </div>
          );
        })}
      </div>
    </div>
  );
}

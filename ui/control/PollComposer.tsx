import { useEffect, useId, useState, type KeyboardEvent } from 'react';
import type { LabController, Poll, PollAnswerEntry, PollKind } from '@quillora/model/types';
import {
  MAX_POLL_OPTIONS,
  POLL_OPTION_MAX_CHARS,
  TEXT_ANSWER_MAX_CHARS,
  pollKind,
  ratingMean,
  resultRows,
  resultsVisible,
} from '@quillora/model/pollKinds';
import { WordCloud, useCloud } from '../kit/WordCloud';
import { countText, cx } from './text';

const EMPTY_ANSWERS = ['', '', '', ''];
export const QUESTION_LIMIT = 200;
export const ANSWER_LIMIT = POLL_OPTION_MAX_CHARS;

const PRESETS: Array<{ label: string; answers: string[] }> = [
  { label: 'Yes / No', answers: ['Yes', 'No', '', ''] },
  { label: 'A  B  C  D', answers: ['A', 'B', 'C', 'D'] },
];

const KINDS: Array<{ kind: PollKind; label: string }> = [
  { kind: 'single', label: 'Single choice' },
  { kind: 'multiple', label: 'Multiple choice' },
  { kind: 'rating', label: 'Rating' },
  { kind: 'text', label: 'Open text' },
];

const TIME_LIMITS: Array<{ seconds: number; label: string }> = [
  { seconds: 0, label: 'No time limit' },
  { seconds: 30, label: '30 seconds' },
  { seconds: 60, label: '1 minute' },
  { seconds: 120, label: '2 minutes' },
  { seconds: 300, label: '5 minutes' },
];

/** The answers that count: trimmed, empty ones dropped, in field order. */
export function countedAnswers(answers: string[]): string[] {
  return answers.map((answer) => answer.trim()).filter((answer) => answer !== '');
}

/** The correct marks as indexes into the counted answers (empty fields are not sent). */
export function countedCorrect(answers: string[], marked: ReadonlySet<number>): number[] {
  const out: number[] = [];
  let n = 0;
  answers.forEach((answer, i) => {
    if (answer.trim() === '') return;
    if (marked.has(i)) out.push(n);
    n++;
  });
  return out;
}

interface PollComposerProps {
  lab: LabController;
  onLaunched?: () => void;
}

export function PollComposer({ lab, onLaunched }: PollComposerProps) {
  const { poll, busy, error } = lab.snapshot.poll;
  const [question, setQuestion] = useState('');
  const [answers, setAnswers] = useState<string[]>(EMPTY_ANSWERS);
  const [kind, setKind] = useState<PollKind>('single');
  const [quiz, setQuiz] = useState(false);
  const [correct, setCorrect] = useState<ReadonlySet<number>>(new Set());
  const [ratingMax, setRatingMax] = useState<5 | 10>(5);
  const [lowLabel, setLowLabel] = useState('');
  const [highLabel, setHighLabel] = useState('');
  const [timeLimit, setTimeLimit] = useState(0);
  const headingId = useId();
  const questionId = useId();
  const kindName = useId();
  const open = poll?.status === 'open';
  const choice = kind === 'single' || kind === 'multiple';

  const options = choice ? countedAnswers(answers) : [];
  const marks = choice && quiz ? countedCorrect(answers, correct) : [];
  const canLaunch =
    question.trim() !== '' &&
    (!choice || options.length >= 2) &&
    (!quiz || !choice || (kind === 'single' ? marks.length === 1 : marks.length >= 1)) &&
    !busy;

  async function launch() {
    if (!canLaunch) return;
    const plain = kind === 'single' && !quiz && !timeLimit;
    const created = plain
      ? await lab.createPoll(question.trim(), options)
      : await lab.createPoll(question.trim(), options, {
          kind,
          ...(choice && quiz ? { quiz: true, correct: marks } : {}),
          ...(kind === 'rating' ? { ratingMax, lowLabel: lowLabel.trim(), highLabel: highLabel.trim() } : {}),
          ...(timeLimit ? { timeLimit } : {}),
        });
    if (!created) return;
    setQuestion('');
    setAnswers(EMPTY_ANSWERS);
    setCorrect(new Set());
    setLowLabel('');
    setHighLabel('');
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

  function mark(index: number, on: boolean) {
    setCorrect((current) => {
      const next = new Set(kind === 'single' ? [] : current);
      if (on) next.add(index);
      else next.delete(index);
      return next;
    });
  }

  return (
    <section className="aq-pc" aria-labelledby={headingId}>
      <h2 id={headingId} className="aq-pc-heading">
        Quick poll
      </h2>
      {open && poll ? (
        <>
          <PollResults poll={poll} live lab={lab} />
          <p className="aq-pc-note">
            {poll.quiz
              ? 'The results stay hidden from the class until you reveal the answer.'
              : 'The poll is on the projected panel. Students see the bars after they vote.'}
          </p>
          <div className="aq-pc-actions">
            {poll.quiz && (
              <button type="button" className="aq-pc-reveal" disabled={busy} onClick={() => void lab.revealPoll()}>
                Reveal answer
              </button>
            )}
            <button type="button" className="aq-pc-close" disabled={busy} onClick={() => void lab.closePoll()}>
              {busy ? 'Closing…' : 'Close poll'}
            </button>
          </div>
        </>
      ) : (
        <>
          <p className="aq-pc-note">
            Ask the class a quick question: it appears on the students' phones and on the projected panel.
          </p>
          <fieldset className="aq-pc-kinds">
            <legend className="aq-pc-label">Kind of poll</legend>
            {KINDS.map((k) => (
              <label key={k.kind} className={cx('aq-pc-kind', kind === k.kind && 'is-on')}>
                <input
                  type="radio"
                  name={kindName}
                  value={k.kind}
                  checked={kind === k.kind}
                  onChange={() => {
                    setKind(k.kind);
                    setCorrect(new Set());
                  }}
                />
                {k.label}
              </label>
            ))}
          </fieldset>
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
          {choice && (
            <>
              <div className="aq-pc-chips">
                {PRESETS.map((preset) => (
                  <button
                    key={preset.label}
                    type="button"
                    className="aq-pc-chip"
                    onClick={() => {
                      setAnswers(
                        preset.answers.concat(Array(Math.max(0, answers.length - 4)).fill('')).slice(0, answers.length),
                      );
                      setCorrect(new Set());
                    }}
                  >
                    {preset.label}
                  </button>
                ))}
                <label className="aq-pc-check">
                  <input type="checkbox" checked={quiz} onChange={(event) => setQuiz(event.target.checked)} />
                  Quiz question
                </label>
              </div>
              <div className="aq-pc-answers">
                {answers.map((text, index) => {
                  const n = index + 1;
                  return (
                    <div key={n} className={cx('aq-pc-answer', quiz && 'is-quiz')}>
                      <input
                        className="aq-pc-input"
                        type="text"
                        dir="auto"
                        aria-label={`Answer ${n}`}
                        placeholder={n > 2 ? `Answer ${n} (optional)` : `Answer ${n}`}
                        value={text}
                        maxLength={ANSWER_LIMIT}
                        onChange={(event) => setAnswer(index, event.target.value)}
                        onKeyDown={launchOnEnter}
                      />
                      {quiz && (
                        <label className="aq-pc-correct">
                          <input
                            type={kind === 'single' ? 'radio' : 'checkbox'}
                            aria-label={`Answer ${n} is correct`}
                            checked={correct.has(index)}
                            onChange={(event) => mark(index, event.target.checked)}
                          />
                          Correct
                        </label>
                      )}
                    </div>
                  );
                })}
              </div>
              {answers.length < MAX_POLL_OPTIONS && (
                <button type="button" className="aq-pc-chip" onClick={() => setAnswers((a) => [...a, ''])}>
                  Add an answer
                </button>
              )}
            </>
          )}
          {kind === 'rating' && (
            <div className="aq-pc-rating">
              <label className="aq-pc-label">
                Scale
                <select
                  className="aq-pc-input"
                  value={ratingMax}
                  onChange={(event) => setRatingMax(event.target.value === '10' ? 10 : 5)}
                >
                  <option value="5">1 to 5</option>
                  <option value="10">1 to 10</option>
                </select>
              </label>
              <label className="aq-pc-label">
                Label at 1 (optional)
                <input
                  className="aq-pc-input"
                  type="text"
                  dir="auto"
                  maxLength={40}
                  value={lowLabel}
                  placeholder="e.g. Not at all"
                  onChange={(event) => setLowLabel(event.target.value)}
                />
              </label>
              <label className="aq-pc-label">
                Label at {ratingMax} (optional)
                <input
                  className="aq-pc-input"
                  type="text"
                  dir="auto"
                  maxLength={40}
                  value={highLabel}
                  placeholder="e.g. Completely"
                  onChange={(event) => setHighLabel(event.target.value)}
                />
              </label>
            </div>
          )}
          {kind === 'text' && (
            <p className="aq-pc-note">
              Students type a short answer (up to {TEXT_ANSWER_MAX_CHARS} characters). The answers show as a word cloud;
              answers with a filtered word wait for you.
            </p>
          )}
          <label className="aq-pc-label aq-pc-limit">
            Time limit
            <select
              className="aq-pc-input"
              value={timeLimit}
              onChange={(event) => setTimeLimit(Number(event.target.value))}
            >
              {TIME_LIMITS.map((t) => (
                <option key={t.seconds} value={t.seconds}>
                  {t.label}
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="aq-pc-launch" disabled={!canLaunch} onClick={() => void launch()}>
            {busy ? 'Launching…' : 'Launch poll'}
          </button>
          {poll && <PollResults poll={poll} live={false} lab={lab} />}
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

export function PollResults({ poll, live, lab }: { poll: Poll; live: boolean; lab?: LabController }) {
  const total = poll.total ?? 0;
  const kind = pollKind(poll);
  const visible = resultsVisible(poll);
  const tag = live ? (poll.quiz ? 'Live quiz' : 'Live poll') : 'Last poll';
  return (
    <div className="aq-pc-results">
      <div className="aq-pc-head">
        <span className={cx('aq-pc-tag', live && 'is-live')}>{tag}</span>
        <span className="aq-pc-total">{countText(total, kind === 'single' ? 'vote' : 'answer')}</span>
        {kind === 'rating' && visible && ratingMean(poll) && (
          <span className="aq-pc-mean">Mean {ratingMean(poll)}</span>
        )}
      </div>
      <p className="aq-pc-question" dir="auto">
        {poll.question}
      </p>
      {kind === 'text' ? (
        <TextResults poll={poll} lab={lab} />
      ) : !visible ? (
        <ol className="aq-pc-bars">
          {poll.options.map((option, index) => (
            <li key={index} className={cx('aq-pc-bar', poll.correct?.includes(index) && 'is-correct')}>
              <span className="aq-pc-option" dir="auto">
                {option}
              </span>
              {poll.correct?.includes(index) && <span className="aq-pc-count">Correct</span>}
            </li>
          ))}
        </ol>
      ) : (
        <div className="aq-pc-bars">
          {kind === 'rating' && (poll.low_label || poll.high_label) && (
            <p className="aq-pc-scale" dir="auto">
              1 = {poll.low_label || '—'} · {poll.rating_max ?? 5} = {poll.high_label || '—'}
            </p>
          )}
          {resultRows(poll).map((row) => (
            <div key={row.index} className={cx('aq-pc-bar', row.correct && 'is-correct')}>
              <div className="aq-pc-fill" style={{ width: `${row.percent}%` }} />
              <span className="aq-pc-option" dir="auto">
                {row.correct ? `✓ ${row.label}` : row.label}
              </span>
              <span className="aq-pc-count">
                {row.votes} · {row.percent}%
              </span>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

/** The cloud with the teacher's remove buttons, and the answers the word filter holds back. */
function TextResults({ poll, lab }: { poll: Poll; lab?: LabController }) {
  const entries = useCloud(poll.answers);
  const [held, setHeld] = useState<PollAnswerEntry[]>([]);
  const answers = poll.answers;
  useEffect(() => {
    if (!lab) return;
    let alive = true;
    lab.loadPollAnswers().then(
      (all) => alive && setHeld(all.filter((a) => a.held && !a.shown)),
      () => {},
    );
    return () => {
      alive = false;
    };
    // read again whenever the class's answers change
  }, [lab, answers, poll.total]);
  return (
    <>
      <WordCloud entries={entries} onRemove={lab ? (term) => void lab.setCloudAnswer(term, false) : undefined} />
      {held.length > 0 && (
        <div className="aq-pc-held">
          <p className="aq-pc-label">Held back by the word filter</p>
          <ul>
            {held.map((a) => (
              <li key={a.text}>
                <span dir="auto">{a.text}</span> ({a.count})
                <button type="button" className="aq-pc-chip" onClick={() => void lab?.setCloudAnswer(a.text, true)}>
                  Show in the cloud
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
    </>
  );
}

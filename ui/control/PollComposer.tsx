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
import { useTranslator } from '@quillora/model/i18n/react';
import { cx } from './text';

const EMPTY_ANSWERS = ['', '', '', ''];
export const QUESTION_LIMIT = 200;
export const ANSWER_LIMIT = POLL_OPTION_MAX_CHARS;

// Preset answers are message keys: the class reads them in the teacher's language.
const PRESETS: Array<{ label?: string; answers: string[] }> = [
  { label: 'composer.yesNo', answers: ['composer.yes', 'composer.no', '', ''] },
  { answers: ['A', 'B', 'C', 'D'] },
];

const KINDS: PollKind[] = ['single', 'multiple', 'rating', 'text'];

const TIME_LIMITS = [0, 30, 60, 120, 300];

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
  const t = useTranslator();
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
        {t.t('web.poll')}
      </h2>
      {open && poll ? (
        <>
          <PollResults poll={poll} live lab={lab} />
          <p className="aq-pc-note">{t.t(poll.quiz ? 'composer.quizNote' : 'composer.pollNote')}</p>
          <div className="aq-pc-actions">
            {poll.quiz && (
              <button type="button" className="aq-pc-reveal" disabled={busy} onClick={() => void lab.revealPoll()}>
                {t.t('composer.reveal')}
              </button>
            )}
            <button type="button" className="aq-pc-close" disabled={busy} onClick={() => void lab.closePoll()}>
              {t.t(busy ? 'composer.closing' : 'overlay.closePoll')}
            </button>
          </div>
        </>
      ) : (
        <>
          <p className="aq-pc-note">{t.t('composer.intro')}</p>
          <fieldset className="aq-pc-kinds">
            <legend className="aq-pc-label">{t.t('composer.kind')}</legend>
            {KINDS.map((k) => (
              <label key={k} className={cx('aq-pc-kind', kind === k && 'is-on')}>
                <input
                  type="radio"
                  name={kindName}
                  value={k}
                  checked={kind === k}
                  onChange={() => {
                    setKind(k);
                    setCorrect(new Set());
                  }}
                />
                {t.t(`composer.kind.${k}`)}
              </label>
            ))}
          </fieldset>
          <div className="aq-pc-field">
            <label className="aq-pc-label" htmlFor={questionId}>
              {t.t('composer.question')}
            </label>
            <input
              id={questionId}
              className="aq-pc-input"
              type="text"
              dir="auto"
              value={question}
              maxLength={QUESTION_LIMIT}
              placeholder={t.t('composer.questionPlaceholder')}
              onChange={(event) => setQuestion(event.target.value)}
              onKeyDown={launchOnEnter}
            />
          </div>
          {choice && (
            <>
              <div className="aq-pc-chips">
                {PRESETS.map((preset) => (
                  <button
                    key={preset.answers.join()}
                    type="button"
                    className="aq-pc-chip"
                    onClick={() => {
                      setAnswers(
                        preset.answers
                          .map((a) => (a.startsWith('composer.') ? t.t(a) : a))
                          .concat(Array(Math.max(0, answers.length - 4)).fill(''))
                          .slice(0, answers.length),
                      );
                      setCorrect(new Set());
                    }}
                  >
                    {preset.label ? t.t(preset.label) : preset.answers.join('  ')}
                  </button>
                ))}
                <label className="aq-pc-check">
                  <input type="checkbox" checked={quiz} onChange={(event) => setQuiz(event.target.checked)} />
                  {t.t('composer.quiz')}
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
                        aria-label={t.t('composer.answer', { n })}
                        placeholder={t.t(n > 2 ? 'composer.answerOptional' : 'composer.answer', { n })}
                        value={text}
                        maxLength={ANSWER_LIMIT}
                        onChange={(event) => setAnswer(index, event.target.value)}
                        onKeyDown={launchOnEnter}
                      />
                      {quiz && (
                        <label className="aq-pc-correct">
                          <input
                            type={kind === 'single' ? 'radio' : 'checkbox'}
                            aria-label={t.t('composer.correctLabel', { n })}
                            checked={correct.has(index)}
                            onChange={(event) => mark(index, event.target.checked)}
                          />
                          {t.t('composer.correct')}
                        </label>
                      )}
                    </div>
                  );
                })}
              </div>
              {answers.length < MAX_POLL_OPTIONS && (
                <button type="button" className="aq-pc-chip" onClick={() => setAnswers((a) => [...a, ''])}>
                  {t.t('composer.addAnswer')}
                </button>
              )}
            </>
          )}
          {kind === 'rating' && (
            <div className="aq-pc-rating">
              <label className="aq-pc-label">
                {t.t('composer.scale')}
                <select
                  className="aq-pc-input"
                  value={ratingMax}
                  onChange={(event) => setRatingMax(event.target.value === '10' ? 10 : 5)}
                >
                  <option value="5">{t.t('composer.scaleTo', { max: 5 })}</option>
                  <option value="10">{t.t('composer.scaleTo', { max: 10 })}</option>
                </select>
              </label>
              <label className="aq-pc-label">
                {t.t('composer.lowLabel')}
                <input
                  className="aq-pc-input"
                  type="text"
                  dir="auto"
                  maxLength={40}
                  value={lowLabel}
                  placeholder={t.t('composer.lowPlaceholder')}
                  onChange={(event) => setLowLabel(event.target.value)}
                />
              </label>
              <label className="aq-pc-label">
                {t.t('composer.highLabel', { max: ratingMax })}
                <input
                  className="aq-pc-input"
                  type="text"
                  dir="auto"
                  maxLength={40}
                  value={highLabel}
                  placeholder={t.t('composer.highPlaceholder')}
                  onChange={(event) => setHighLabel(event.target.value)}
                />
              </label>
            </div>
          )}
          {kind === 'text' && <p className="aq-pc-note">{t.t('composer.textNote', { max: TEXT_ANSWER_MAX_CHARS })}</p>}
          <label className="aq-pc-label aq-pc-limit">
            {t.t('composer.timeLimit')}
            <select
              className="aq-pc-input"
              value={timeLimit}
              onChange={(event) => setTimeLimit(Number(event.target.value))}
            >
              {TIME_LIMITS.map((seconds) => (
                <option key={seconds} value={seconds}>
                  {t.t(`composer.time.${seconds}`)}
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="aq-pc-launch" disabled={!canLaunch} onClick={() => void launch()}>
            {t.t(busy ? 'composer.launching' : 'composer.launch')}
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
  const t = useTranslator();
  const total = poll.total ?? 0;
  const kind = pollKind(poll);
  const visible = resultsVisible(poll);
  const tag = t.t(live ? (poll.quiz ? 'overlay.liveQuiz' : 'overlay.livePoll') : 'composer.lastPoll');
  return (
    <div className="aq-pc-results">
      <div className="aq-pc-head">
        <span className={cx('aq-pc-tag', live && 'is-live')}>{tag}</span>
        <span className="aq-pc-total">
          {t.t(kind === 'single' ? 'overlay.pollVotes' : 'overlay.pollAnswers', { count: total })}
        </span>
        {kind === 'rating' && visible && ratingMean(poll) && (
          <span className="aq-pc-mean">{t.t('overlay.mean', { value: ratingMean(poll) })}</span>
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
              {poll.correct?.includes(index) && <span className="aq-pc-count">{t.t('composer.correct')}</span>}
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
  const t = useTranslator();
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
          <p className="aq-pc-label">{t.t('composer.held')}</p>
          <ul>
            {held.map((a) => (
              <li key={a.text}>
                <span dir="auto">{a.text}</span> ({a.count})
                <button type="button" className="aq-pc-chip" onClick={() => void lab?.setCloudAnswer(a.text, true)}>
                  {t.t('composer.showInCloud')}
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
    </>
  );
}

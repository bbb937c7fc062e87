// The class's poll on a phone: answering it in the form of its kind, changing
// the answer while it is open, and the results once the class may see them.
import { useId, useState, type FormEvent } from 'react';
import {
  hasAnswered,
  pollKind,
  ratingMean,
  resultRows,
  resultsVisible,
  TEXT_ANSWER_MAX_CHARS,
} from '@quillora/model/pollKinds';
import type { Poll } from '@quillora/model/types';
import { useTranslator } from '@quillora/model/i18n/react';
import { canAnswer, quizVerdict, totalOf } from '../lib/poll';
import type { Classroom } from './useClassroom';

// Single-choice polls count votes; every other kind counts answers.
const countWord = (kind: string) => (kind === 'single' ? 'votes' : 'answers');

export function PollCard({ room, poll }: { room: Classroom; poll: Poll }) {
  const t = useTranslator();
  const id = useId();
  const kind = pollKind(poll);
  const open = canAnswer(poll) && !room.ended;
  const answered = hasAnswered(poll);
  const [changing, setChanging] = useState(false);
  const answering = open && (!answered || changing);
  const total = totalOf(poll);
  const busy = room.busy.has(`poll:${poll.id}`);
  const send = async (answer: Parameters<Classroom['answerPoll']>[0]) => {
    await room.answerPoll(answer);
    setChanging(false);
  };
  const verdict = quizVerdict(poll);
  const totalText = t.t(`poll.${countWord(kind)}${poll.status === 'open' ? 'SoFar' : ''}`, { count: total });
  return (
    <section className="sq-card sq-poll" aria-labelledby={`${id}-q`}>
      <p className="sq-poll-kind">
        {poll.status === 'open'
          ? poll.quiz
            ? t.t('poll.quiz')
            : t.t('poll.open')
          : poll.quiz
            ? t.t('poll.quizClosed')
            : t.t('poll.closed')}
      </p>
      <h2 id={`${id}-q`} className="sq-heading" dir="auto">
        {poll.question}
      </h2>
      {answering ? (
        <AnswerForm poll={poll} busy={busy} labelledBy={`${id}-q`} onSend={send} />
      ) : (
        <>
          {verdict !== null && (
            <p className={`sq-verdict ${verdict ? 'is-right' : 'is-wrong'}`} role="status">
              {t.t(verdict ? 'poll.right' : 'poll.wrong')}
            </p>
          )}
          {kind === 'text' ? (
            poll.my_text && (
              <p className="sq-meta" dir="auto">
                {t.t('poll.yourText', { text: poll.my_text })}
              </p>
            )
          ) : resultsVisible(poll) ? (
            <Results poll={poll} />
          ) : (
            <p className="sq-meta">{t.t('poll.waiting')}</p>
          )}
          <p className="sq-meta">
            {kind === 'rating' && resultsVisible(poll) && ratingMean(poll)
              ? t.t('poll.withMean', { total: totalText, mean: poll.mean })
              : totalText}
          </p>
          {open && answered && (
            <button type="button" className="sq-button sq-change" onClick={() => setChanging(true)}>
              {t.t('poll.change')}
            </button>
          )}
        </>
      )}
    </section>
  );
}

function AnswerForm({
  poll,
  busy,
  labelledBy,
  onSend,
}: {
  poll: Poll;
  busy: boolean;
  labelledBy: string;
  onSend: (answer: { options?: number[]; rating?: number; text?: string }) => void;
}) {
  const t = useTranslator();
  const kind = pollKind(poll);
  const [picked, setPicked] = useState<number[]>(poll.my_options ?? []);
  const [text, setText] = useState(poll.my_text ?? '');
  const hint = <p className="sq-meta">{t.t('poll.changeHint')}</p>;

  if (kind === 'single') {
    return (
      <div className="sq-poll-options" role="group" aria-labelledby={labelledBy}>
        {poll.options.map((option, index) => (
          <button
            key={index}
            type="button"
            className={`sq-button sq-option${poll.my_option === index ? ' is-mine' : ''}`}
            dir="auto"
            disabled={busy}
            onClick={() => onSend({ options: [index] })}
          >
            {option}
          </button>
        ))}
        {hint}
      </div>
    );
  }
  if (kind === 'rating') {
    const max = poll.rating_max ?? 5;
    return (
      <div className="sq-poll-options" role="group" aria-labelledby={labelledBy}>
        <div className={`sq-scale is-${max}`}>
          {Array.from({ length: max }, (_, i) => i + 1).map((value) => (
            <button
              key={value}
              type="button"
              className={`sq-button sq-scale-value${poll.my_rating === value ? ' is-mine' : ''}`}
              disabled={busy}
              onClick={() => onSend({ rating: value })}
            >
              {value}
            </button>
          ))}
        </div>
        {(poll.low_label || poll.high_label) && (
          <p className="sq-scale-ends">
            <span dir="auto">1: {poll.low_label || '—'}</span>
            <span dir="auto">
              {max}: {poll.high_label || '—'}
            </span>
          </p>
        )}
        {hint}
      </div>
    );
  }
  if (kind === 'multiple') {
    const submit = (event: FormEvent) => {
      event.preventDefault();
      if (picked.length > 0) onSend({ options: [...picked].sort((a, b) => a - b) });
    };
    return (
      <form className="sq-poll-options" aria-labelledby={labelledBy} onSubmit={submit}>
        <p className="sq-meta">{t.t('poll.chooseAll')}</p>
        {poll.options.map((option, index) => (
          <label key={index} className="sq-button sq-option sq-check" dir="auto">
            <input
              type="checkbox"
              checked={picked.includes(index)}
              onChange={(event) =>
                setPicked((p) => (event.target.checked ? [...p, index] : p.filter((i) => i !== index)))
              }
            />
            {option}
          </label>
        ))}
        <button type="submit" className="sq-button sq-primary" disabled={busy || picked.length === 0}>
          {t.t('poll.send')}
        </button>
        {hint}
      </form>
    );
  }
  const trimmed = text.trim();
  return (
    <form
      className="sq-poll-options"
      aria-labelledby={labelledBy}
      onSubmit={(event) => {
        event.preventDefault();
        if (trimmed) onSend({ text: trimmed });
      }}
    >
      <input
        className="sq-input"
        type="text"
        dir="auto"
        aria-label={t.t('poll.yourAnswer')}
        maxLength={TEXT_ANSWER_MAX_CHARS}
        value={text}
        placeholder={t.t('poll.textPlaceholder')}
        onChange={(event) => setText(event.target.value)}
      />
      <button type="submit" className="sq-button sq-primary" disabled={busy || trimmed === ''}>
        {t.t('poll.send')}
      </button>
      {hint}
    </form>
  );
}

function Results({ poll }: { poll: Poll }) {
  const t = useTranslator();
  const kind = pollKind(poll);
  const mine = new Set(
    kind === 'multiple'
      ? (poll.my_options ?? [])
      : kind === 'rating'
        ? poll.my_rating != null
          ? [poll.my_rating - 1]
          : []
        : poll.my_option != null
          ? [poll.my_option]
          : [],
  );
  const valueText = kind === 'single' ? 'poll.valueText' : 'poll.answerValueText';
  return (
    <ul className="sq-results" aria-label={t.t('poll.results')}>
      {resultRows(poll).map((row) => {
        const chosen = mine.has(row.index);
        return (
          <li key={row.index} className={`sq-result${chosen ? ' is-mine' : ''}${row.correct ? ' is-correct' : ''}`}>
            <div className="sq-result-row">
              <span className="sq-result-label" dir="auto">
                {row.label}
                {row.correct && <span className="sq-correct"> · {t.t('poll.correct')}</span>}
                {chosen && <span className="sq-mine"> · {t.t('poll.yours')}</span>}
              </span>
              <span className="sq-result-share">{t.t('poll.share', { ratio: row.percent / 100 })}</span>
            </div>
            <div
              className="sq-bar"
              role="progressbar"
              aria-label={row.label}
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={row.percent}
              aria-valuetext={t.t(valueText, { ratio: row.percent / 100, count: row.votes })}
            >
              <span style={{ width: `${row.percent}%` }} />
            </div>
          </li>
        );
      })}
    </ul>
  );
}

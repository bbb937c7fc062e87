// The class page: ask, vote, react and answer the poll, all kept live.
import { useEffect, useId, useMemo, useRef, useState, type FormEvent } from 'react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { pollPercent } from '@quillora/model/percent';
import { questionLengthProblem, QUESTION_MAX, QUESTION_MIN } from '@quillora/model/questions';
import { REACTIONS } from '@quillora/model/reactions';
import type { Poll, Question, ReactionCounts } from '@quillora/model/types';
import type { Api, JoinedClass } from '../lib/api';
import { formatCode } from '../lib/code';
import { canAnswer, countAt, totalOf } from '../lib/poll';
import { answeredQuestions, openQuestions, unannouncedReplies, waitingQuestions } from '../lib/questions';
import { replySegments } from '../lib/replyText';
import { ERROR_TEXTS } from '@quillora/model/errorText';
import { CheckIcon, LockIcon, VoteIcon } from './icons';
import { JoinPage } from './JoinPage';
import { AboutLink } from './AboutPage';
import { Layout } from './Layout';
import { useClassroom, type Classroom, type LiveStatus } from './useClassroom';

const LIVE_TEXT: Record<LiveStatus, string> = {
  connecting: 'Connecting…',
  live: 'Live',
  offline: 'Offline',
};

function LiveBadge({ status }: { status: LiveStatus }) {
  return (
    <span className={`sq-live is-${status}`} role="status">
      <span className="sq-dot" aria-hidden="true" />
      {LIVE_TEXT[status]}
    </span>
  );
}

export function SessionPage({
  client,
  api,
  code,
  onJoin,
}: {
  client: SupabaseClient;
  api: Api;
  code: string;
  onJoin: (code: string) => void;
}) {
  const room = useClassroom(client, api, code);
  const { phase } = room;

  if (phase.kind === 'failed') return <JoinPage key={code} initialCode={code} error={phase.message} onJoin={onJoin} />;
  if (phase.kind === 'joining') {
    return (
      <Layout>
        <p className="sq-card sq-waiting" role="status">
          Joining class {formatCode(code)}…
        </p>
      </Layout>
    );
  }
  const { joined } = phase;
  return <ClassPage room={room} joined={joined} code={code} />;
}

function ClassPage({ room, joined, code }: { room: Classroom; joined: JoinedClass; code: string }) {
  const notice = useReplyNotice(room);
  return (
    <Layout aside={room.ended ? undefined : <LiveBadge status={room.live} />}>
      <div className="sq-class-head">
        <h1 className="sq-title" dir="auto">
          {joined.title?.trim() || 'Class Q&A'}
        </h1>
        <p className="sq-meta">
          Class code <strong>{formatCode(joined.code || code)}</strong>
        </p>
      </div>
      {room.ended && (
        <p className="sq-banner" role="status">
          This class has ended. Thanks for taking part!
        </p>
      )}
      {room.paused && !room.ended && (
        <p className="sq-banner is-paused" role="status">
          {PAUSED_TEXT}
        </p>
      )}
      {room.poll && <PollCard room={room} poll={room.poll} />}
      {!room.ended && <AskForm room={room} />}
      <ReplyNotice notice={notice} />
      <QuestionList room={room} highlight={notice.current} />
      <AboutLink />
      <Notice text={room.notice} onDismiss={room.dismissNotice} />
    </Layout>
  );
}

export const PAUSED_TEXT = ERROR_TEXTS.STUDENT_PAUSED;
export const ANSWERED_YOURS_TEXT = 'The teacher answered your question';

/** The asker is told once per question when its first reply arrives; edits are not news. */
function useReplyNotice(room: Classroom) {
  const announced = useRef(new Set<string>());
  const [current, setCurrent] = useState<string | null>(null);
  useEffect(() => {
    const fresh = unannouncedReplies(room.questions, room.asked, announced.current);
    if (fresh.length === 0) return;
    for (const q of fresh) announced.current.add(q.id);
    setCurrent(fresh[fresh.length - 1].id);
  }, [room.questions, room.asked]);
  return { current, dismiss: () => setCurrent(null) };
}

function ReplyNotice({ notice }: { notice: ReturnType<typeof useReplyNotice> }) {
  // The region is always there, so that screen readers hear the text when it appears.
  return (
    <div className="sq-reply-notice" aria-live="polite">
      {notice.current && (
        <p className="sq-banner is-reply">
          <span>{ANSWERED_YOURS_TEXT}</span>
          <button type="button" className="sq-toast-close" onClick={notice.dismiss} aria-label="Dismiss">
            ×
          </button>
        </p>
      )}
    </div>
  );
}

/** The teacher's reply under a question; only http and https addresses are links. */
function TeacherReply({ text }: { text: string }) {
  return (
    <div className="sq-reply">
      <p className="sq-reply-label">Teacher's reply</p>
      <p className="sq-reply-text" dir="auto">
        {replySegments(text).map((s, i) =>
          s.href ? (
            <a key={i} href={s.href} target="_blank" rel="noopener noreferrer nofollow">
              {s.text}
            </a>
          ) : (
            s.text
          ),
        )}
      </p>
    </div>
  );
}
export const WAITING_TEXT = 'Waiting for the teacher';

function Notice({ text, onDismiss }: { text: string | null; onDismiss: () => void }) {
  useEffect(() => {
    if (!text) return;
    const timer = setTimeout(onDismiss, 5000);
    return () => clearTimeout(timer);
  }, [text, onDismiss]);
  return (
    <div className="sq-toast-area" aria-live="assertive">
      {text && (
        <div className="sq-toast" role="alert">
          <span>{text}</span>
          <button type="button" className="sq-toast-close" onClick={onDismiss} aria-label="Dismiss">
            ×
          </button>
        </div>
      )}
    </div>
  );
}

function AskForm({ room }: { room: Classroom }) {
  const [text, setText] = useState('');
  const [sending, setSending] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);
  const id = useId();
  const length = [...text.trim()].length;
  const problem = questionLengthProblem(text);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (sending) return;
    if (problem) {
      setResult({
        ok: false,
        text: problem === 'short' ? 'Your question is too short.' : 'Your question is too long.',
      });
      return;
    }
    setSending(true);
    setResult(null);
    const failure = await room.ask(text);
    setSending(false);
    if (failure) {
      setResult({ ok: false, text: failure });
    } else {
      setText('');
      setResult({ ok: true, text: 'Question sent.' });
    }
  };

  return (
    <section className="sq-card">
      <form onSubmit={submit} noValidate>
        <h2 className="sq-heading">
          <label htmlFor={id}>Ask a question</label>
        </h2>
        <textarea
          id={id}
          className="sq-textarea"
          dir="auto"
          value={text}
          rows={3}
          placeholder="Type your question…"
          onChange={(e) => {
            setText(e.target.value);
            if (result) setResult(null);
          }}
          aria-describedby={`${id}-limits`}
          aria-invalid={result && !result.ok ? true : undefined}
        />
        <div className="sq-ask-row">
          <span id={`${id}-limits`} className={`sq-count${length > QUESTION_MAX ? ' is-over' : ''}`}>
            {length}/{QUESTION_MAX}
            <span className="sq-visually-hidden">
              {' '}
              characters; questions need {QUESTION_MIN} to {QUESTION_MAX} characters.
            </span>
          </span>
          <button className="sq-button sq-primary" type="submit" disabled={sending || length === 0}>
            {sending ? 'Sending…' : 'Send'}
          </button>
        </div>
        <p className="sq-anon">
          <LockIcon /> Your questions are anonymous.
        </p>
        <div aria-live="polite">
          {result && (
            <p className={result.ok ? 'sq-ok' : 'sq-error'} role={result.ok ? 'status' : 'alert'}>
              {result.text}
            </p>
          )}
        </div>
      </form>
    </section>
  );
}

function QuestionList({ room, highlight }: { room: Classroom; highlight: string | null }) {
  const open = useMemo(() => openQuestions(room.questions), [room.questions]);
  const answered = useMemo(() => answeredQuestions(room.questions), [room.questions]);
  const waiting = useMemo(() => waitingQuestions(room.questions), [room.questions]);
  return (
    <>
      {waiting.length > 0 && (
        <section aria-labelledby="sq-waiting-title">
          <h2 id="sq-waiting-title" className="sq-section-title">
            Your questions waiting <span className="sq-badge">{waiting.length}</span>
          </h2>
          <ol className="sq-questions">
            {waiting.map((q) => (
              <li key={q.id} className="sq-question is-pending" data-question-id={q.id}>
                <div className="sq-question-main">
                  <p className="sq-question-text" dir="auto">
                    {q.body}
                  </p>
                  <span className="sq-pending">{WAITING_TEXT}</span>
                </div>
              </li>
            ))}
          </ol>
        </section>
      )}
      <section aria-labelledby="sq-open-title">
        <h2 id="sq-open-title" className="sq-section-title">
          Questions <span className="sq-badge">{open.length}</span>
        </h2>
        {open.length === 0 ? (
          <p className="sq-empty">{room.ended ? 'No open questions.' : 'No questions yet. Be the first to ask!'}</p>
        ) : (
          <ol className="sq-questions" aria-label="Open questions, most voted first">
            {open.map((q) => (
              <QuestionItem key={q.id} q={q} room={room} highlight={highlight === q.id} />
            ))}
          </ol>
        )}
      </section>
      {answered.length > 0 && (
        <section aria-labelledby="sq-answered-title">
          <h2 id="sq-answered-title" className="sq-section-title">
            Answered <span className="sq-badge">{answered.length}</span>
          </h2>
          <ol className="sq-questions">
            {answered.map((q) => (
              <QuestionItem key={q.id} q={q} room={room} highlight={highlight === q.id} />
            ))}
          </ol>
        </section>
      )}
    </>
  );
}

function QuestionItem({ q, room, highlight }: { q: Question; room: Classroom; highlight: boolean }) {
  const voted = room.voted.has(q.id);
  const answered = q.status === 'answered';
  const counts: ReactionCounts = room.reactions[q.id] ?? {};
  const mine = room.mine[q.id] ?? [];
  const canVote = !voted && !room.ended;
  const votes = q.votes_count;
  const votesText = `${votes} ${votes === 1 ? 'vote' : 'votes'}`;
  return (
    <li
      className={`sq-question${answered ? ' is-answered' : ''}${highlight ? ' is-replied' : ''}`}
      data-question-id={q.id}
    >
      <div className="sq-question-main">
        <p className="sq-question-text" dir="auto">
          {q.body}
        </p>
        {answered && (
          <span className="sq-answered">
            <CheckIcon size={14} /> Answered
          </span>
        )}
        {q.reply && <TeacherReply text={q.reply} />}
      </div>
      {answered ? (
        <span className="sq-vote is-static" role="img" aria-label={votesText}>
          <VoteIcon size={14} />
          <span className="sq-vote-count">{votes}</span>
        </span>
      ) : (
        <button
          type="button"
          className={`sq-vote${voted ? ' is-voted' : ''}`}
          onClick={() => room.vote(q.id)}
          disabled={!canVote || room.busy.has(`vote:${q.id}`)}
          aria-pressed={voted}
          aria-label={voted ? `You voted. ${votesText}` : `Vote for this question. ${votesText}`}
        >
          <VoteIcon size={14} />
          <span className="sq-vote-count">{votes}</span>
        </button>
      )}
      <div className="sq-reactions" role="group" aria-label="Reactions">
        {REACTIONS.map((r) => {
          const count = counts[r.key] ?? 0;
          const on = mine.includes(r.key);
          return (
            <button
              key={r.key}
              type="button"
              className={`sq-reaction${on ? ' is-on' : ''}`}
              aria-pressed={on}
              aria-label={`${r.label}, ${count}`}
              title={r.label}
              disabled={room.ended || room.busy.has(`react:${q.id}:${r.key}`)}
              onClick={() => room.react(q.id, r.key)}
            >
              <span aria-hidden="true">{r.emoji}</span>
              {count > 0 && (
                <span className="sq-reaction-count" aria-hidden="true">
                  {count}
                </span>
              )}
            </button>
          );
        })}
      </div>
    </li>
  );
}

function PollCard({ room, poll }: { room: Classroom; poll: Poll }) {
  const id = useId();
  const answering = canAnswer(poll) && !room.ended;
  const total = totalOf(poll);
  const busy = room.busy.has(`poll:${poll.id}`);
  return (
    <section className="sq-card sq-poll" aria-labelledby={`${id}-q`}>
      <p className="sq-poll-kind">{poll.status === 'open' ? 'Quick poll' : 'Poll closed'}</p>
      <h2 id={`${id}-q`} className="sq-heading" dir="auto">
        {poll.question}
      </h2>
      {answering ? (
        <div className="sq-poll-options" role="group" aria-labelledby={`${id}-q`}>
          {poll.options.map((option, index) => (
            <button
              key={index}
              type="button"
              className="sq-button sq-option"
              dir="auto"
              disabled={busy}
              onClick={() => room.answerPoll(index)}
            >
              {option}
            </button>
          ))}
          <p className="sq-meta">You can answer once.</p>
        </div>
      ) : (
        <>
          <ul className="sq-results" aria-label="Results">
            {poll.options.map((option, index) => {
              const count = countAt(poll, index);
              const share = pollPercent(count, total);
              const chosen = poll.my_option === index;
              return (
                <li key={index} className={`sq-result${chosen ? ' is-mine' : ''}`}>
                  <div className="sq-result-row">
                    <span className="sq-result-label" dir="auto">
                      {option}
                      {chosen && <span className="sq-mine"> · your answer</span>}
                    </span>
                    <span className="sq-result-share">{share}%</span>
                  </div>
                  <div
                    className="sq-bar"
                    role="progressbar"
                    aria-label={option}
                    aria-valuemin={0}
                    aria-valuemax={100}
                    aria-valuenow={share}
                    aria-valuetext={`${share}%, ${count} ${count === 1 ? 'vote' : 'votes'}`}
                  >
                    <span style={{ width: `${share}%` }} />
                  </div>
                </li>
              );
            })}
          </ul>
          <p className="sq-meta">
            {total} {total === 1 ? 'vote' : 'votes'}
            {poll.status === 'open' ? ' so far' : ''}
          </p>
        </>
      )}
    </section>
  );
}

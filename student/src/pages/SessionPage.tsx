// The class page: ask, vote, react and answer the poll, all kept live.
import { useEffect, useId, useMemo, useRef, useState, type FormEvent } from 'react';
import type { StudentClient } from '../lib/client';
import { questionLengthProblem, QUESTION_MAX, QUESTION_MIN } from '@quillora/model/questions';
import { REACTIONS } from '@quillora/model/reactions';
import type { Question, ReactionCounts } from '@quillora/model/types';
import type { Api, JoinedClass } from '../lib/api';
import { formatCode } from '../lib/code';
import { answeredQuestions, openQuestions, unannouncedReplies, waitingQuestions } from '../lib/questions';
import type { ReplySegment } from '../lib/replyText';
import { rich, useTranslator } from '@quillora/model/i18n/react';
import { CheckIcon, LockIcon, VoteIcon } from './icons';
import { JoinPage } from './JoinPage';
import { AboutLink } from './AboutPage';
import { Layout } from './Layout';
import { PollCard } from './PollCard';
import { useClassroom, type Classroom, type LiveStatus } from './useClassroom';

const LIVE_TEXT: Record<LiveStatus, string> = {
  connecting: 'live.connecting',
  live: 'live.live',
  offline: 'live.offline',
  limited: 'live.limited',
};

function LiveBadge({ status }: { status: LiveStatus }) {
  const t = useTranslator();
  return (
    <span className={`sq-live is-${status}`} role="status">
      <span className="sq-dot" aria-hidden="true" />
      {t.t(LIVE_TEXT[status])}
    </span>
  );
}

export function SessionPage({
  client,
  api,
  code,
  onJoin,
}: {
  client: StudentClient;
  api: Api;
  code: string;
  onJoin: (code: string) => void;
}) {
  const t = useTranslator();
  const room = useClassroom(client, api, code);
  const { phase } = room;

  if (phase.kind === 'failed') return <JoinPage key={code} initialCode={code} error={phase.message} onJoin={onJoin} />;
  if (phase.kind === 'joining') {
    return (
      <Layout>
        <p className="sq-card sq-waiting" role="status">
          {t.t('session.joining', { code: formatCode(code) })}
        </p>
      </Layout>
    );
  }
  const { joined } = phase;
  return <ClassPage room={room} joined={joined} code={code} />;
}

function ClassPage({ room, joined, code }: { room: Classroom; joined: JoinedClass; code: string }) {
  const t = useTranslator();
  const notice = useReplyNotice(room);
  return (
    <Layout aside={room.ended ? undefined : <LiveBadge status={room.live} />}>
      <div className="sq-class-head">
        <h1 className="sq-title" dir="auto">
          {joined.title?.trim() || t.t('page.session')}
        </h1>
        <p className="sq-meta">
          {rich(t, 'session.codeLine', {
            code: formatCode(joined.code || code),
            b: (chunks) => <strong key="code">{chunks}</strong>,
          })}
        </p>
      </div>
      {room.ended && (
        <p className="sq-banner" role="status">
          {t.t('session.ended')}
        </p>
      )}
      {room.live === 'limited' && !room.ended && (
        <p className="sq-banner" role="status">
          {t.t('live.limitedNote')}
        </p>
      )}
      {room.paused && !room.ended && (
        <p className="sq-banner is-paused" role="status">
          {t.t('error.STUDENT_PAUSED')}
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
  const t = useTranslator();
  // The region is always there, so that screen readers hear the text when it appears.
  return (
    <div className="sq-reply-notice" aria-live="polite">
      {notice.current && (
        <p className="sq-banner is-reply">
          <span>{t.t('reply.notice')}</span>
          <button type="button" className="sq-toast-close" onClick={notice.dismiss} aria-label={t.t('notice.dismiss')}>
            ×
          </button>
        </p>
      )}
    </div>
  );
}

// The link finder loads with the class's first reply: most classes have none, and every phone downloads the page.
let replyText: Promise<typeof import('../lib/replyText')> | null = null;

/** The reply's text in parts, plain until the link finder has loaded. */
function useReplySegments(text: string): ReplySegment[] {
  const [found, setFound] = useState<{ text: string; segments: ReplySegment[] } | null>(null);
  useEffect(() => {
    let current = true;
    replyText ??= import('../lib/replyText');
    replyText.then(
      (m) => current && setFound({ text, segments: m.replySegments(text) }),
      () => (replyText = null), // the reply stays plain text; the next one tries again
    );
    return () => {
      current = false;
    };
  }, [text]);
  return found?.text === text ? found.segments : [{ text }];
}

/** The teacher's reply under a question; only http and https addresses are links. */
function TeacherReply({ text }: { text: string }) {
  const t = useTranslator();
  const segments = useReplySegments(text);
  return (
    <div className="sq-reply">
      <p className="sq-reply-label">{t.t('reply.label')}</p>
      <p className="sq-reply-text" dir="auto">
        {segments.map((s, i) =>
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
function Notice({ text, onDismiss }: { text: string | null; onDismiss: () => void }) {
  const t = useTranslator();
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
          <button type="button" className="sq-toast-close" onClick={onDismiss} aria-label={t.t('notice.dismiss')}>
            ×
          </button>
        </div>
      )}
    </div>
  );
}

function AskForm({ room }: { room: Classroom }) {
  const t = useTranslator();
  const [text, setText] = useState('');
  const [sending, setSending] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);
  const [waiting, setWaiting] = useState(false);
  const id = useId();
  const length = [...text.trim()].length;
  const problem = questionLengthProblem(text);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (sending) return;
    if (problem) {
      setResult({
        ok: false,
        text: t.t(problem === 'short' ? 'error.QUESTION_TOO_SHORT' : 'error.QUESTION_TOO_LONG'),
      });
      return;
    }
    setSending(true);
    setResult(null);
    const failure = await room.ask(text, () => setWaiting(true));
    setSending(false);
    setWaiting(false);
    if (failure) {
      setResult({ ok: false, text: failure });
    } else {
      setText('');
      setResult({ ok: true, text: t.t('ask.sent') });
    }
  };

  return (
    <section className="sq-card">
      <form onSubmit={submit} noValidate>
        <h2 className="sq-heading">
          <label htmlFor={id}>{t.t('ask.title')}</label>
        </h2>
        <textarea
          id={id}
          className="sq-textarea"
          dir="auto"
          value={text}
          // the text on its way is the text that will be stored
          readOnly={sending}
          rows={3}
          placeholder={t.t('ask.placeholder')}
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
            <span className="sq-visually-hidden"> {t.t('ask.limits', { min: QUESTION_MIN, max: QUESTION_MAX })}</span>
          </span>
          <button className="sq-button sq-primary" type="submit" disabled={sending || length === 0}>
            {t.t(sending ? 'ask.sending' : 'ask.send')}
          </button>
        </div>
        <p className="sq-anon">
          <LockIcon /> {t.t('anonymous')}
        </p>
        <div aria-live="polite">
          {waiting && (
            <p className="sq-error" role="status">
              {t.t('ask.waiting')}
            </p>
          )}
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
  const t = useTranslator();
  const open = useMemo(() => openQuestions(room.questions), [room.questions]);
  const answered = useMemo(() => answeredQuestions(room.questions), [room.questions]);
  const waiting = useMemo(() => waitingQuestions(room.questions), [room.questions]);
  return (
    <>
      {waiting.length > 0 && (
        <section aria-labelledby="sq-waiting-title">
          <h2 id="sq-waiting-title" className="sq-section-title">
            {t.t('list.waitingTitle')} <span className="sq-badge">{waiting.length}</span>
          </h2>
          <ol className="sq-questions">
            {waiting.map((q) => (
              <li key={q.id} className="sq-question is-pending" data-question-id={q.id}>
                <div className="sq-question-main">
                  <p className="sq-question-text" dir="auto">
                    {q.body}
                  </p>
                  <span className="sq-pending">{t.t('list.waiting')}</span>
                </div>
              </li>
            ))}
          </ol>
        </section>
      )}
      <section aria-labelledby="sq-open-title">
        <h2 id="sq-open-title" className="sq-section-title">
          {t.t('list.openTitle')} <span className="sq-badge">{open.length}</span>
        </h2>
        {open.length === 0 ? (
          <p className="sq-empty">{t.t(room.ended ? 'list.emptyEnded' : 'list.empty')}</p>
        ) : (
          <ol className="sq-questions" aria-label={t.t('list.openLabel')}>
            {open.map((q) => (
              <QuestionItem key={q.id} q={q} room={room} highlight={highlight === q.id} />
            ))}
          </ol>
        )}
      </section>
      {answered.length > 0 && (
        <section aria-labelledby="sq-answered-title">
          <h2 id="sq-answered-title" className="sq-section-title">
            {t.t('list.answeredTitle')} <span className="sq-badge">{answered.length}</span>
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
  const t = useTranslator();
  const voted = room.voted.has(q.id);
  const answered = q.status === 'answered';
  const counts: ReactionCounts = room.reactions[q.id] ?? {};
  const mine = room.mine[q.id] ?? [];
  const canVote = !voted && !room.ended;
  const votes = q.votes_count;
  const votesText = t.t('question.votes', { count: votes });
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
            <CheckIcon size={14} /> {t.t('question.answered')}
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
          aria-label={t.t(voted ? 'question.voted' : 'question.vote', { votes: votesText })}
        >
          <VoteIcon size={14} />
          <span className="sq-vote-count">{votes}</span>
        </button>
      )}
      <div className="sq-reactions" role="group" aria-label={t.t('question.reactions')}>
        {REACTIONS.map((r) => {
          const count = counts[r.key] ?? 0;
          const on = mine.includes(r.key);
          const label = t.t(`reaction.${r.key}`);
          return (
            <button
              key={r.key}
              type="button"
              className={`sq-reaction${on ? ' is-on' : ''}`}
              aria-pressed={on}
              aria-label={`${label}, ${count}`}
              title={label}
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

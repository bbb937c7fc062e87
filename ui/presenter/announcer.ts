// Polite announcements for screen readers: new questions and poll results are
// spoken at most once per interval, the latest news of each kind winning.
import type { Poll } from '@quillora/model/types';
import { pollRows, pollTotal } from '@quillora/model/percent';
import { activeTranslator } from '@quillora/model/i18n/active';
import type { Translator } from '@quillora/model/i18n/translator';

export const ANNOUNCE_INTERVAL_MS = 5000;

export type AnnounceKind = 'questions' | 'poll';
const ORDER: AnnounceKind[] = ['questions', 'poll'];

/** Keeps the newest text per kind and hands the texts to `speak` no more than once per interval. */
export function createAnnouncer(speak: (text: string) => void, intervalMs = ANNOUNCE_INTERVAL_MS) {
  const pending = new Map<AnnounceKind, string>();
  let lastSpoken = -Infinity;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const flush = () => {
    timer = undefined;
    if (pending.size === 0) return;
    const text = ORDER.filter((k) => pending.has(k))
      .map((k) => pending.get(k))
      .join(' ');
    pending.clear();
    lastSpoken = Date.now();
    speak(text);
  };

  return {
    say(kind: AnnounceKind, text: string) {
      pending.set(kind, text);
      if (timer !== undefined) return;
      const wait = lastSpoken + intervalMs - Date.now();
      if (wait <= 0) flush();
      else timer = setTimeout(flush, wait);
    },
    stop() {
      clearTimeout(timer);
      timer = undefined;
      pending.clear();
    },
  };
}

/** What is said about questions that just arrived, newest last. */
export function newQuestionsText(texts: readonly string[], t: Translator = activeTranslator()): string {
  if (texts.length === 0) return '';
  const text = texts[texts.length - 1];
  return texts.length === 1
    ? t.t('overlay.newQuestion', { text })
    : t.t('overlay.newQuestions', { count: texts.length, text });
}

/** What is said about a poll's state and results. */
export function pollText(poll: Poll, t: Translator = activeTranslator()): string {
  const head = t.t(poll.status === 'open' ? 'overlay.livePoll' : 'overlay.pollClosed');
  const rows = pollRows(poll)
    .map((row) => `${row.option} ${row.percent}%`)
    .join(', ');
  // A question usually ends with its own mark; a full stop is added only when it does not.
  const question = /[.?!…:]$/.test(poll.question.trim()) ? poll.question.trim() : `${poll.question.trim()}.`;
  return t.t('overlay.pollSpoken', {
    head,
    question,
    votes: t.t('overlay.pollVotes', { count: pollTotal(poll) }),
    rows,
  });
}

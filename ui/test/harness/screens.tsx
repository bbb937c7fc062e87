// Development page: every teacher screen with a stand-in controller, chosen by
// the address (?screen=…&theme=light), for looking at layouts without a backend.
import '../../styles/shared.css';
import '../../styles/screens.css';
import '../../styles/presenter.css';
import '../../styles/browser.css';
import { createRoot } from 'react-dom/client';
import { startLanguage } from '../../entry/language';
import { useMemo, useState } from 'react';
import type {
  ClassSession,
  LabController,
  ModerationState,
  PastClass,
  Poll,
  Question,
  Snapshot,
  Theme,
} from '@quillora/model/types';
import { ControlView } from '../../control/ControlView';
import { WebShellView } from '../../web/WebShellView';
import { ClassInProgressScreen } from '../../control/ClassInProgressScreen';
import { moderation as recordModeration, snapshot as recordSnapshot } from '../../control/testing/records';

const params = new URLSearchParams(location.search);
const screenName = params.get('screen') ?? 'start';
const startTheme: Theme = params.get('theme') === 'light' ? 'light' : 'dark';

const now = Date.now();
const iso = (minutesAgo: number) => new Date(now - minutesAgo * 60_000).toISOString();
const session: ClassSession = {
  id: 'harness-session',
  code: 'K7PQ2M',
  title: null,
  status: 'active',
  created_at: iso(50),
  closed_at: null,
  expires_at: iso(-600),
};
const question = (id: string, status: Question['status'], votes: number, body: string): Question => ({
  id,
  session_id: session.id,
  body,
  status,
  votes_count: votes,
  created_at: iso(30),
  answered_at: status === 'answered' ? iso(10) : null,
});
const questions = [
  question('q1', 'active', 4, 'Why does the loop stop early?'),
  question('q2', 'active', 1, 'Can you repeat the last step?'),
  question('q3', 'answered', 2, 'What is a closure?'),
  question('q4', 'hidden', 0, 'lol'),
];
const livePoll: Poll = {
  id: 'p1',
  status: 'open',
  question: 'Is this clear so far?',
  options: ['Yes', 'Mostly', 'No'],
  counts: [7, 4, 1],
  total: 12,
};
const past: PastClass[] = [
  {
    session: { ...session, id: 'a', status: 'closed', closed_at: iso(5), delete_after: iso(5 - 30 * 24 * 60) },
    questions: 12,
    answered: 9,
    votes: 31,
  },
  {
    session: {
      ...session,
      id: 'b',
      code: 'ZX81QA',
      status: 'closed',
      created_at: iso(60 * 26),
      closed_at: iso(60 * 25),
      delete_after: iso(60 * 25 - 30 * 24 * 60),
    },
    questions: 1,
    answered: 0,
    votes: 1,
  },
  {
    session: { ...session, id: 'c', code: 'M3N4P5', status: 'closed', created_at: iso(60 * 72), closed_at: null },
    questions: 0,
    answered: 0,
    votes: 0,
  },
];

function scenario(): { snapshot: Partial<Snapshot>; ended?: ClassSession; authFailed?: boolean } {
  switch (screenName) {
    case 'progress':
    case 'progress-review':
    case 'web-review':
    case 'quit':
    case 'web-live':
    case 'web-poll':
      return { snapshot: { session, questions } };
    case 'progress-replies':
    case 'web-replies':
      return {
        snapshot: {
          session,
          questions: questions.map((q, i) =>
            i === 0 ? { ...q, reply: 'We will cover this on Friday. Notes: https://example.org/optics' } : q,
          ),
        },
      };
    case 'progress-remote':
      return {
        snapshot: {
          session,
          questions,
          remote: {
            url: 'http://127.0.0.1:54321/r/0123456789abcdef0123456789abcdef',
            creating: false,
            error: null,
            last: null,
          },
          poll: { poll: livePoll, busy: false, error: null },
          error: 'Your session has expired. Please reload the page.',
        },
      };
    case 'progress-errors':
      return {
        snapshot: {
          session,
          questions,
          remote: { url: null, creating: false, error: 'Something went wrong. Please try again.', last: null },
          poll: { poll: { ...livePoll, status: 'closed' }, busy: false, error: 'Two answers are the same.' },
        },
      };
    case 'ended':
    case 'ended-delete':
    case 'web-ended':
      return { snapshot: {}, ended: { ...session, status: 'closed', closed_at: iso(0) } };
    default:
      return { snapshot: {}, authFailed: screenName.includes('auth') };
  }
}

function HarnessLab({ web }: { web: boolean }) {
  const initial = scenario();
  const [snapshot, setSnapshot] = useState<Snapshot>(() => recordSnapshot({ theme: startTheme, ...initial.snapshot }));
  const [ended, setEnded] = useState<ClassSession | null>(initial.ended ?? null);
  const patch = (over: Partial<Snapshot>) => setSnapshot((current) => ({ ...current, ...over }));
  // "…-review" screens show questions waiting for the teacher, a paused student and words of their own
  const [moderation, setModeration] = useState<ModerationState>(() =>
    recordModeration(
      screenName.includes('review')
        ? {
            review: true,
            words: ['homework', 'spoiler'],
            pending: [
              question('p1', 'pending', 0, 'Can we have the test next week instead?'),
              question('p2', 'pending', 0, 'Is the lab report due on Friday?'),
            ],
            paused: [
              {
                id: 'pause-1',
                session_id: session.id,
                paused_at: iso(5),
                question: { id: 'q9', body: 'lol this class' },
                questions: 2,
              },
            ],
          }
        : {},
    ),
  );
  const moderate = (over: Partial<ModerationState>) => setModeration((current) => ({ ...current, ...over }));

  const lab = useMemo<LabController>(
    () => ({
      authFailed: initial.authFailed ?? false,
      loading: false,
      ready: true,
      reconnecting: false,
      snapshot: { ...snapshot, pendingCount: moderation.pending.length },
      moderation,
      setReview: async (review) => moderate({ review }),
      setWordFilter: async (wordFilter) => moderate({ wordFilter }),
      addFilterWord: async (word) => {
        moderate({ words: [...moderation.words, word.trim()] });
        return null;
      },
      removeFilterWord: async (word) => moderate({ words: moderation.words.filter((w) => w !== word) }),
      resumeStudent: async (id) => moderate({ paused: moderation.paused.filter((p) => p.id !== id) }),
      ended,
      dispatch: (command) => {
        if (command.type === 'show' || command.type === 'set-status')
          moderate({ pending: moderation.pending.filter((q) => q.id !== command.id) });
        if (command.type === 'create-remote')
          patch({
            remote: { url: `http://127.0.0.1:54321/r/${'ab'.repeat(16)}`, creating: false, error: null, last: null },
          });
      },
      startClass: async () => {
        patch({ session, questions });
      },
      endSession: async () => {
        setEnded({ ...session, status: 'closed', closed_at: new Date().toISOString() });
        patch({ session: null, questions: [] });
        return true;
      },
      setTheme: (theme) => patch({ theme }),
      showOverlay: () => {},
      dismissEnded: () => setEnded(null),
      dismissError: () => patch({ error: null }),
      loadPastClasses: async () => (screenName.includes('empty') ? [] : past),
      loadQuestions: async () => questions,
      deleteClass: async () => {},
      loadRetention: async () => 30,
      saveRetention: async (days: number) => days,
      createPoll: async (q, options) => {
        patch({
          poll: {
            poll: { id: 'p2', status: 'open', question: q, options, counts: options.map(() => 0), total: 0 },
            busy: false,
            error: null,
          },
        });
        return true;
      },
      closePoll: async () => patch({ poll: { poll: { ...livePoll, status: 'closed' }, busy: false, error: null } }),
      revealPoll: async () => {},
      setCloudAnswer: async () => {},
      loadPollAnswers: async () => [],
      setReply: async (id, reply) => {
        patch({ questions: snapshot.questions.map((q) => (q.id === id ? { ...q, reply } : q)) });
        return null;
      },
      deleteReply: async (id) => {
        patch({ questions: snapshot.questions.map((q) => (q.id === id ? { ...q, reply: null } : q)) });
        return null;
      },
      loadClassExport: async () => ({ session, questions: snapshot.questions, polls: [{ ...livePoll }] }),
    }),
    [snapshot, ended, initial.authFailed, moderation],
  );
  if (screenName === 'quit') {
    return (
      <ClassInProgressScreen
        lab={lab}
        session={session}
        tip="Tip"
        closing
        onShow={() => {}}
        onStay={() => {}}
        onQuit={() => {}}
        onEndAndQuit={() => {}}
      />
    );
  }
  return web ? (
    <WebShellView lab={lab} />
  ) : (
    <ControlView lab={lab} tip="Tip: Ctrl+Alt+A shows or hides the panel during class." />
  );
}

// The screens read their texts from the language store, as the real entry sets it up.
void startLanguage().then(() =>
  createRoot(document.getElementById('root')!).render(<HarnessLab web={screenName.startsWith('web')} />),
);

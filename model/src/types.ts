// The class's vocabulary: the records both web apps read from the backend, and
// what the teacher's controller, overlay and screens pass around. Key names are
// fixed: the overlay receives them as the JSON payload of `lab:state`.

export type Theme = 'dark' | 'light';
/**
 * The class's live link. 'limited': the hosted platform refused the join or dropped the
 * class for its plan's quotas (see quota.ts); the link comes back by itself like 'offline'.
 */
export type RealtimeStatus = 'connecting' | 'live' | 'offline' | 'limited';
export type QuestionStatus = 'pending' | 'active' | 'answered' | 'hidden';

export interface ClassSession {
  id: string;
  code: string;
  title: string | null;
  status: 'active' | 'closed';
  created_at: string;
  closed_at: string | null;
  expires_at: string;
  /** How long the class is kept once closed: its teacher's choice. */
  retention_days?: number;
  /** When a closed class will be deleted; null while it runs. */
  delete_after?: string | null;
}

export interface Question {
  id: string;
  session_id: string;
  body: string;
  status: QuestionStatus;
  votes_count: number;
  created_at: string;
  answered_at: string | null;
  /** The teacher's written reply; absent in broadcasts of a hidden question. */
  reply?: string | null;
  replied_at?: string | null;
  reply_edited_at?: string | null;
}

export type PollKind = 'single' | 'multiple' | 'rating' | 'text';

/** One distinct open-text answer as the class sees it (held and removed ones are left out). */
export interface PollTextAnswer {
  text: string;
  count: number;
  lang?: string | null;
}

export interface Poll {
  id: string;
  status: 'open' | 'closed';
  question: string;
  options: string[];
  /** Per option; per scale value for a rating; empty for open text and for a quiz not yet revealed. */
  counts: number[];
  /** How many students answered. */
  total: number;
  /** Missing on polls from before kinds: single choice. */
  kind?: PollKind;
  quiz?: boolean;
  revealed?: boolean;
  /** A quiz's correct option indexes: the teacher always, the class once revealed. */
  correct?: number[] | null;
  rating_max?: 5 | 10;
  low_label?: string;
  high_label?: string;
  mean?: number;
  answers?: PollTextAnswer[];
  /** ISO time at which answering ends, when the teacher set a time limit. */
  closes_at?: string;
  /** The answer this student chose; only a student's own replies carry it. */
  my_option?: number | null;
  my_options?: number[] | null;
  my_rating?: number | null;
  my_text?: string | null;
  /** The report's count of students whose quiz answer was right. */
  right?: number;
  /** Whether this student's quiz answer was right, once revealed. */
  my_correct?: boolean | null;
}

/** What the teacher fills in to open a poll. */
export interface PollDraft {
  kind: PollKind;
  question: string;
  options: string[];
  quiz?: boolean;
  correct?: number[];
  ratingMax?: 5 | 10;
  lowLabel?: string;
  highLabel?: string;
  /** Seconds; none for no limit. */
  timeLimit?: number | null;
}

export type ReactionKey = 'like' | 'love' | 'laugh' | 'wow' | 'think';
export type ReactionCounts = Partial<Record<ReactionKey | string, number>>;

export type RemoteCommand = 'up' | 'down' | 'open' | 'close' | 'answer' | 'hide';

export interface RemoteState {
  url: string | null;
  creating: boolean;
  error: string | null;
  last: { seq: number; command: RemoteCommand } | null;
  /** The latest accepted commands, oldest first, so a reader that skipped a Snapshot catches up. */
  recent?: Array<{ seq: number; command: RemoteCommand }>;
}

export interface PollState {
  poll: Poll | null;
  busy: boolean;
  error: string | null;
}

/** A student the teacher paused; named by the question the pause came from (their account is never read). */
export interface PausedStudent {
  id: string;
  session_id: string;
  paused_at: string;
  question: { id: string; body: string } | null;
  questions: number;
}

/** The teacher's moderation choices and what waits for them, as the control screens read it. */
export interface ModerationState {
  /** The review switch: of the running class, else the one the next class starts with. */
  review: boolean;
  /** The running class's word filter (on in every new class). */
  wordFilter: boolean;
  /** The teacher's own filter words, oldest first. */
  words: string[];
  /** Questions waiting for review, oldest first. Never part of the Snapshot the overlay receives. */
  pending: Question[];
  paused: PausedStudent[];
  busy: boolean;
  error: string | null;
}

export interface Snapshot {
  session: ClassSession | null;
  /** Every question but the pending ones: the overlay is what the projector shows. */
  questions: Question[];
  /** How many questions wait for review. */
  pendingCount: number;
  realtimeStatus: RealtimeStatus;
  error: string | null;
  theme: Theme;
  overlayVisible: boolean;
  studentWebUrl: string;
  remote: RemoteState;
  poll: PollState;
  reactions: Record<string, ReactionCounts>;
}

export type LabCommand =
  | { type: 'overlay-ready' }
  | { type: 'create-remote' }
  | { type: 'set-status'; id: string; status: QuestionStatus }
  /** "Show" of a pending question, "Show again" (and Undo) of a hidden one: the status it had. */
  | { type: 'show'; id: string }
  | { type: 'pause-student'; id: string }
  /** The question the phone remote has selected, for the teacher's phone to show. */
  | { type: 'remote-selection'; id: string | null }
  | { type: 'end-session' }
  | { type: 'end-and-quit' }
  | { type: 'dismiss-error' }
  | { type: 'create-poll'; question: string; options: string[] }
  | { type: 'close-poll' };

export interface PastClass {
  session: ClassSession;
  questions: number;
  answered: number;
  votes: number;
}

export interface PresenterQuestion {
  id: string;
  text: string;
  createdAt: number;
  votes: number;
  status: 'open' | 'answered' | 'hidden';
  answeredAt?: number;
  reply?: string | null;
}

/** What the screens receive as `lab`: the controller's state and operations. */
export interface LabController {
  authFailed: boolean;
  loading: boolean;
  /** Signed in and the running class is known: a class may be started. */
  ready: boolean;
  /** Some step waits to try the server again, or the class's live link is down. */
  reconnecting: boolean;
  snapshot: Snapshot;
  moderation: ModerationState;
  ended: ClassSession | null;
  dispatch(command: LabCommand): void;
  /** The review switch: the running class's, else the next class's. */
  setReview(on: boolean): Promise<void>;
  setWordFilter(on: boolean): Promise<void>;
  /** Resolves with the text to show when the word was refused, else null. */
  addFilterWord(word: string): Promise<string | null>;
  removeFilterWord(word: string): Promise<void>;
  resumeStudent(pauseId: string): Promise<void>;
  startClass(): Promise<string | void>;
  endSession(): Promise<boolean>;
  setTheme(theme: Theme): void;
  showOverlay(): void;
  dismissEnded(): void;
  dismissError(): void;
  loadPastClasses(): Promise<PastClass[]>;
  loadQuestions(sessionId: string): Promise<Question[]>;
  /** Deletes a class and everything of it now; `end` ends a running one in the same step. */
  deleteClass(sessionId: string, end?: boolean): Promise<void>;
  /** The teacher's retention in days (see `RETENTION_CHOICES`). */
  loadRetention(): Promise<number>;
  saveRetention(days: number): Promise<number>;
  /** `extra` carries what a poll other than plain single choice needs. */
  createPoll(
    question: string,
    options: string[],
    extra?: Partial<Omit<PollDraft, 'question' | 'options'>>,
  ): Promise<boolean>;
  closePoll(): Promise<void>;
  /** Shows a quiz's results with its correct answers. */
  revealPoll(): Promise<void>;
  /** Takes a word or answer out of the open-text cloud (false), or lets a held answer in (true). */
  setCloudAnswer(text: string, shown: boolean): Promise<void>;
  /** Every distinct answer of the open-text poll, held ones included. */
  loadPollAnswers(): Promise<PollAnswerEntry[]>;
  /** Every poll of a class in full, for its report. */
  loadClassPolls?(sessionId: string): Promise<Poll[]>;
  /** Writes or rewrites a question's reply; resolves with the text to show when refused, else null. */
  setReply(id: string, text: string, markAnswered?: boolean): Promise<string | null>;
  deleteReply(id: string): Promise<string | null>;
  /** A class as its spreadsheet holds it; rejects with the text to show. */
  loadClassExport(sessionId: string): Promise<import('./csvExport').ClassExport>;
}

export interface PollAnswerEntry {
  text: string;
  count: number;
  held: boolean;
  shown: boolean;
}

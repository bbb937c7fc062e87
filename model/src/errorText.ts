// One rule turns every backend failure into the text the user reads, in the page's language.
import { activeTranslator } from './i18n/active';

export const ERROR_TEXTS: Readonly<Record<string, string>> = {
  NOT_AUTHENTICATED: 'Your session has expired. Please reload the page.',
  FORBIDDEN: "You don't have permission to do this.",
  RATE_LIMITED: "You're going too fast. Try again in a few seconds.",
  SESSION_NOT_FOUND: 'Class not found.',
  SESSION_CLOSED: 'This class has ended.',
  SESSION_BUSY: 'Lots of questions are coming in right now. Try again shortly.',
  SESSION_FULL: 'This class has reached the maximum number of questions.',
  NOT_A_PARTICIPANT: 'Please rejoin the class with the code.',
  QUESTION_TOO_SHORT: 'Your question is too short.',
  QUESTION_TOO_LONG: 'Your question is too long.',
  DUPLICATE_QUESTION: 'This question has already been asked.',
  QUESTION_NOT_FOUND: 'Question not found.',
  QUESTION_NOT_VOTABLE: 'This question can no longer be voted on.',
  TITLE_TOO_LONG: 'The title is too long.',
  CODE_GENERATION_FAILED: "Couldn't create the class. Please try again.",
  SITE_LOCKED: 'Quillora is not available right now.',
  POLL_NOT_FOUND: 'This poll is no longer available.',
  POLL_CLOSED: 'This poll is closed.',
  ALREADY_VOTED: 'You already voted in this poll.',
  INVALID_OPTION: 'Choose one of the answers.',
  POLL_QUESTION_EMPTY: 'Write the poll question first.',
  POLL_QUESTION_TOO_LONG: 'The poll question is too long.',
  POLL_OPTION_TOO_LONG: 'One of the answers is too long.',
  POLL_OPTIONS_COUNT: 'A poll needs 2 to 10 answers.',
  POLL_OPTIONS_DUPLICATE: 'Two answers are the same.',
  POLL_KIND_INVALID: 'Choose a kind of poll.',
  POLL_RATING_RANGE: 'Choose a rating from the scale.',
  POLL_LABEL_TOO_LONG: 'A scale label is too long.',
  POLL_QUIZ_KIND: 'Only choice polls can be quiz questions.',
  POLL_CORRECT_INVALID: 'Mark the correct answer.',
  POLL_TIME_LIMIT: 'Choose a time limit from 10 seconds to 1 hour.',
  POLL_NOT_QUIZ: 'This poll is not a quiz question.',
  POLL_CHOICE_DUPLICATE: 'Choose each answer only once.',
  POLL_ANSWER_EMPTY: 'Type an answer first.',
  POLL_ANSWER_TOO_LONG: 'Your answer is too long.',
  MESSAGE_EMPTY: 'Type a message first.',
  MESSAGE_TOO_LONG: 'Your message is too long.',
  MESSAGE_NOT_FOUND: 'Message not found.',
  INVALID_REACTION: 'Reaction not available.',
  NICKNAME_FAILED: "Couldn't join the chat. Please try again.",
  REMOTE_NOT_FOUND: 'This remote is not active. Scan the remote QR code again.',
  CLASS_RUNNING: 'This class is still running. End it first, or choose "End and delete".',
  INVALID_RETENTION: 'Choose 1, 7, 30, 90 or 365 days.',
  STUDENT_PAUSED: 'The teacher has paused your questions for this class.',
  INVALID_STATUS: "This question can't be set to that status.",
  REMOTE_CLAIMED: "This remote is already open on another phone. Create a new remote link on the teacher's computer.",
  FILTER_WORD_EMPTY: 'Type a word first.',
  FILTER_WORD_TOO_LONG: 'This word is too long.',
  FILTER_WORD_INVALID: "This word contains characters that can't be used.",
  FILTER_WORDS_FULL: 'Your word list is full. Remove a word first.',
  PAUSE_NOT_FOUND: 'This student is no longer paused.',
  STUDENT_NOT_FOUND: 'This student is no longer in the class.',
  REPLY_EMPTY: 'Write the reply first.',
  REPLY_TOO_LONG: 'The reply is too long (at most 1,000 characters).',
  REPLY_INVALID: "The reply contains characters that can't be used.",
};

export const OFFLINE_TEXT = 'No connection. Check your network.';
export const GENERIC_ERROR_TEXT = 'Something went wrong. Please try again.';

function messageOf(error: unknown): string | null {
  if (typeof error === 'string') return error;
  if (typeof error === 'object' && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === 'string') return message;
  }
  return null;
}

export function errorText(error: unknown): string {
  const t = activeTranslator();
  const message = messageOf(error);
  if (message === null) return t.t('error.generic');
  if (Object.prototype.hasOwnProperty.call(ERROR_TEXTS, message)) return t.t(`error.${message}`);
  if (message.toLowerCase().includes('fetch')) return t.t('error.offline');
  return t.t('error.generic');
}

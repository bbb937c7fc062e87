// Turns the backend's error codes into the sentences students read.

const TEXTS: Readonly<Record<string, string>> = {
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
  SITE_LOCKED: 'Quillora is not available right now.',
  POLL_NOT_FOUND: 'This poll is no longer available.',
  POLL_CLOSED: 'This poll is closed.',
  ALREADY_VOTED: 'You already voted in this poll.',
  INVALID_OPTION: 'Choose one of the answers.',
  INVALID_REACTION: 'Reaction not available.',
  REMOTE_NOT_FOUND: 'This remote is not active. Scan the remote QR code again.',
};

/** Where the failure happened; a few codes mean something different per action. */
export type Action = 'join' | 'ask' | 'vote' | 'react' | 'poll' | 'remote' | 'load';

const BY_ACTION: Partial<Record<Action, Readonly<Record<string, string>>>> = {
  // When joining, a full class has too many participants, not too many questions.
  join: { SESSION_FULL: 'This class is full. Ask your teacher for help.' },
  vote: { ALREADY_VOTED: 'You already voted for this question.' },
  remote: { INVALID_OPTION: 'The class did not understand that button.' },
};

export const OFFLINE_TEXT = 'No connection. Check your network.';
export const GENERIC_TEXT = 'Something went wrong. Please try again.';

export function errorCode(error: unknown): string | null {
  if (typeof error === 'string') return error;
  if (typeof error === 'object' && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === 'string') return message;
  }
  return null;
}

const own = (table: Readonly<Record<string, string>> | undefined, key: string) =>
  table !== undefined && Object.prototype.hasOwnProperty.call(table, key);

export function errorMessage(error: unknown, action?: Action): string {
  const code = errorCode(error);
  if (code === null) return GENERIC_TEXT;
  const special = action ? BY_ACTION[action] : undefined;
  if (own(special, code)) return special![code];
  if (own(TEXTS, code)) return TEXTS[code];
  if (code.toLowerCase().includes('fetch')) return OFFLINE_TEXT;
  return GENERIC_TEXT;
}

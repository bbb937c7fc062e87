// Turns the backend's error codes into the sentences students read, in the desktop's wording.
import { ERROR_TEXTS, GENERIC_ERROR_TEXT, OFFLINE_TEXT } from '@quillora/model/errorText';

/** Where the failure happened; a few codes mean something different per action. */
export type Action = 'join' | 'ask' | 'vote' | 'react' | 'poll' | 'remote' | 'load';

const BY_ACTION: Partial<Record<Action, Readonly<Record<string, string>>>> = {
  // When joining, a full class has too many participants, not too many questions,
  // and going too fast means the whole network, not this phone.
  join: {
    SESSION_FULL: 'This class is full. Ask your teacher for help.',
    RATE_LIMITED: 'Lots of students are joining from this network right now. Try again in a minute.',
  },
  vote: { ALREADY_VOTED: 'You already voted for this question.' },
  remote: { INVALID_OPTION: 'The class did not understand that button.' },
};

/**
 * Answers only a phone meets: the server's limits on one network address, its own state, and
 * question text it will not show. Students behind one school router share an address.
 */
const STUDENT_TEXTS: Readonly<Record<string, string>> = {
  QUESTION_INVALID_CHARACTERS:
    'Your question contains hidden characters that change the direction of text. Please remove them.',
  TOO_MANY_REQUESTS: 'Lots of students are using this network right now. Try again in a moment.',
  'database unavailable': 'The class server is not available right now. Try again in a moment.',
  'statement timeout': 'The class server took too long to answer. Try again in a moment.',
};

/** Sign-in failures carry their reason as a code beside a free-text message. */
const BY_ERROR_CODE: Readonly<Record<string, string>> = {
  over_request_rate_limit:
    'Too many people joined from this network in the last hour. Ask your teacher to raise the sign-in limit.',
};

export { OFFLINE_TEXT };
export const GENERIC_TEXT = GENERIC_ERROR_TEXT;

/** A sign-in the platform refused for this network address; it comes back once the hour's budget refills. */
export function isSignInLimited(error: unknown): boolean {
  return secondaryCode(error) === 'over_request_rate_limit';
}

/** When to try a refused sign-in again: half a minute, then doubling up to five minutes. */
export function signInRetryDelay(attempt: number): number {
  return Math.min(30_000 * 2 ** Math.max(0, attempt), 300_000);
}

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

function secondaryCode(error: unknown): string | null {
  const code = typeof error === 'object' && error !== null ? (error as { code?: unknown }).code : undefined;
  return typeof code === 'string' ? code : null;
}

export function errorMessage(error: unknown, action?: Action): string {
  const byCode = secondaryCode(error);
  if (byCode !== null && own(BY_ERROR_CODE, byCode)) return BY_ERROR_CODE[byCode];
  const code = errorCode(error);
  if (code === null) return GENERIC_TEXT;
  const special = action ? BY_ACTION[action] : undefined;
  if (own(special, code)) return special![code];
  if (own(STUDENT_TEXTS, code)) return STUDENT_TEXTS[code];
  if (own(ERROR_TEXTS, code)) return ERROR_TEXTS[code];
  if (code.toLowerCase().includes('fetch')) return OFFLINE_TEXT;
  return GENERIC_TEXT;
}

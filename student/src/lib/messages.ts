// Turns the backend's error codes into the sentences students read, in the desktop's wording
// and the page's language.
import { ERROR_TEXTS } from '@quillora/model/errorText';
import { activeTranslator } from '@quillora/model/i18n/active';

/** Where the failure happened; a few codes mean something different per action. */
export type Action = 'join' | 'ask' | 'vote' | 'react' | 'poll' | 'remote' | 'load';

// When joining, a full class has too many participants, not too many questions, and going too
// fast means the whole network, not this phone. Keys: error.<action>.<code> in the catalogue.
const BY_ACTION: Partial<Record<Action, readonly string[]>> = {
  join: ['SESSION_FULL', 'RATE_LIMITED'],
  vote: ['ALREADY_VOTED'],
  remote: ['INVALID_OPTION'],
};

/**
 * Answers only a phone meets: the server's limits on one network address, its own state, and
 * question text it will not show. Students behind one school router share an address.
 */
const STUDENT_CODES: ReadonlySet<string> = new Set([
  'QUESTION_INVALID_CHARACTERS',
  'TOO_MANY_REQUESTS',
  'database unavailable',
  'statement timeout',
]);

/** Sign-in failures carry their reason as a code beside a free-text message. */
const BY_ERROR_CODE: ReadonlySet<string> = new Set(['over_request_rate_limit']);

/** The English texts, for tests and for code that runs before a language is chosen. */
export { GENERIC_ERROR_TEXT as GENERIC_TEXT, OFFLINE_TEXT } from '@quillora/model/errorText';

export const offlineText = () => activeTranslator().t('error.offline');
export const genericText = () => activeTranslator().t('error.generic');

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

function secondaryCode(error: unknown): string | null {
  const code = typeof error === 'object' && error !== null ? (error as { code?: unknown }).code : undefined;
  return typeof code === 'string' ? code : null;
}

export function errorMessage(error: unknown, action?: Action): string {
  const t = activeTranslator();
  const byCode = secondaryCode(error);
  if (byCode !== null && BY_ERROR_CODE.has(byCode)) return t.t(`error.${byCode}`);
  const code = errorCode(error);
  if (code === null) return genericText();
  if (action && BY_ACTION[action]?.includes(code)) return t.t(`error.${action}.${code}`);
  if (STUDENT_CODES.has(code)) return t.t(`error.${code}`);
  if (Object.prototype.hasOwnProperty.call(ERROR_TEXTS, code)) return t.t(`error.${code}`);
  if (code.toLowerCase().includes('fetch')) return offlineText();
  return genericText();
}

// Turns the backend's error codes into the sentences students read, in the desktop's wording.
import { ERROR_TEXTS, GENERIC_ERROR_TEXT, OFFLINE_TEXT } from '../../../ui/kit/errorText';


/** Where the failure happened; a few codes mean something different per action. */
export type Action = 'join' | 'ask' | 'vote' | 'react' | 'poll' | 'remote' | 'load';

const BY_ACTION: Partial<Record<Action, Readonly<Record<string, string>>>> = {
  // When joining, a full class has too many participants, not too many questions.
  join: { SESSION_FULL: 'This class is full. Ask your teacher for help.' },
  vote: { ALREADY_VOTED: 'You already voted for this question.' },
  remote: { INVALID_OPTION: 'The class did not understand that button.' },
};

export { OFFLINE_TEXT };
export const GENERIC_TEXT = GENERIC_ERROR_TEXT;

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
  if (own(ERROR_TEXTS, code)) return ERROR_TEXTS[code];
  if (code.toLowerCase().includes('fetch')) return OFFLINE_TEXT;
  return GENERIC_TEXT;
}

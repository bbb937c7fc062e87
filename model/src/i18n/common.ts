// The English texts both apps share, read from the tables they have always lived in.
import { ERROR_TEXTS, GENERIC_ERROR_TEXT, OFFLINE_TEXT } from '../errorText';
import { REACTIONS } from '../reactions';
import type { Messages } from './translator';

export function commonEnglish(): Messages {
  return {
    ...Object.fromEntries(Object.entries(ERROR_TEXTS).map(([code, text]) => [`error.${code}`, text])),
    'error.offline': OFFLINE_TEXT,
    'error.generic': GENERIC_ERROR_TEXT,
    ...Object.fromEntries(REACTIONS.map((r) => [`reaction.${r.key}`, r.label])),
  };
}

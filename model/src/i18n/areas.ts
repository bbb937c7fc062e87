// Which catalogue file each shared or student text lives in. A phone's first load carries only what
// a student's first screens can show; the rest is fetched by the page that needs it. The catalogue
// check holds every file to this, and model/scripts/placeCatalogueKeys.mjs moves keys to match.

/**
 * Error codes a student's own actions never get: only the teacher's procedures and the phone
 * remote's (the teacher's phone) raise them, or none does. The teacher's screens load them with
 * the rest; on a phone only the remote page asks for them.
 */
export const TEACHER_ERROR_CODES: ReadonlySet<string> = new Set([
  'TITLE_TOO_LONG',
  'CODE_GENERATION_FAILED',
  'SITE_LOCKED',
  'POLL_QUESTION_EMPTY',
  'POLL_QUESTION_TOO_LONG',
  'POLL_OPTION_TOO_LONG',
  'POLL_OPTIONS_COUNT',
  'POLL_OPTIONS_DUPLICATE',
  'POLL_KIND_INVALID',
  'POLL_LABEL_TOO_LONG',
  'POLL_QUIZ_KIND',
  'POLL_CORRECT_INVALID',
  'POLL_TIME_LIMIT',
  'POLL_NOT_QUIZ',
  'MESSAGE_EMPTY',
  'MESSAGE_TOO_LONG',
  'MESSAGE_NOT_FOUND',
  'NICKNAME_FAILED',
  'REMOTE_NOT_FOUND',
  'REMOTE_CLAIMED',
  'CLASS_RUNNING',
  'INVALID_RETENTION',
  'FILTER_WORD_EMPTY',
  'FILTER_WORD_TOO_LONG',
  'FILTER_WORD_INVALID',
  'FILTER_WORDS_FULL',
  'PAUSE_NOT_FOUND',
  'STUDENT_NOT_FOUND',
  'REPLY_EMPTY',
  'REPLY_TOO_LONG',
  'REPLY_INVALID',
]);

/** Files of the texts both apps share. */
export const SHARED_AREAS = ['common', 'teacher-errors'] as const;
export type SharedArea = (typeof SHARED_AREAS)[number];

/** Files of the student app's own texts: the first screens', then one per lazily loaded page. */
export const STUDENT_AREAS = ['student', 'student-about', 'student-remote'] as const;
export type StudentArea = (typeof STUDENT_AREAS)[number];

export function sharedAreaOf(key: string): SharedArea {
  const code = /^error\.(.+)$/.exec(key)?.[1];
  return code !== undefined && TEACHER_ERROR_CODES.has(code) ? 'teacher-errors' : 'common';
}

export function studentAreaOf(key: string): StudentArea {
  // The link to the About page is on the join and class pages; the page itself is opened rarely.
  if (key.startsWith('about.') && key !== 'about.link') return 'student-about';
  if (/^(remote|review|error\.remote)\./.test(key)) return 'student-remote';
  return 'student';
}

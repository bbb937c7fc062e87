// The student app's catalogues: English inside the bundle, every other language fetched when
// chosen, and the texts of rarely opened pages only when such a page asks for them.
import english from './catalogues/student/en.json';
import aboutEnglish from './catalogues/student-about/en.json';
import remoteEnglish from './catalogues/student-remote/en.json';
import { areaLoader } from './catalogueArea';
import { commonEnglish } from './common';
import type { Locale } from './locales';
import type { Messages } from './translator';

const files = {
  ...import.meta.glob<Messages>('./catalogues/{common,teacher-errors}/*.json', { import: 'default' }),
  ...import.meta.glob<Messages>(['./catalogues/student*/*.json', '!./catalogues/student*/en.json'], {
    import: 'default',
  }),
};

const loadFirst = areaLoader(files, ['common', 'student']);

/** What each lazily loaded page adds to its language. */
const AREAS = {
  about: areaLoader(files, ['student-about']),
  // The remote is the teacher's phone: it meets the teacher's error texts.
  remote: areaLoader(files, ['student-remote', 'teacher-errors']),
};

export type StudentPageArea = keyof typeof AREAS;

/** Every English text, so a text whose area has not arrived yet reads English, never its key. */
export function studentEnglish(): Messages {
  return { ...commonEnglish(), ...english, ...aboutEnglish, ...remoteEnglish } as Messages;
}

export function loadStudentCatalogue(locale: Locale, area?: string): Promise<Messages> {
  if (area === undefined) return loadFirst(locale);
  const load = Object.prototype.hasOwnProperty.call(AREAS, area) ? AREAS[area as StudentPageArea] : null;
  return load ? load(locale) : Promise.reject(new Error(`no student area ${area}`));
}

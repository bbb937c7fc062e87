// The teacher's screens' catalogues: English inside the bundle, every other language fetched when chosen.
import english from './catalogues/teacher/en.json';
import { areaLoader } from './catalogueArea';
import { commonEnglish } from './common';
import type { Messages } from './translator';

const files = {
  ...import.meta.glob<Messages>('./catalogues/{common,teacher-errors}/*.json', { import: 'default' }),
  ...import.meta.glob<Messages>(['./catalogues/teacher/*.json', '!./catalogues/teacher/en.json'], {
    import: 'default',
  }),
};

/** The English texts of the teacher's screens, for code that names one outside a component. */
export const TEACHER_ENGLISH: Readonly<Record<string, string>> = english;

export function teacherEnglish(): Messages {
  return { ...commonEnglish(), ...TEACHER_ENGLISH };
}

// The teacher meets every error text, so all of them come at once.
export const loadTeacherCatalogue = areaLoader(files, ['common', 'teacher-errors', 'teacher']);

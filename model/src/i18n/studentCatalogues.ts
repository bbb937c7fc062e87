// The student app's catalogues: English inside the bundle, every other language fetched when chosen.
import english from './catalogues/student/en.json';
import { areaLoader } from './catalogueArea';
import { commonEnglish } from './common';
import type { Messages } from './translator';

const common = import.meta.glob<Messages>('./catalogues/common/*.json', { import: 'default' });
const student = import.meta.glob<Messages>(['./catalogues/student/*.json', '!./catalogues/student/en.json'], {
  import: 'default',
});

export function studentEnglish(): Messages {
  return { ...commonEnglish(), ...(english as Messages) };
}

export const loadStudentCatalogue = areaLoader(common, student, 'student');

// The student app's catalogues: English inside the bundle, every other language fetched when chosen.
import english from './catalogues/student/en.json';
import { commonEnglish } from './common';
import type { Locale } from './locales';
import type { Messages } from './translator';

const common = import.meta.glob<Messages>('./catalogues/common/*.json', { import: 'default' });
const student = import.meta.glob<Messages>(['./catalogues/student/*.json', '!./catalogues/student/en.json'], {
  import: 'default',
});

export function studentEnglish(): Messages {
  return { ...commonEnglish(), ...(english as Messages) };
}

export async function loadStudentCatalogue(locale: Locale): Promise<Messages> {
  const load = [common[`./catalogues/common/${locale}.json`], student[`./catalogues/student/${locale}.json`]];
  if (load.some((l) => !l)) throw new Error(`no catalogue for ${locale}`);
  const [shared, own] = await Promise.all(load.map((l) => l!()));
  return { ...shared, ...own };
}

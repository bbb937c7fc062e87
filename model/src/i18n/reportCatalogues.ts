// The texts of what a class leaves behind (the PDF report, the spreadsheet's column names):
// English inside the bundle, every other language fetched when a report is made.
import english from './catalogues/report/en.json';
import { areaLoader } from './catalogueArea';
import { commonEnglish } from './common';
import { PSEUDO_LOCALE, type AnyLocale } from './locales';
import { createTranslator, type Messages, type Translator } from './translator';
import { localFormat, type LocalFormat } from '../reportFormat';

const files = {
  ...import.meta.glob<Messages>('./catalogues/{common,teacher-errors}/*.json', { import: 'default' }),
  ...import.meta.glob<Messages>(['./catalogues/report/*.json', '!./catalogues/report/en.json'], {
    import: 'default',
  }),
};

export function reportEnglish(): Messages {
  return { ...commonEnglish(), ...(english as Messages) };
}

const loadReportCatalogue = areaLoader(files, ['common', 'teacher-errors', 'report']);

let englishTranslator: Translator | null = null;

/** The report's texts in English, as every report was written before it had languages. */
export function englishReportTranslator(): Translator {
  englishTranslator ??= createTranslator('en', reportEnglish(), reportEnglish());
  return englishTranslator;
}

/** The report's texts in `locale`; English for a language without a catalogue. */
export async function reportTranslator(locale: AnyLocale): Promise<Translator> {
  if (locale === 'en') return englishReportTranslator();
  const messages =
    locale === PSEUDO_LOCALE
      ? (await import('./pseudo')).pseudoMessages(reportEnglish())
      : await loadReportCatalogue(locale).catch(() => null);
  return messages ? createTranslator(locale, messages, reportEnglish()) : englishReportTranslator();
}

/** A report's words and its numbers and dates, in one language. */
export interface ReportLanguage {
  t: Translator;
  format: LocalFormat;
}

export function englishReport(): ReportLanguage {
  return { t: englishReportTranslator(), format: localFormat('en') };
}

export async function reportLanguage(locale: AnyLocale): Promise<ReportLanguage> {
  const t = await reportTranslator(locale);
  return { t, format: localFormat(t.locale) };
}

// Numbers, shares, dates and times in what a class leaves behind, in the teacher's language.
// English keeps the forms its reports have always had: British dates, the 24-hour clock,
// digits without grouping.
import { clockTime, dateParts } from './time';

export interface LocalFormat {
  readonly locale: string;
  /** A count: "1234". */
  count(n: number): string;
  /** A whole percentage: "40%". */
  percent(n: number): string;
  /** One decimal: "3.4". */
  decimal(n: number): string;
  /** "Monday, 3 March 2025" in the given or the computer's zone. */
  longDate(iso: string, timeZone?: string): string;
  /** "09:05" in the given or the computer's zone. */
  clock(iso: string, timeZone?: string): string;
}

export const ENGLISH_FORMAT: LocalFormat = {
  locale: 'en',
  count: (n) => String(n),
  percent: (n) => `${n}%`,
  decimal: (n) => n.toFixed(1),
  longDate(iso, timeZone) {
    const p = dateParts(iso, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }, timeZone);
    return `${p.weekday}, ${p.day} ${p.month} ${p.year}`;
  },
  clock: clockTime,
};

const dateFormats = new Map<string, Intl.DateTimeFormat>();

function dateFormat(locale: string, options: Intl.DateTimeFormatOptions, timeZone?: string) {
  const key = `${locale}|${timeZone ?? ''}|${JSON.stringify(options)}`;
  let found = dateFormats.get(key);
  if (!found) {
    found = new Intl.DateTimeFormat(locale, { ...options, timeZone });
    dateFormats.set(key, found);
  }
  return found;
}

export function localFormat(locale: string): LocalFormat {
  if (locale === 'en') return ENGLISH_FORMAT;
  const counts = new Intl.NumberFormat(locale, { useGrouping: false });
  const shares = new Intl.NumberFormat(locale, { style: 'percent', maximumFractionDigits: 0 });
  const decimals = new Intl.NumberFormat(locale, {
    minimumFractionDigits: 1,
    maximumFractionDigits: 1,
    useGrouping: false,
  });
  return {
    locale,
    count: (n) => counts.format(n),
    percent: (n) => shares.format(n / 100),
    decimal: (n) => decimals.format(n),
    longDate: (iso, timeZone) =>
      dateFormat(locale, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }, timeZone).format(
        new Date(iso),
      ),
    // the 24-hour clock in every language, as the report's narrow time column expects
    clock: (iso, timeZone) =>
      dateFormat(locale, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }, timeZone).format(new Date(iso)),
  };
}

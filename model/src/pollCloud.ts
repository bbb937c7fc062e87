// eslint-disable-next-line @typescript-eslint/triple-slash-reference -- the package ships no types; this names its lists
/// <reference path="./stopword.d.ts" />
// The words of an open-text poll's cloud. Kept apart from the other poll
// rules so that only the screens that draw a cloud carry the stop word lists.
import * as stopword from 'stopword';
import type { PollTextAnswer } from './types';

// The stop word lists are keyed by three-letter codes; phones report two.
const LIST_OF: Record<string, string> = {
  af: 'afr',
  ar: 'ara',
  bn: 'ben',
  br: 'bre',
  bg: 'bul',
  ca: 'cat',
  cs: 'ces',
  da: 'dan',
  de: 'deu',
  el: 'ell',
  en: 'eng',
  eo: 'epo',
  et: 'est',
  eu: 'eus',
  fa: 'fas',
  fi: 'fin',
  fr: 'fra',
  ga: 'gle',
  gl: 'glg',
  gu: 'guj',
  ha: 'hau',
  he: 'heb',
  hi: 'hin',
  hr: 'hrv',
  hu: 'hun',
  hy: 'hye',
  id: 'ind',
  it: 'ita',
  ja: 'jpn',
  ko: 'kor',
  ku: 'kur',
  la: 'lat',
  lv: 'lav',
  lt: 'lit',
  mr: 'mar',
  ms: 'msa',
  my: 'mya',
  nl: 'nld',
  nb: 'nob',
  no: 'nob',
  pl: 'pol',
  pt: 'por',
  ro: 'ron',
  ru: 'rus',
  sk: 'slk',
  sl: 'slv',
  so: 'som',
  st: 'sot',
  es: 'spa',
  sw: 'swa',
  sv: 'swe',
  tl: 'tgl',
  th: 'tha',
  tr: 'tur',
  uk: 'ukr',
  ur: 'urd',
  vi: 'vie',
  yo: 'yor',
  zh: 'zho',
  zu: 'zul',
};
const lists = stopword as unknown as Record<string, unknown>;
const stopSets = new Map<string, Set<string>>();

/** The stop words of a language (two- or three-letter code), English when it has none. */
export function stopWords(lang: string | null | undefined): Set<string> {
  const code = (lang ?? '').toLowerCase().split('-')[0];
  const key = LIST_OF[code] ?? (Array.isArray(lists[code]) ? code : 'eng');
  let set = stopSets.get(key);
  if (!set) {
    set = new Set((lists[key] as string[]).map((w) => w.toLocaleLowerCase()));
    stopSets.set(key, set);
  }
  return set;
}

export interface CloudEntry {
  term: string;
  count: number;
  /** 1 (least given) to 5 (most given): the size step on screen. */
  weight: number;
}

/** Answers of this many words or fewer stay together as a phrase; longer ones count word by word. */
const PHRASE_WORDS = 3;

/**
 * The cloud of an open-text poll: each answer folded to lower case, its stop
 * words left out, kept as a phrase when short, else split into words; equal
 * terms add up. Ranked by count, then alphabetically.
 */
export function cloudEntries(answers: readonly PollTextAnswer[] | null | undefined): CloudEntry[] {
  const counts = new Map<string, number>();
  for (const answer of answers ?? []) {
    if (typeof answer?.text !== 'string' || !(answer.count > 0)) continue;
    const stops = stopWords(answer.lang);
    const words = answer.text
      .normalize('NFKC')
      .toLocaleLowerCase()
      .split(/[^\p{L}\p{N}\p{M}'’-]+/u)
      .map((w) => w.replace(/^['’-]+|['’-]+$/g, ''))
      .filter((w) => w !== '' && !stops.has(w));
    if (words.length === 0) continue;
    const terms = words.length <= PHRASE_WORDS ? [words.join(' ')] : words;
    for (const term of terms) counts.set(term, (counts.get(term) ?? 0) + answer.count);
  }
  const ranked = [...counts].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  const max = ranked[0]?.[1] ?? 0;
  const min = ranked.at(-1)?.[1] ?? 0;
  return ranked.map(([term, count]) => ({
    term,
    count,
    weight: max === min ? 3 : 1 + Math.round((4 * (count - min)) / (max - min)),
  }));
}

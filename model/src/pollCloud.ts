// eslint-disable-next-line @typescript-eslint/triple-slash-reference -- the package ships no types; this names its lists
/// <reference path="./stopword.d.ts" />
// The words of an open-text poll's cloud. Kept apart from the other poll
// rules so that only the screens that draw a cloud carry the stop word lists.
import * as stopword from 'stopword';
import rules from './cloud.json';
import type { PollTextAnswer } from './types';

// The cloud's rules as data, shared with the backend's e-mailed report: the
// stop word list of each two-letter code the phones report, the phrase length
// and how many ranked terms a report lists.
const LIST_OF: Readonly<Record<string, string>> = rules.listOf;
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
const PHRASE_WORDS = rules.phraseWords;
/** Entries of an open-text poll's ranked list in a report. */
export const REPORT_RANKED = rules.reportRanked;

/** Each distinct answer's terms, so that a live cloud folds an answer once, not on every update. */
const termsOf = new Map<string, readonly string[]>();
const TERMS_KEPT = 5000;

/** One answer's terms: folded to lower case, its stop words left out, a phrase when short, else its words. */
function answerTerms(text: string, lang: string | null | undefined): readonly string[] {
  const key = `${lang ?? ''}\u0000${text}`;
  let terms = termsOf.get(key);
  if (terms) return terms;
  const stops = stopWords(lang);
  const words = text
    .normalize('NFKC')
    .toLocaleLowerCase()
    .split(/[^\p{L}\p{N}\p{M}'’-]+/u)
    .map((w) => w.replace(/^['’-]+|['’-]+$/g, ''))
    .filter((w) => w !== '' && !stops.has(w));
  terms = words.length === 0 ? [] : words.length <= PHRASE_WORDS ? [words.join(' ')] : words;
  if (termsOf.size >= TERMS_KEPT) termsOf.clear();
  termsOf.set(key, terms);
  return terms;
}

/**
 * The cloud of an open-text poll: each answer's terms (see answerTerms); equal
 * terms add up. Ranked by count, then alphabetically.
 */
export function cloudEntries(answers: readonly PollTextAnswer[] | null | undefined): CloudEntry[] {
  const counts = new Map<string, number>();
  for (const answer of answers ?? []) {
    if (typeof answer?.text !== 'string' || !(answer.count > 0)) continue;
    for (const term of answerTerms(answer.text, answer.lang)) counts.set(term, (counts.get(term) ?? 0) + answer.count);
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

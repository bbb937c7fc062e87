// Which font each character of a report is written in, before any font is
// loaded: the standard Helvetica where it has the character, else the
// embedded font made for the character's script.
import type { FontKey } from './catalogue';

/**
 * Characters beyond Latin-1 that Helvetica draws in the PDF's encoding and
 * that the PDF writer measures correctly.
 */
const STANDARD_EXTRAS = new Set([
  0x2018, 0x2019, 0x201c, 0x201d, 0x2013, 0x2014, 0x2026, 0x2122, 0x2022, 0x201a, 0x201e, 0x2020, 0x2021, 0x2030,
  0x2039, 0x203a, 0x0192, 0x02c6, 0x02dc, 0x0178,
]);

/** True when the standard font writes the character (a line feed counts: it only breaks lines). */
export function isStandard(cp: number): boolean {
  return cp === 0x0a || (cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff) || STANDARD_EXTRAS.has(cp);
}

export function allStandard(text: string): boolean {
  for (const ch of text) if (!isStandard(ch.codePointAt(0)!)) return false;
  return true;
}

const RANGES: ReadonlyArray<readonly [number, number, FontKey]> = [
  [0x0590, 0x05ff, 'hebrew'],
  [0xfb1d, 0xfb4f, 'hebrew'],
  [0x0600, 0x06ff, 'arabic'],
  [0x0750, 0x077f, 'arabic'],
  [0x08a0, 0x08ff, 'arabic'],
  [0xfb50, 0xfdff, 'arabic'],
  [0xfe70, 0xfeff, 'arabic'],
  [0x0900, 0x097f, 'devanagari'],
  [0xa8e0, 0xa8ff, 'devanagari'],
  [0x0e00, 0x0e7f, 'thai'],
  [0x1100, 0x11ff, 'cjk'],
  [0x2e80, 0x2fff, 'cjk'],
  [0x3000, 0x33ff, 'cjk'],
  [0x3400, 0x4dbf, 'cjk'],
  [0x4e00, 0x9fff, 'cjk'],
  [0xa960, 0xa97f, 'cjk'],
  [0xac00, 0xd7ff, 'cjk'],
  [0xf900, 0xfaff, 'cjk'],
  [0xfe30, 0xfe4f, 'cjk'],
  [0xff00, 0xffef, 'cjk'],
  [0x20000, 0x3ffff, 'cjk'],
  [0x2190, 0x21ff, 'symbols'],
  [0x2300, 0x2bff, 'symbols'],
  [0x1f000, 0x1faff, 'symbols'],
];

/** The font made for the character's script; Noto Sans for the rest of Latin, Greek, Cyrillic and punctuation. */
export function scriptFont(cp: number): FontKey {
  for (const [from, to, key] of RANGES) if (cp >= from && cp <= to) return key;
  return 'latin';
}

/** Fonts tried, in order, when the script's own font lacks a character. */
export const FALLBACK_ORDER: readonly FontKey[] = ['latin', 'symbols', 'cjk'];

/**
 * Characters that are never drawn on their own: joiners, variation selectors,
 * direction marks and tags. They shape the text around them when the font
 * knows them and are dropped otherwise.
 */
export function isInvisible(cp: number): boolean {
  return (
    (cp >= 0x200b && cp <= 0x200f) ||
    (cp >= 0x202a && cp <= 0x202e) ||
    (cp >= 0x2060 && cp <= 0x206f) ||
    (cp >= 0xfe00 && cp <= 0xfe0f) ||
    cp === 0xfeff ||
    cp === 0x034f ||
    (cp >= 0x180b && cp <= 0x180f) ||
    (cp >= 0xe0000 && cp <= 0xe0fff)
  );
}

/** The fonts a set of texts needs at first sight (before checking what each font covers). */
export function fontsFor(texts: Iterable<string>): Set<FontKey> {
  const keys = new Set<FontKey>();
  for (const text of texts) {
    for (const ch of text) {
      const cp = ch.codePointAt(0)!;
      if (!isStandard(cp) && !isInvisible(cp)) keys.add(scriptFont(cp));
    }
  }
  return keys;
}

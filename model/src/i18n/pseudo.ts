// An accented English about 40 % longer, so layouts can be checked for longer languages
// without waiting for a translation.
import type { MessageFormatElement } from '@formatjs/icu-messageformat-parser';
import type { Message, Messages } from './translator';

const ACCENTED: Readonly<Record<string, string>> = {
  a: 'á',
  b: 'ƀ',
  c: 'ç',
  d: 'ð',
  e: 'é',
  f: 'ƒ',
  g: 'ĝ',
  h: 'ĥ',
  i: 'î',
  j: 'ĵ',
  k: 'ķ',
  l: 'ļ',
  m: 'ɱ',
  n: 'ñ',
  o: 'ö',
  p: 'þ',
  q: 'ǫ',
  r: 'ŕ',
  s: 'š',
  t: 'ţ',
  u: 'û',
  v: 'ṽ',
  w: 'ŵ',
  x: 'ẋ',
  y: 'ý',
  z: 'ž',
  A: 'Å',
  B: 'Ɓ',
  C: 'Ç',
  D: 'Ð',
  E: 'É',
  F: 'Ƒ',
  G: 'Ĝ',
  H: 'Ĥ',
  I: 'Î',
  J: 'Ĵ',
  K: 'Ķ',
  L: 'Ļ',
  M: 'Ṁ',
  N: 'Ñ',
  O: 'Ö',
  P: 'Þ',
  Q: 'Ǫ',
  R: 'Ŕ',
  S: 'Š',
  T: 'Ţ',
  U: 'Û',
  V: 'Ṽ',
  W: 'Ŵ',
  X: 'Ẋ',
  Y: 'Ý',
  Z: 'Ž',
};

/** Letters accented, then padded so the text is 40 % longer (at least one character more). */
export function pseudoText(text: string): string {
  const accented = [...text].map((ch) => ACCENTED[ch] ?? ch).join('');
  if (text.trim() === '') return text;
  return accented + ' ' + padding(Math.max(1, Math.ceil(text.length * 0.4) - 1));
}

/** Dots in short words, so the padding wraps like text instead of running out of its box. */
function padding(count: number): string {
  return (('·'.repeat(5) + ' ').repeat(Math.ceil(count / 6)) + '·'.repeat(5)).slice(0, count);
}

const LITERAL = 0;
const SELECT = 5;
const PLURAL = 6;
const TAG = 8;

function walk(elements: MessageFormatElement[], top: boolean): MessageFormatElement[] {
  const out = elements.map((el): MessageFormatElement => {
    if (el.type === LITERAL) return { ...el, value: [...el.value].map((ch) => ACCENTED[ch] ?? ch).join('') };
    if (el.type === SELECT || el.type === PLURAL) {
      const options = Object.fromEntries(
        Object.entries(el.options).map(([k, o]) => [k, { ...o, value: walk(o.value, false) }]),
      );
      return { ...el, options } as MessageFormatElement;
    }
    if (el.type === TAG) return { ...el, children: walk(el.children, false) };
    return el;
  });
  if (!top) return out;
  const length = elements.reduce((n, el) => n + (el.type === LITERAL ? el.value.length : 4), 0);
  const pad = Math.max(1, Math.ceil(length * 0.4) - 1);
  return [...out, { type: LITERAL, value: ' ' + padding(pad) } as MessageFormatElement];
}

export function pseudoMessage(message: Message): Message {
  const tree = typeof message === 'string' ? null : message;
  if (tree) return walk(tree, true);
  // ICU text is only met in tests and development, where catalogues are not compiled: pad it only.
  if (/[{}<]/.test(message as string)) return `${message} ${padding(Math.ceil((message as string).length * 0.4))}`;
  return pseudoText(message as string);
}

export function pseudoMessages(english: Messages): Messages {
  return Object.fromEntries(Object.entries(english).map(([k, m]) => [k, pseudoMessage(m)]));
}

// Turns a catalogue's ICU messages into texts for one language; missing keys read English.
import { IntlMessageFormat, type PrimitiveType } from 'intl-messageformat';
import type { MessageFormatElement } from '@formatjs/icu-messageformat-parser';
import { directionOf, type AnyLocale } from './locales';

/** A message as written (ICU text) or as compiled at build time (its syntax tree). */
export type Message = string | MessageFormatElement[];
export type Messages = Readonly<Record<string, Message>>;
export type Values = Record<string, PrimitiveType>;
export type RichValues<T> = Record<string, PrimitiveType | T | ((chunks: Array<string | T>) => T)>;

export interface Translator {
  readonly locale: AnyLocale;
  readonly dir: 'ltr' | 'rtl';
  t(key: string, values?: Values): string;
  /** For messages with tags or element values: the parts in order. */
  parts<T>(key: string, values: RichValues<T>): Array<string | T>;
  has(key: string): boolean;
}

// Text without ICU syntax needs no parser at run time (the English error table is plain text).
const SYNTAX = /[{}<]|''/;
const LITERAL = 0; // the syntax tree's type for plain text

function compiled(message: Message): MessageFormatElement[] | string {
  if (typeof message !== 'string' || SYNTAX.test(message)) return message;
  return [{ type: LITERAL, value: message } as MessageFormatElement];
}

export function createTranslator(locale: AnyLocale, messages: Messages, english: Messages): Translator {
  const cache = new Map<string, IntlMessageFormat | null>();
  const own = (table: Messages, key: string) => Object.prototype.hasOwnProperty.call(table, key);

  function formatter(key: string): IntlMessageFormat | null {
    if (cache.has(key)) return cache.get(key)!;
    let result: IntlMessageFormat | null = null;
    const [message, lang] = own(messages, key)
      ? [messages[key], locale]
      : own(english, key)
        ? [english[key], 'en']
        : [undefined, locale];
    if (message !== undefined) {
      try {
        result = new IntlMessageFormat(compiled(message), lang);
      } catch (error) {
        console.error(`[i18n] ${locale} ${key}:`, error);
      }
    }
    cache.set(key, result);
    return result;
  }

  function run<T>(key: string, values?: RichValues<T>): string | T | Array<string | T> {
    const format = formatter(key);
    if (!format) return key;
    try {
      return format.format<T>(values as never);
    } catch (error) {
      console.error(`[i18n] ${locale} ${key}:`, error);
      return key;
    }
  }

  return {
    locale,
    dir: directionOf(locale),
    t(key, values) {
      const out = run<string>(key, values);
      return Array.isArray(out) ? out.join('') : String(out);
    },
    parts<T>(key: string, values: RichValues<T>) {
      const out = run<T>(key, values);
      return Array.isArray(out) ? out : [out];
    },
    has: (key) => own(messages, key) || own(english, key),
  };
}

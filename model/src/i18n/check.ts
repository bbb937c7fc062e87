// The rules every translated catalogue must keep against English: same keys, same placeholders,
// the plural forms the language needs, and text that parses.
import { parse, TYPE, type MessageFormatElement } from '@formatjs/icu-messageformat-parser';

/** One argument's shape: its kind and, for select, its option keys. */
type Shape = Map<string, string>;

function shapeOf(elements: MessageFormatElement[], into: Shape = new Map()): Shape {
  for (const el of elements) {
    switch (el.type) {
      case TYPE.argument:
      case TYPE.number:
      case TYPE.date:
      case TYPE.time:
        into.set(el.value, TYPE[el.type]);
        break;
      case TYPE.select:
        into.set(el.value, `select(${Object.keys(el.options).sort().join(',')})`);
        for (const o of Object.values(el.options)) shapeOf(o.value, into);
        break;
      case TYPE.plural:
        into.set(el.value, el.pluralType === 'ordinal' ? 'selectordinal' : 'plural');
        for (const o of Object.values(el.options)) shapeOf(o.value, into);
        break;
      case TYPE.tag:
        into.set(`<${el.value}>`, 'tag');
        shapeOf(el.children, into);
        break;
    }
  }
  return into;
}

function plurals(elements: MessageFormatElement[], out: string[][] = []): string[][] {
  for (const el of elements) {
    if (el.type === TYPE.plural) {
      out.push(Object.keys(el.options));
      for (const o of Object.values(el.options)) plurals(o.value, out);
    } else if (el.type === TYPE.select) {
      for (const o of Object.values(el.options)) plurals(o.value, out);
    } else if (el.type === TYPE.tag) plurals(el.children, out);
  }
  return out;
}

function hasPound(elements: MessageFormatElement[]): boolean {
  return elements.some(
    (el) =>
      el.type === TYPE.pound ||
      (el.type === TYPE.tag && hasPound(el.children)) ||
      (el.type === TYPE.select && Object.values(el.options).some((o) => hasPound(o.value))),
  );
}

/** Plural arguments whose every branch shows the number, and the branches of each. */
function countedPlurals(elements: MessageFormatElement[], out = new Map<string, boolean>()): Map<string, boolean> {
  for (const el of elements) {
    if (el.type === TYPE.plural) {
      out.set(
        el.value,
        Object.values(el.options).every((o) => hasPound(o.value)),
      );
      for (const o of Object.values(el.options)) countedPlurals(o.value, out);
    } else if (el.type === TYPE.select) {
      for (const o of Object.values(el.options)) countedPlurals(o.value, out);
    } else if (el.type === TYPE.tag) countedPlurals(el.children, out);
  }
  return out;
}

/** The forms whole numbers up to 1000 take in the language: each must have its branch. */
export function neededPluralForms(locale: string): Set<string> {
  const rules = new Intl.PluralRules(locale);
  const forms = new Set<string>(['other']);
  for (let n = 0; n <= 1000; n++) forms.add(rules.select(n));
  return forms;
}

const describe = (shape: Shape) =>
  [...shape.entries()]
    .sort()
    .map(([k, v]) => `${k}:${v}`)
    .join(' ');

/** Every problem of one language's catalogue against English, as lines a person can act on. */
export function catalogueProblems(
  locale: string,
  english: Readonly<Record<string, string>>,
  translated: Readonly<Record<string, unknown>>,
): string[] {
  const problems: string[] = [];
  const allowed = new Set(new Intl.PluralRules(locale).resolvedOptions().pluralCategories);
  const needed = neededPluralForms(locale);
  for (const key of Object.keys(english)) {
    if (!Object.prototype.hasOwnProperty.call(translated, key)) {
      problems.push(`${locale}: missing ${key}`);
      continue;
    }
    const text = translated[key];
    if (typeof text !== 'string' || text.trim() === '') {
      problems.push(`${locale}: ${key} is empty`);
      continue;
    }
    let tree: MessageFormatElement[];
    try {
      tree = parse(text);
    } catch (error) {
      problems.push(`${locale}: ${key} does not parse (${(error as Error).message})`);
      continue;
    }
    const want = describe(shapeOf(parse(english[key])));
    const got = describe(shapeOf(tree));
    if (want !== got) problems.push(`${locale}: ${key} has placeholders [${got}], English has [${want}]`);
    // Where English always shows the number, so does the translation: screen readers read the
    // label of a button whose visible text is the number, and the two must match.
    const counts = countedPlurals(parse(english[key]));
    for (const [arg, counted] of countedPlurals(tree)) {
      if (counts.get(arg) && !counted) problems.push(`${locale}: ${key} drops the number # from a form of ${arg}`);
    }
    for (const forms of plurals(tree)) {
      const words = forms.filter((f) => !f.startsWith('='));
      const stray = words.filter((f) => !allowed.has(f as Intl.LDMLPluralRule));
      const lacking = [...needed].filter((f) => !words.includes(f)).sort();
      if (stray.length) problems.push(`${locale}: ${key} has plural forms ${stray.join(', ')} the language lacks`);
      if (lacking.length) problems.push(`${locale}: ${key} lacks plural forms ${lacking.join(', ')}`);
    }
  }
  for (const key of Object.keys(translated)) {
    if (!Object.prototype.hasOwnProperty.call(english, key)) problems.push(`${locale}: ${key} is not in English`);
  }
  return problems;
}

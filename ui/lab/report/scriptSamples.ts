// Questions in every script the report writes, for the tests of the PDF in
// Node and in the browser. pdftotext gives each back as it was asked, with
// limits of its own on a left-to-right page: it moves the spaces around a
// right-to-left section inside a line (`mixed`: words are compared, in order
// for a left-to-right paragraph), gives a right-to-left paragraph that holds
// left-to-right words section by section in visual order (`mixed: 'rtl'`:
// the same words in any order), and moves neutral characters at the end of a
// right-to-left paragraph to its start (so none of these ends with "?").
export interface ScriptSample {
  script: string;
  body: string;
  mixed?: 'ltr' | 'rtl';
}

export const SCRIPT_SAMPLES: readonly ScriptSample[] = [
  { script: 'Latin', body: 'Why is the sky blue during the day?' },
  { script: 'Latin with typography', body: 'Is \u201Cnormal\u201D force \u2013 really \u2014 \u2018up\u2019\u2026?' },
  { script: 'Latin and Greek', body: "Why is \u03BB\u207B\u2074 in Rayleigh's law? \u{1F914}" },
  { script: 'Vietnamese', body: 'T\u1EA1i sao b\u1EA7u tr\u1EDDi c\u00F3 m\u00E0u xanh?' },
  { script: 'Latin extended', body: '\u0141\u00F3d\u017A, \u0160koda, \u0152uvre and 12 \u20AC?' },
  {
    script: 'Greek',
    body: '\u0393\u03B9\u03B1\u03C4\u03AF \u03BF \u03BF\u03C5\u03C1\u03B1\u03BD\u03CC\u03C2 \u03B5\u03AF\u03BD\u03B1\u03B9 \u03BC\u03C0\u03BB\u03B5;',
  },
  {
    script: 'Cyrillic',
    body: '\u041F\u043E\u0447\u0435\u043C\u0443 \u043D\u0435\u0431\u043E \u0433\u043E\u043B\u0443\u0431\u043E\u0435?',
  },
  {
    script: 'Hebrew',
    body: '\u05DC\u05DE\u05D4 \u05D4\u05E9\u05DE\u05D9\u05D9\u05DD \u05DB\u05D7\u05D5\u05DC\u05D9\u05DD',
  },
  {
    script: 'Arabic',
    body: '\u0644\u0645\u0627\u0630\u0627 \u0627\u0644\u0633\u0645\u0627\u0621 \u0632\u0631\u0642\u0627\u0621\u061F',
  },
  {
    script: 'Arabic with Latin',
    body: '\u0645\u0627 \u0645\u0639\u0646\u0649 DNA \u0641\u064A \u0639\u0644\u0645 \u0627\u0644\u0623\u062D\u064A\u0627\u0621\u061F',
    mixed: 'rtl',
  },
  { script: 'Latin with Hebrew', body: 'Does \u05E9\u05DC\u05D5\u05DD mean peace?', mixed: 'ltr' },
  {
    script: 'Devanagari',
    body: '\u0906\u0938\u092E\u093E\u0928 \u0928\u0940\u0932\u093E \u0915\u094D\u092F\u094B\u0902 \u0939\u094B\u0924\u093E \u0939\u0948?',
  },
  {
    script: 'Thai',
    body: '\u0E17\u0E33\u0E44\u0E21\u0E17\u0E49\u0E2D\u0E07\u0E1F\u0E49\u0E32\u0E16\u0E36\u0E07\u0E40\u0E1B\u0E47\u0E19\u0E2A\u0E35\u0E1F\u0E49\u0E32',
  },
  { script: 'Chinese', body: '\u4E3A\u4EC0\u4E48\u5929\u7A7A\u662F\u84DD\u8272\u7684\uFF1F' },
  { script: 'Japanese', body: '\u306A\u305C\u7A7A\u306F\u9752\u3044\u306E\u3067\u3059\u304B\uFF1F' },
  { script: 'Korean', body: '\uD558\uB298\uC740 \uC65C \uD30C\uB780\uAC00\uC694?' },
  { script: 'Emoji', body: 'I \u2764\uFE0F this \u{1F44D} \u{1F30D}' },
];

/** Bidirectional formatting characters that pdftotext adds around right-to-left sections. */
export const stripBidiMarks = (text: string) => text.replace(/[\u200E\u200F\u202A-\u202E\u2066-\u2069]/g, '');

/** Words of a line, with a break wherever right-to-left letters meet others. */
export const wordsOf = (text: string) =>
  text.match(/[\p{scx=Arabic}\p{scx=Hebrew}]+|[^\s\p{scx=Arabic}\p{scx=Hebrew}]+/gu) ?? [];

/** Whether a line of pdftotext's output gives back the sample. */
export function readsBack(sample: ScriptSample, line: string): boolean {
  if (!sample.mixed) return line === sample.body;
  const [read, asked] = [wordsOf(line), wordsOf(sample.body)];
  if (sample.mixed === 'rtl') [read, asked].forEach((words) => words.sort());
  return read.join(' ') === asked.join(' ');
}

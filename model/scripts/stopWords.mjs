// Writes the stop word lists the word cloud uses (the stopword package's
// lists, by three-letter code) as one JSON object, for the backend's build to
// embed: the e-mailed report leaves out the same words as the screens.
// Usage: node model/scripts/stopWords.mjs <output.json>
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import * as stopword from 'stopword';

const out = process.argv[2];
if (!out) {
  console.error('usage: stopWords.mjs <output.json>');
  process.exit(2);
}
const lists = Object.fromEntries(
  Object.entries(stopword)
    .filter(([, words]) => Array.isArray(words))
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)),
);
if (!Array.isArray(lists.eng)) {
  console.error('stopWords.mjs: the stopword package has no English list');
  process.exit(1);
}
const text = `${JSON.stringify(lists)}\n`;
// Rewritten only when it changes, so that an unchanged list rebuilds nothing.
if (!existsSync(out) || readFileSync(out, 'utf8') !== text) writeFileSync(out, text);

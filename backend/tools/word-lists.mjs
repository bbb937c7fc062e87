// Writes the migration that loads the word filter's lists from the
// naughty-words package (CC-BY-4.0), so that the SQL deploys unchanged to a
// hosted project. Run after updating the package:
//   npm run -s word-lists -w backend
// A test checks that the committed migration is what this writes.
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const MIGRATION = resolve(here, '../supabase/migrations/20261215000400_word_filter_lists.sql');

const require = createRequire(import.meta.url);
const PACKAGE_DIR = dirname(require.resolve('naughty-words/package.json'));

// Entries that are everyday words in one of the languages a class may write
// in (often another list's language: "am", "got", "fan" in English, "con" and
// "del" in Spanish, "bitte" and "nicht" in German), compared folded. Holding
// back every question that uses them would bury the teacher in false alarms.
export const EVERYDAY_WORDS = new Set([
  'am',
  'amador',
  'aranha',
  'asesinato',
  'baiser',
  'bagnarsi',
  'balle',
  'battere',
  'bekken',
  'bite',
  'bitte',
  'bobo',
  'burro',
  'cerveja',
  'comer',
  'con',
  'consolo',
  'corno',
  'del',
  'dmuchac',
  'fan',
  'fava',
  'fik',
  'fing',
  'franc',
  'gol',
  'got',
  'gozar',
  'hard',
  'infierno',
  'inferno',
  'jajko',
  'kur',
  'maal',
  'mama',
  'martillo',
  'molo',
  'montare',
  'mose',
  'mufti',
  'muna',
  'negro',
  'nicht',
  'olla',
  'panna',
  'pano',
  'pedale',
  'pele',
  'pesce',
  'peter',
  'pina',
  'pinto',
  'pipari',
  'pis',
  'pitt',
  'pompa',
  'pot',
  'quaglia',
  'racista',
  'ramoner',
  'regina',
  'rosette',
  'saco',
  'sas',
  'satan',
  'schatje',
  'sega',
  'spagnola',
  'stake',
  'tanche',
  'tavara',
  'tirare',
  'torneira',
  'trio',
  'vangare',
  'veado',
  'viiksi',
  'wippen',
  'zaadje',
]);

/** Close to the database's fold (private.fold_text), for the exclusions above. */
export const fold = (text) =>
  text
    .normalize('NFKD')
    .toLowerCase()
    .replace(/[\u0300-\u036f\u064b-\u065f\u0670]/g, '')
    .replace(/ß/g, 'ss')
    .normalize('NFKC');

/** { version, lists: { lang: [entry, ...] } } of the package as installed, entries as the migration keeps them. */
export function packageLists() {
  const { version } = JSON.parse(readFileSync(join(PACKAGE_DIR, 'package.json'), 'utf8'));
  const lists = {};
  const files = readdirSync(PACKAGE_DIR)
    .filter((f) => f.endsWith('.json') && !['package.json', 'package-lock.json', 'bower.json'].includes(f))
    .sort();
  for (const file of files) {
    const entries = JSON.parse(readFileSync(join(PACKAGE_DIR, file), 'utf8'));
    const kept = new Set();
    for (const raw of entries) {
      const entry = String(raw).trim();
      // Nothing but digits and punctuation ("13.") would flag page numbers.
      if (/^[\p{N}\p{P}\s]*$/u.test(entry) || EVERYDAY_WORDS.has(fold(entry))) continue;
      kept.add(entry);
    }
    lists[file.slice(0, -'.json'.length)] = [...kept].sort();
  }
  return { version, lists };
}

const literal = (text) => `'${text.replace(/'/g, "''")}'`;

export function renderMigration({ version, lists } = packageLists()) {
  const langs = Object.keys(lists);
  const rows = langs.flatMap((lang) => lists[lang].map((entry) => `  (${literal(lang)}, ${literal(entry)})`));
  return [
    `-- The word filter's lists: naughty-words ${version} (List of Dirty, Naughty, Obscene and`,
    '-- Otherwise Bad Words, CC-BY-4.0), every language it has, less a few everyday words.',
    '-- Written by backend/tools/word-lists.mjs; do not edit by hand.',
    '',
    `delete from private.filter_list_words where lang in (${langs.map(literal).join(', ')});`,
    '',
    'insert into private.filter_list_words (lang, entry) values',
    `${rows.join(',\n')};`,
    '',
    'select private.refresh_filter_terms();',
    '',
  ].join('\n');
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  writeFileSync(MIGRATION, renderMigration());
  console.log(`wrote ${MIGRATION}`);
}

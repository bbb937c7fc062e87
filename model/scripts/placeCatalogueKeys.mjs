// Moves each shared and student text to the catalogue file model/src/i18n/areas.ts names for it,
// in every language, keeping every translation and the order keys were written in.
// Usage: node model/scripts/placeCatalogueKeys.mjs
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';

const i18n = fileURLToPath(new URL('../src/i18n', import.meta.url));
const { module: areas } = await runnerImport(join(i18n, 'areas.ts'));
const { module: locales } = await runnerImport(join(i18n, 'locales.ts'));

const file = (area, locale) => join(i18n, 'catalogues', area, `${locale}.json`);

/** Re-sorts one language's keys over a group of files; a file left empty is not written. */
function place(group, areaOf, locale) {
  const all = {};
  for (const area of group) {
    if (!existsSync(file(area, locale))) continue;
    for (const [key, text] of Object.entries(JSON.parse(readFileSync(file(area, locale), 'utf8')))) {
      if (Object.prototype.hasOwnProperty.call(all, key)) throw new Error(`${locale}: ${key} is in two files`);
      all[key] = text;
    }
  }
  const byArea = Object.fromEntries(group.map((area) => [area, {}]));
  for (const [key, text] of Object.entries(all)) byArea[areaOf(key)][key] = text;
  let moved = 0;
  for (const area of group) {
    const before = existsSync(file(area, locale)) ? readFileSync(file(area, locale), 'utf8') : null;
    if (!Object.keys(byArea[area]).length && before === null) continue;
    const after = `${JSON.stringify(byArea[area], null, 2)}\n`;
    if (after === before) continue;
    mkdirSync(join(i18n, 'catalogues', area), { recursive: true });
    writeFileSync(file(area, locale), after);
    moved++;
  }
  return moved;
}

let written = 0;
for (const { code } of locales.LOCALES) {
  // English shared texts live in the code's own tables (errorText.ts, reactions.ts), not in files.
  if (code !== 'en') written += place(areas.SHARED_AREAS, areas.sharedAreaOf, code);
  written += place(areas.STUDENT_AREAS, areas.studentAreaOf, code);
}
console.log(`placeCatalogueKeys: ${written} files written`);

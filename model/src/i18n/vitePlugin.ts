// Build step: catalogues are compiled to ICU syntax trees, so the pages ship without the parser.
// Plain text stays text; the translator takes it as it is.
import { parse } from '@formatjs/icu-messageformat-parser';
import type { Plugin } from 'vite';

const CATALOGUE = /[\\/]i18n[\\/]catalogues[\\/][^\\/]+[\\/][^\\/]+\.json$/;
const SYNTAX = /[{}<]|''/;

export function compileCatalogue(source: Record<string, string>): Record<string, unknown> {
  return Object.fromEntries(
    Object.entries(source).map(([key, message]) => [key, SYNTAX.test(message) ? parse(message) : message]),
  );
}

export function icuCatalogues(): Plugin {
  return {
    name: 'quillora-icu-catalogues',
    enforce: 'pre',
    transform(code, id) {
      if (!CATALOGUE.test(id.split('?')[0])) return null;
      // Still JSON, so the bundler's own JSON step turns it into a module.
      return { code: JSON.stringify(compileCatalogue(JSON.parse(code))), map: null };
    },
  };
}

/** In production builds the parser is swapped for its parser-free half. */
export const PARSER_FREE_ALIAS = {
  find: /^@formatjs\/icu-messageformat-parser$/,
  replacement: '@formatjs/icu-messageformat-parser/no-parser.js',
};

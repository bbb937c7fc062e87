// Joins catalogue files into the messages of one language.
import type { Locale } from './locales';
import type { Messages } from './translator';

type Loaders = Record<string, () => Promise<Messages>>;

/** Loads the files of `areas` in one language, together, as one table. */
export function areaLoader(files: Loaders, areas: readonly string[]) {
  return async (locale: Locale): Promise<Messages> => {
    const load = areas.map((area) => files[`./catalogues/${area}/${locale}.json`]);
    if (load.some((l) => !l)) throw new Error(`no ${areas.join(' + ')} catalogue for ${locale}`);
    return Object.assign({}, ...(await Promise.all(load.map((l) => l!()))));
  };
}

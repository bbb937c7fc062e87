// Joins the shared catalogue and one app's own into the messages of one language.
import type { Locale } from './locales';
import type { Messages } from './translator';

type Loaders = Record<string, () => Promise<Messages>>;

export function areaLoader(common: Loaders, own: Loaders, area: string) {
  return async (locale: Locale): Promise<Messages> => {
    const load = [common[`./catalogues/common/${locale}.json`], own[`./catalogues/${area}/${locale}.json`]];
    if (load.some((l) => !l)) throw new Error(`no ${area} catalogue for ${locale}`);
    const [shared, mine] = await Promise.all(load.map((l) => l!()));
    return { ...shared, ...mine };
  };
}

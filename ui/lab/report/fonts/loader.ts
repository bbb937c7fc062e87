// Fetches and parses the report's embedded fonts, each at most once per page.
import type { Font } from 'fontkit';
import { REPORT_FONTS_DIR, reportFont, type FontKey, type ReportFont } from './catalogue';

/** Gives the bytes of a font file: by default fetched from the UI build. */
export type FontSource = (font: ReportFont) => Promise<Uint8Array>;

export const fetchFontSource: FontSource = async (font) => {
  const response = await fetch(new URL(`${REPORT_FONTS_DIR}/${font.file}`, document.baseURI));
  if (!response.ok) throw new Error(`font ${font.file}: HTTP ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
};

export interface LoadedFont {
  key: FontKey;
  font: Font;
  /** Size of the fetched file in bytes. */
  size: number;
  bytes: Uint8Array;
}

const loaded = new Map<string, Promise<LoadedFont>>();

async function load(key: FontKey, source: FontSource): Promise<LoadedFont> {
  const entry = reportFont(key);
  const [{ create }, bytes] = await Promise.all([import('fontkit'), source(entry)]);
  const font = create(bytes, entry.face);
  if (!font || typeof font.layout !== 'function') throw new Error(`font ${entry.file}: no usable face`);
  return { key, font, size: bytes.length, bytes };
}

/** Loads the given fonts; a failed load is forgotten so that a later report tries again. */
export async function loadFonts(
  keys: Iterable<FontKey>,
  source: FontSource = fetchFontSource,
): Promise<Map<FontKey, LoadedFont>> {
  const out = new Map<FontKey, LoadedFont>();
  await Promise.all(
    [...keys].map(async (key) => {
      const id = `${key}`;
      let pending = loaded.get(id);
      if (!pending) {
        pending = load(key, source);
        loaded.set(id, pending);
        pending.catch(() => loaded.delete(id));
      }
      out.set(key, await pending);
    }),
  );
  return out;
}

/** Bytes of every font fetched so far in this page. */
export async function fetchedFontBytes(): Promise<number> {
  let total = 0;
  for (const pending of loaded.values()) total += (await pending.catch(() => ({ size: 0 }))).size;
  return total;
}

// The class spreadsheet, saved: in the host into Downloads under a new name
// (the host picks the next free one and shows the file); in a browser, offered
// as a download.
import { classCsv, type ClassExport } from '@quillora/model/csvExport';
import { activeTranslator } from '@quillora/model/i18n/active';
import { reportTranslator } from '@quillora/model/i18n/reportCatalogues';
import type { Translator } from '@quillora/model/i18n/translator';
import { inDesktopHost, invoke } from '../shell/bridge';
import { downloadBytes, type SaveTarget } from './report/save';
import { spreadsheetFileName } from './report/text';

const bridgeTarget: SaveTarget = { inDesktopHost, invoke };

/** The file's bytes: UTF-8 of the whole text, its byte-order mark included; column names in `t`'s language. */
export function spreadsheetBytes(
  data: ClassExport,
  includeHeld: boolean,
  timeZone?: string,
  t?: Translator,
): Uint8Array {
  return new TextEncoder().encode(classCsv(data, { includeHeld, timeZone, t }));
}

/** In the host: the full path of the saved file; in a browser: null once the download was offered. */
export async function saveSpreadsheet(
  data: ClassExport,
  includeHeld: boolean,
  target: SaveTarget = bridgeTarget,
): Promise<string | null> {
  // column names in the language the teacher's screens show
  const bytes = spreadsheetBytes(data, includeHeld, undefined, await reportTranslator(activeTranslator().locale));
  const fileName = spreadsheetFileName(data.session);
  if (target.inDesktopHost) return target.invoke<string>('save_spreadsheet', { fileName, bytes });
  downloadBytes(bytes, `${fileName}.csv`, 'text/csv;charset=utf-8');
  return null;
}

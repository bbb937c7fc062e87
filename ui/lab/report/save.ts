import { inDesktopHost, invoke } from '../../shell/bridge';
import type { ClassSession, Poll, Question } from '@quillora/model/types';
import { activeTranslator } from '@quillora/model/i18n/active';
import { reportFileName } from './text';

export const DOWNLOAD_RELEASE_MS = 10_000;

/** Offers bytes as a download and releases the temporary address later. */
export function downloadPdf(bytes: Uint8Array, fileName: string, doc: Document = document): void {
  downloadBytes(bytes, `${fileName}.pdf`, 'application/pdf', doc);
}

export function downloadBytes(bytes: Uint8Array, fileName: string, type: string, doc: Document = document): void {
  const blob = new Blob([bytes as BlobPart], { type });
  const url = URL.createObjectURL(blob);
  const link = doc.createElement('a');
  link.href = url;
  link.download = fileName;
  link.rel = 'noopener';
  link.style.display = 'none';
  doc.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_RELEASE_MS);
}

export interface SaveTarget {
  inDesktopHost: boolean;
  invoke<T>(command: string, args?: Record<string, unknown>): Promise<T>;
}

const bridgeTarget: SaveTarget = { inDesktopHost, invoke };

/**
 * Builds and saves the report. In the host: the full path of the saved file;
 * in a browser: null after the download was offered.
 */
export async function saveReport(
  session: ClassSession,
  questions: readonly Question[],
  target: SaveTarget = bridgeTarget,
  polls: readonly Poll[] = [],
): Promise<string | null> {
  // the PDF writer is loaded only when a report is made
  const { buildReportPdf } = await import('./pdf');
  // in the language the teacher's screens show, which follows the control window's setting
  const bytes = await buildReportPdf(session, questions, { polls, locale: activeTranslator().locale });
  const fileName = reportFileName(session);
  if (target.inDesktopHost) {
    // The bridge sends a byte array as it is; a 20 MiB number list would cost seconds to build.
    return target.invoke<string>('save_report', { fileName, bytes });
  }
  downloadPdf(bytes, fileName);
  return null;
}

// The spreadsheet as LibreOffice opens it: converted headless from CSV to CSV,
// every cell must come back with the text the file holds. A formula the guard
// missed would come back as its result.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parse } from 'csv-parse/sync';
import { describe, expect, it } from 'vitest';
import { classCsv, CSV_BOM } from './csvExport';
import { awkwardClass } from './testing/csvClass';

function soffice(): string | null {
  try {
    return execFileSync('bash', ['-c', 'command -v soffice'], { encoding: 'utf8' }).trim() || null;
  } catch {
    return null;
  }
}

const bin = soffice();

describe.skipIf(!bin)('the class spreadsheet in LibreOffice', () => {
  it('opens with the same text in every cell and no formula evaluated', () => {
    const dir = mkdtempSync(join(tmpdir(), 'quillora-csv-'));
    try {
      const text = classCsv(awkwardClass(), { timeZone: 'Europe/Paris' });
      writeFileSync(join(dir, 'class.csv'), text);
      // Import: comma, double quote, UTF-8, from line 1. Export: the same, every text cell quoted.
      execFileSync(
        bin!,
        [
          '--headless',
          '--norestore',
          '--infilter=CSV:44,34,76,1',
          '--convert-to',
          'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true',
          '--outdir',
          join(dir, 'out'),
          join(dir, 'class.csv'),
        ],
        { env: { ...process.env, HOME: dir }, stdio: 'pipe', timeout: 120_000 },
      );
      const written = parse(text.slice(CSV_BOM.length)) as string[][];
      const opened = parse(readFileSync(join(dir, 'out', 'class.csv'), 'utf8').replace(/^\uFEFF/, ''), {
        relax_column_count: true,
      }) as string[][];
      expect(opened.length).toBe(written.length);
      written.forEach((row, r) => {
        // LibreOffice leaves empty trailing cells out of a row.
        const padded = [...opened[r], ...Array(row.length - opened[r].length).fill('')];
        // its CSV export writes line breaks inside a cell as LF
        expect(padded).toEqual(row.map((cell) => cell.replace(/\r\n?/g, '\n')));
      });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }, 180_000);
});

import { afterEach, describe, expect, it, vi } from 'vitest';
import { parse } from 'csv-parse/sync';
import type { ClassExport } from '@quillora/model/csvExport';
import { saveSpreadsheet } from './spreadsheet';

const data: ClassExport = {
  session: { id: 's', code: 'ABCDEF', title: null, created_at: '2025-03-03T09:05:00.000Z', closed_at: null },
  questions: [
    {
      id: 'q1',
      session_id: 's',
      body: '=1+1, "quoted"',
      status: 'answered',
      votes_count: 2,
      created_at: '2025-03-03T09:06:00.000Z',
      answered_at: '2025-03-03T09:07:00.000Z',
      reply: 'Yes.',
      reactions: { like: 1 },
    },
    {
      id: 'q2',
      session_id: 's',
      body: 'Hidden?',
      status: 'hidden',
      votes_count: 0,
      created_at: '2025-03-03T09:08:00.000Z',
      answered_at: null,
    },
  ],
  polls: [],
};

afterEach(() => vi.restoreAllMocks());

const rowsOf = (bytes: Uint8Array) => parse(new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes), { bom: true });

describe('saveSpreadsheet', () => {
  it('in the host hands the report-style name and the UTF-8 bytes with their BOM to save_spreadsheet', async () => {
    const invoke = vi.fn(async () => '/home/t/Downloads/x.csv');
    expect(await saveSpreadsheet(data, false, { inDesktopHost: true, invoke: invoke as never })).toBe(
      '/home/t/Downloads/x.csv',
    );
    const [command, args] = invoke.mock.calls[0] as unknown as [string, { fileName: string; bytes: Uint8Array }];
    expect(command).toBe('save_spreadsheet');
    expect(args.fileName).toMatch(/^Quillora spreadsheet 2025-03-0[34] \d\d\.\d5 ABC-DEF$/);
    expect([...args.bytes.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    const rows = rowsOf(args.bytes) as string[][];
    expect(rows.map((r) => r[0])).toEqual(['Question', '\'=1+1, "quoted"', '', 'Poll']);
  });

  it('includes held questions with their status when asked', async () => {
    const invoke = vi.fn(async () => 'x');
    await saveSpreadsheet(data, true, { inDesktopHost: true, invoke: invoke as never });
    const rows = rowsOf((invoke.mock.calls[0] as unknown as [string, { bytes: Uint8Array }])[1].bytes) as string[][];
    expect(rows.slice(1, 3).map((r) => [r[0], r[1]])).toEqual([
      ['\'=1+1, "quoted"', 'Answered'],
      ['Hidden?', 'Hidden'],
    ]);
  });

  it('in a browser offers a CSV download', async () => {
    const created: Blob[] = [];
    URL.createObjectURL = vi.fn((blob: Blob) => {
      created.push(blob);
      return 'blob:sheet';
    }) as never;
    URL.revokeObjectURL = vi.fn();
    const clicks: HTMLAnchorElement[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push(this);
    });
    expect(await saveSpreadsheet(data, false, { inDesktopHost: false, invoke: vi.fn() as never })).toBeNull();
    expect(created[0].type).toBe('text/csv;charset=utf-8');
    expect(clicks[0].download).toMatch(/^Quillora spreadsheet .* ABC-DEF\.csv$/);
  });
});

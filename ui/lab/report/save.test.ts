import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ClassSession } from '@quillora/model/types';
import { DOWNLOAD_RELEASE_MS, saveReport } from './save';

const cls: ClassSession = {
  id: 's',
  code: 'ABCDEF',
  title: null,
  status: 'closed',
  created_at: '2025-03-03T09:05:00.000Z',
  closed_at: null,
  expires_at: '2025-03-03T21:05:00.000Z',
};

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('saveReport', () => {
  it('in the host hands name and bytes to save_report and returns its path', async () => {
    const invoke = vi.fn(async () => '/home/t/Downloads/report.pdf');
    const path = await saveReport(cls, [], { inDesktopHost: true, invoke: invoke as never });
    expect(path).toBe('/home/t/Downloads/report.pdf');
    const [command, args] = invoke.mock.calls[0] as unknown as [string, { fileName: string; bytes: Uint8Array }];
    expect(command).toBe('save_report');
    expect(args.fileName).toMatch(/^Quillora report 2025-03-0[34] \d\d\.\d5 ABC-DEF$/);
    expect(args.bytes).toBeInstanceOf(Uint8Array);
    expect(String.fromCharCode(...args.bytes.slice(0, 5))).toBe('%PDF-');
  });

  it('passes a failed save on as a failure', async () => {
    const invoke = vi.fn(async () => Promise.reject(new Error('invalid report size')));
    await expect(saveReport(cls, [], { inDesktopHost: true, invoke: invoke as never })).rejects.toThrow(
      'invalid report size',
    );
  });

  it('in a browser offers a PDF download and releases it after 10 s', async () => {
    vi.useFakeTimers();
    const created: Blob[] = [];
    URL.createObjectURL = vi.fn((blob: Blob) => {
      created.push(blob);
      return 'blob:report';
    }) as never;
    URL.revokeObjectURL = vi.fn();
    const clicks: HTMLAnchorElement[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push(this);
    });
    const result = await saveReport(cls, [], { inDesktopHost: false, invoke: vi.fn() as never });
    expect(result).toBeNull();
    expect(created[0].type).toBe('application/pdf');
    expect(clicks[0].download).toMatch(/^Quillora report .* ABC-DEF\.pdf$/);
    expect(clicks[0].href).toBe('blob:report');
    vi.advanceTimersByTime(DOWNLOAD_RELEASE_MS - 1);
    expect(URL.revokeObjectURL).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:report');
  });
});

import { cleanup, render, screen, waitFor } from '@testing-library/react';
import QRCode from 'qrcode';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { QrCode, qrSvgMarkup } from './Qr';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('QrCode', () => {
  it('names itself with the value as given and encodes it upper-cased', async () => {
    const spy = vi.spyOn(QRCode, 'toString');
    render(<QrCode value="http://127.0.0.1:54321/s/abc123" size={92} />);
    const box = screen.getByRole('img', { name: 'QR code for http://127.0.0.1:54321/s/abc123' });
    expect(box).toHaveStyle({ width: '92px', height: '92px' });
    await waitFor(() => expect(box.querySelector('svg')).not.toBeNull());
    expect(spy).toHaveBeenCalledTimes(1);
    const [text, options] = spy.mock.calls[0] as unknown as [string, Record<string, unknown>];
    expect(text).toBe('HTTP://127.0.0.1:54321/S/ABC123');
    expect(options).toMatchObject({
      type: 'svg',
      errorCorrectionLevel: 'L',
      margin: 0,
      color: { dark: '#0F172A', light: '#0000' },
    });
  });

  it('fills its box with crisp edges and draws no background', async () => {
    const markup = await qrSvgMarkup('https://example.test/join');
    expect(markup.startsWith('<svg shape-rendering="crispEdges" width="100%" height="100%"')).toBe(true);
    // one path: dark modules only, the light colour is fully transparent
    expect(markup.match(/<path/g)).toHaveLength(1);
    expect(markup).toContain('stroke="#0F172A"');
  });

  it('starts no encoding for an empty value and none for an unchanged one', async () => {
    const spy = vi.spyOn(QRCode, 'toString');
    const { rerender } = render(<QrCode value="" size={40} />);
    expect(spy).not.toHaveBeenCalled();
    expect(screen.getByRole('img').innerHTML).toBe('');
    rerender(<QrCode value="abc" size={40} />);
    rerender(<QrCode value="abc" size={40} />);
    await waitFor(() => expect(screen.getByRole('img').querySelector('svg')).not.toBeNull());
    expect(spy).toHaveBeenCalledTimes(1);
  });

  it('keeps the previous drawing when a value cannot be encoded', async () => {
    const { rerender } = render(<QrCode value="first" size={40} />);
    const box = screen.getByRole('img');
    await waitFor(() => expect(box.querySelector('svg')).not.toBeNull());
    const before = box.innerHTML;
    rerender(<QrCode value={'X'.repeat(5000)} size={40} />);
    await new Promise((r) => setTimeout(r, 50));
    expect(box.innerHTML).toBe(before);
  });
});

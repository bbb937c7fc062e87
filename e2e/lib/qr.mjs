// Reads back the text of a QR code as drawn on screen, from a PNG screenshot.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import jsQR from 'jsqr';
import { PNG } from 'pngjs';

const run = promisify(execFile);

/**
 * The decoded text of the QR code in `png` (within `area`, in pixels, when
 * given), or null when none can be read. See-through pixels count as white.
 */
export function decodeQr(png, area = null) {
  const image = PNG.sync.read(png);
  const x0 = Math.max(0, Math.round(area?.x ?? 0));
  const y0 = Math.max(0, Math.round(area?.y ?? 0));
  const width = Math.min(image.width - x0, Math.round(area?.width ?? image.width));
  const height = Math.min(image.height - y0, Math.round(area?.height ?? image.height));
  const pixels = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const from = ((y0 + y) * image.width + x0 + x) * 4;
      const to = (y * width + x) * 4;
      const alpha = image.data[from + 3] / 255;
      for (let c = 0; c < 3; c += 1) pixels[to + c] = image.data[from + c] * alpha + 255 * (1 - alpha);
      pixels[to + 3] = 255;
    }
  }
  return jsQR(pixels, width, height)?.data ?? null;
}

/** The whole X screen as the user sees it, as PNG. */
export async function screenPng() {
  const { stdout } = await run('import', ['-window', 'root', 'png:-'], {
    encoding: 'buffer',
    maxBuffer: 64 * 1024 * 1024,
  });
  return stdout;
}

import { useEffect, useRef } from 'react';
import QRCode from 'qrcode';

// Upper case keeps scheme, host, path and code inside the QR alphanumeric set,
// which gives a smaller, easier-to-scan code.
const QR_OPTIONS = {
  type: 'svg',
  errorCorrectionLevel: 'L',
  margin: 0,
  color: { dark: '#0F172A', light: '#0000' },
} as const;

/** The SVG markup for `value`, sized to fill its box with crisp module edges. */
export async function qrSvgMarkup(value: string): Promise<string> {
  const markup = await QRCode.toString(value.toUpperCase(), QR_OPTIONS);
  return markup.replace('<svg', '<svg shape-rendering="crispEdges" width="100%" height="100%"');
}

export function QrCode({ value, size }: { value: string; size: number }) {
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!value) return;
    let current = true;
    qrSvgMarkup(value).then(
      (markup) => {
        if (current && box.current) box.current.innerHTML = markup;
      },
      () => {
        // Too long for any QR version: keep what is on view.
      },
    );
    return () => {
      current = false;
    };
  }, [value]);

  return (
    <div ref={box} role="img" aria-label={`QR code for ${value}`} style={{ width: size, height: size, flex: 'none' }} />
  );
}

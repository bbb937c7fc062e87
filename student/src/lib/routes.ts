// The app's addresses. QR codes deliver them upper-cased, so matching ignores case.
import { normalizeCode } from './code';

export type Route =
  | { kind: 'join' }
  | { kind: 'about' }
  | { kind: 'session'; code: string }
  | { kind: 'remote'; token: string }
  | { kind: 'not-found' };

function decode(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

export function parseRoute(pathname: string): Route {
  const parts = pathname.split('/').filter((p) => p !== '');
  if (parts.length === 0) return { kind: 'join' };
  const head = parts[0].toLowerCase();
  if (parts.length === 1 && head === 'join') return { kind: 'join' };
  if (parts.length === 1 && head === 'about') return { kind: 'about' };
  if (parts.length === 2 && head === 's') {
    const code = normalizeCode(decode(parts[1]));
    return code ? { kind: 'session', code } : { kind: 'join' };
  }
  // Tokens are lower-case hex; scanners hand them over upper-cased.
  if (parts.length === 2 && head === 'r') return { kind: 'remote', token: decode(parts[1]).trim().toLowerCase() };
  return { kind: 'not-found' };
}

export function sessionPath(code: string): string {
  return `/s/${encodeURIComponent(code)}`;
}

export function isRemoteTokenShaped(token: string): boolean {
  return /^[0-9a-f]{32}$/.test(token);
}

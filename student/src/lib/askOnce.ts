// A question travels with an id made on the phone, so that sending it again
// after a lost answer stores it once. While the network is down the page keeps
// trying on a growing wait, and at once when the browser says it is back.
import { errorCode } from './messages';

type Bytes = Uint8Array<ArrayBuffer>;

/**
 * A random version-4 UUID. `crypto.randomUUID` exists only on secure pages,
 * and phones in the room open the app over plain http.
 */
export function newRequestId(random: (bytes: Bytes) => Bytes = (b) => crypto.getRandomValues(b)): string {
  const b = random(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** The request never got an answer: it may or may not have reached the server. */
export function isNetworkFailure(error: unknown): boolean {
  return (errorCode(error) ?? '').toLowerCase().includes('fetch');
}

/** The wait before sending again after `failures` lost tries: 1 s, 2 s, 4 s … at most 30 s. */
export function askRetryDelay(failures: number): number {
  return Math.min(1000 * 2 ** Math.max(0, Math.min(failures, 10)), 30_000);
}

/** Resolves after `ms`, or sooner when the browser reports the network back. */
export function networkOrDelay(ms: number): Promise<void> {
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      window.removeEventListener('online', done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    window.addEventListener('online', done);
  });
}

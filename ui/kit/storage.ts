// Local storage that never throws: private modes, full quotas and disabled
// storage must not break a page, so a failed read is "no value" and a failed
// write is simply lost.

function store(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

export function readStorage(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStorage(key: string, value: string): void {
  try {
    store()?.setItem(key, value);
  } catch {
    // ignored: the value just isn't remembered
  }
}

export function removeStorage(key: string): void {
  try {
    store()?.removeItem(key);
  } catch {
    // ignored
  }
}

export const STORAGE_PREFIX = 'quillora-prototypes';
export const THEME_KEY = `${STORAGE_PREFIX}.theme`;
export const REPORT_EMAIL_KEY = `${STORAGE_PREFIX}.report-email`;
export const remoteTokenKey = (sessionId: string) => `${STORAGE_PREFIX}.remote.${sessionId}`;

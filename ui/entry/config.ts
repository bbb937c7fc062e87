import profiles from '../config/profiles.json';

export interface UiConfig {
  supabaseUrl: string;
  key: string;
  studentUrl: string;
}

export type CheckResult = { ok: true } | { ok: false; reason: string };

export interface AllowedAddresses {
  supabaseUrl: string;
  studentUrl: string;
}

/**
 * A build profile: the addresses the guard allows. A profile that learns its
 * student address asks the running local backend, at the allowed backend
 * address, which address the room reaches it by (it changes with the network).
 */
export interface Profile {
  supabaseUrl: string;
  studentUrl: string;
  studentUrlFromBackend?: boolean;
}

type ProfileName = keyof typeof profiles;

/** The build's configuration, fixed when the UI is built (`npm run setup:env`). */
export const uiConfig: UiConfig = {
  supabaseUrl: import.meta.env.VITE_SUPABASE_URL ?? '',
  key: import.meta.env.VITE_SUPABASE_KEY ?? '',
  studentUrl: import.meta.env.VITE_STUDENT_URL ?? '',
};

/**
 * The addresses the build profile allows. They come from the profile, not from
 * the env file, so an env file that points elsewhere is caught by the guard.
 */
export const buildProfile: Profile =
  (profiles as Record<string, Profile>)[(import.meta.env.VITE_QUILLORA_PROFILE || 'local') as ProfileName] ??
  profiles.local;

export const allowedAddresses: AllowedAddresses = {
  supabaseUrl: buildProfile.supabaseUrl,
  studentUrl: buildProfile.studentUrl,
};

const SECRET_KEY_PREFIX = 'sb_secret_';

function decodeBase64Url(piece: string): string {
  let b64 = piece.replace(/-/g, '+').replace(/_/g, '/');
  while (b64.length % 4 !== 0) b64 += '=';
  const binary = atob(b64);
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
}

export function isServerSideKey(key: string): boolean {
  if (key.startsWith(SECRET_KEY_PREFIX)) return true;
  const payload = key.split('.')[1];
  if (!payload) return false;
  try {
    const claims: unknown = JSON.parse(decodeBase64Url(payload));
    return typeof claims === 'object' && claims !== null && (claims as { role?: unknown }).role === 'service_role';
  } catch {
    return false;
  }
}

export function checkUiConfig(config: UiConfig, allowed: AllowedAddresses = allowedAddresses): CheckResult {
  if (!config.supabaseUrl || !config.key || !config.studentUrl) {
    return { ok: false, reason: 'Missing configuration: run `npm run setup:env`.' };
  }
  if (config.supabaseUrl !== allowed.supabaseUrl) {
    return { ok: false, reason: 'Only the Quillora Pro Supabase project is allowed.' };
  }
  if (config.studentUrl !== allowed.studentUrl) {
    return { ok: false, reason: 'The QR code may point only to the prototypes student site.' };
  }
  if (isServerSideKey(config.key)) {
    return { ok: false, reason: 'A server-side key must never be used here.' };
  }
  return { ok: true };
}

/**
 * An announced student address as a plain origin ("http://10.0.0.5:54321"), or
 * null when it is anything else: a QR code never carries a path, a query or
 * credentials that an answer slipped in.
 */
export function plainOrigin(address: unknown): string | null {
  if (typeof address !== 'string') return null;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  const plain =
    (url.protocol === 'http:' || url.protocol === 'https:') &&
    !url.username &&
    !url.password &&
    url.pathname === '/' &&
    !url.search &&
    !url.hash &&
    !/[?#@\s]/.test(address);
  return plain ? url.origin : null;
}

export interface GuardResult {
  verdict: CheckResult;
  /** The student address the screens show and encode. */
  studentUrl: string;
}

/**
 * The configuration guard over a build: the build's addresses must be the
 * profile's. A profile that learns its student address then takes the one the
 * local backend announced (when it is a plain origin) in place of its own;
 * every other profile ignores announcements.
 */
export function guardConfig(build: UiConfig, profile: Profile, announced: string | null): GuardResult {
  const verdict = checkUiConfig(build, { supabaseUrl: profile.supabaseUrl, studentUrl: profile.studentUrl });
  const learned = verdict.ok && profile.studentUrlFromBackend ? plainOrigin(announced) : null;
  return { verdict, studentUrl: learned ?? build.studentUrl };
}

/** The path of the local backend that names the address phones reach it by. */
export const STUDENT_URL_PATH = '/local/v1/student-url';

/** Asks the local backend for the room's student address; null when it cannot say. */
export async function askStudentUrl(
  supabaseUrl: string,
  fetchFn: typeof fetch = (...args) => fetch(...args),
  timeoutMs = 4000,
): Promise<string | null> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  try {
    const res = await fetchFn(`${supabaseUrl.replace(/\/+$/, '')}${STUDENT_URL_PATH}`, {
      signal: abort.signal,
      cache: 'no-store',
    });
    if (!res.ok) return null;
    const body: unknown = await res.json();
    const url = (body as { studentUrl?: unknown } | null)?.studentUrl;
    return typeof url === 'string' ? url : null;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

let activeStudentUrl = uiConfig.studentUrl;

/** The student address of this page, set once by the entry before an application loads. */
export const studentUrl = (): string => activeStudentUrl;

export function setStudentUrl(url: string): void {
  activeStudentUrl = url;
}

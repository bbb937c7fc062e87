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
export const allowedAddresses: AllowedAddresses = (() => {
  const name = (import.meta.env.VITE_QUILLORA_PROFILE || 'local') as ProfileName;
  const profile = profiles[name] ?? profiles.local;
  return { supabaseUrl: profile.supabaseUrl, studentUrl: profile.studentUrl };
})();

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

// One backend client per page, signed in anonymously under the app's own storage key.
import { createClient, type SupabaseClient } from '@supabase/supabase-js';

export const STORAGE_KEY = 'quillora-student';

export interface Config {
  url: string;
  key: string;
}

/**
 * The build's backend settings, or null when the build was made without them.
 * The local backend serves this app itself, so a built page of the local
 * profile talks to the address it was opened by: a phone in the room reaches
 * the teacher's machine by the room's address, never by its loopback one.
 */
export function buildConfig(
  env: Record<string, unknown> = import.meta.env,
  pageOrigin: string = typeof location === 'undefined' ? '' : location.origin,
): Config | null {
  const text = (name: string) => (typeof env[name] === 'string' ? (env[name] as string).trim() : '');
  const local = (text('VITE_QUILLORA_PROFILE') || 'local') === 'local' && env.DEV !== true;
  const url = local && /^https?:\/\/[^\s/]+$/i.test(pageOrigin) ? pageOrigin : text('VITE_SUPABASE_URL');
  const key = text('VITE_SUPABASE_KEY');
  if (!/^https?:\/\/[^\s]+$/i.test(url) || key === '') return null;
  return { url: url.replace(/\/+$/, ''), key };
}

let shared: SupabaseClient | null = null;

export function getClient(config: Config): SupabaseClient {
  shared ??= createClient(config.url, config.key, {
    auth: {
      storageKey: STORAGE_KEY,
      persistSession: true,
      autoRefreshToken: true,
      detectSessionInUrl: false,
    },
  });
  return shared;
}

function statusOf(error: unknown): number | undefined {
  const status = (error as { status?: unknown } | null)?.status;
  return typeof status === 'number' ? status : undefined;
}

/**
 * Makes sure the page holds a session: reuses the saved one while the server still knows its
 * user, otherwise starts a fresh anonymous one. Throws the sign-in error when that fails.
 */
export function ensureSignedIn(client: SupabaseClient): Promise<void> {
  // Pages that ask at the same moment share one attempt, so one visit makes one user.
  let attempt = inFlight.get(client);
  if (!attempt) {
    attempt = signIn(client).finally(() => inFlight.delete(client));
    inFlight.set(client, attempt);
  }
  return attempt;
}

const inFlight = new WeakMap<SupabaseClient, Promise<void>>();

async function signIn(client: SupabaseClient): Promise<void> {
  const { data } = await client.auth.getSession();
  if (data.session) {
    const check = await client.auth.getUser();
    if (!check.error) return;
    const status = statusOf(check.error);
    // Only a refusal drops the saved identity; a network failure keeps it for later.
    if (status !== 401 && status !== 403) return;
    await client.auth.signOut({ scope: 'local' });
  }
  const { error } = await client.auth.signInAnonymously();
  if (error) throw error;
}

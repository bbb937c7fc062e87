// One backend client per page, signed in anonymously under the app's own storage key.
// It is put together from the client library's auth, REST and real-time parts
// the way the library's full client does, leaving out storage and functions,
// which a phone never uses and every phone in the room would download.
import { AuthClient } from '@supabase/auth-js';
import { PostgrestClient } from '@supabase/postgrest-js';
import { RealtimeClient } from '@supabase/realtime-js';
import type { SupabaseClient } from '@supabase/supabase-js';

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

/** The parts of the backend client the student app uses. */
export type StudentClient = Pick<SupabaseClient, 'auth' | 'from' | 'rpc' | 'channel' | 'removeChannel' | 'realtime'>;

let shared: StudentClient | null = null;

export function getClient(config: Config): StudentClient {
  shared ??= createStudentClient(config);
  return shared;
}

function createStudentClient({ url, key }: Config): StudentClient {
  const base = `${url}/`;
  const auth = new AuthClient({
    url: new URL('auth/v1', base).href,
    headers: { Authorization: `Bearer ${key}`, apikey: key },
    storageKey: STORAGE_KEY,
    persistSession: true,
    autoRefreshToken: true,
    detectSessionInUrl: false,
  });
  const accessToken = async () => (await auth.getSession()).data.session?.access_token ?? key;
  const fetchWithAuth: typeof fetch = async (input, init) => {
    const headers = new Headers(init?.headers);
    if (!headers.has('apikey')) headers.set('apikey', key);
    if (!headers.has('Authorization')) headers.set('Authorization', `Bearer ${await accessToken()}`);
    return fetch(input, { ...init, headers });
  };
  const realtimeUrl = new URL('realtime/v1', base);
  realtimeUrl.protocol = realtimeUrl.protocol.replace('http', 'ws');
  const realtime = new RealtimeClient(realtimeUrl.href, { accessToken, fetch: fetchWithAuth, params: { apikey: key } });
  const rest = new PostgrestClient(new URL('rest/v1', base).href, { fetch: fetchWithAuth });
  // The channel follows the session's token as it is renewed, and drops it at sign-out.
  let token: string | undefined;
  auth.onAuthStateChange((event, session) => {
    if ((event === 'TOKEN_REFRESHED' || event === 'SIGNED_IN') && token !== session?.access_token) {
      token = session?.access_token;
      void realtime.setAuth(token);
    } else if (event === 'SIGNED_OUT') {
      token = undefined;
      void realtime.setAuth();
    }
  });
  const client = {
    auth,
    realtime,
    from: (relation: string) => rest.from(relation),
    rpc: (fn: string, args?: Record<string, unknown>, options?: Parameters<typeof rest.rpc>[2]) =>
      rest.rpc(fn, args, options),
    channel: (name: string, opts: Parameters<typeof realtime.channel>[1] = { config: {} }) =>
      realtime.channel(name, opts),
    removeChannel: (channel: Parameters<typeof realtime.removeChannel>[0]) => realtime.removeChannel(channel),
  };
  return client as unknown as StudentClient;
}

function statusOf(error: unknown): number | undefined {
  const status = (error as { status?: unknown } | null)?.status;
  return typeof status === 'number' ? status : undefined;
}

/**
 * Makes sure the page holds a session: reuses the saved one while the server still knows its
 * user, otherwise starts a fresh anonymous one. Throws the sign-in error when that fails.
 */
export function ensureSignedIn(client: Pick<StudentClient, 'auth'>): Promise<void> {
  // Pages that ask at the same moment share one attempt, so one visit makes one user.
  let attempt = inFlight.get(client);
  if (!attempt) {
    attempt = signIn(client).finally(() => inFlight.delete(client));
    inFlight.set(client, attempt);
  }
  return attempt;
}

const inFlight = new WeakMap<Pick<StudentClient, 'auth'>, Promise<void>>();

async function signIn(client: Pick<StudentClient, 'auth'>): Promise<void> {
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

// The one backend client of a page. Created on first use so that a page that
// never manages classes (the overlay) never builds it.
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { studentUrl, uiConfig } from '../entry/config';
import { readStorage, removeStorage, STORAGE_PREFIX, writeStorage } from '../kit/storage';
import { retryDelay } from './retry';

export const SESSION_STORAGE_KEY = STORAGE_PREFIX;

/** The saved sign-in goes through the same failure-tolerant storage as everything else. */
const safeStorage = {
  getItem: (key: string) => readStorage(key),
  setItem: (key: string, value: string) => writeStorage(key, value),
  removeItem: (key: string) => removeStorage(key),
};

export function createLabClient(url: string, key: string): SupabaseClient {
  return createClient(url, key, {
    auth: {
      persistSession: true,
      autoRefreshToken: true,
      detectSessionInUrl: false,
      storageKey: SESSION_STORAGE_KEY,
      storage: safeStorage,
    },
    // the real-time link comes back on the same schedule as every other retrying step
    realtime: { reconnectAfterMs: (tries: number) => retryDelay(tries) },
  });
}

let shared: SupabaseClient | null = null;

export function labClient(): SupabaseClient {
  shared ??= createLabClient(uiConfig.supabaseUrl, uiConfig.key);
  return shared;
}

/** The student web app's base address, published as the Snapshot's `studentWebUrl`. */
export const studentWebUrl = (): string => studentUrl();

/**
 * Where the send-report endpoint is asked: the build's own student address. For
 * the local backend that is this computer, which the room address also leads to.
 */
export const reportSiteUrl = (): string => uiConfig.studentUrl;

// How the controller reads the backend client's answers: one settled record per
// call, whether the call answered with an error or threw without one.
import type { SupabaseClient } from '@supabase/supabase-js';
import type { ClassSession, Poll } from '@quillora/model/types';

export type LabClient = Pick<SupabaseClient, 'auth' | 'from' | 'rpc' | 'channel' | 'removeChannel' | 'realtime'>;

export interface Settled<T> {
  data: T | null;
  error: unknown;
  failed: boolean;
  /** The HTTP status of the answer, when there was one. */
  status?: number;
}

export async function settle<T>(call: PromiseLike<{ data: T; error: unknown; status?: number }>): Promise<Settled<T>> {
  try {
    const { data, error, status } = await call;
    return { data: error ? null : data, error, failed: Boolean(error), status };
  } catch (thrown) {
    return { data: null, error: thrown, failed: true };
  }
}

/** The gateway refuses a call made without a signed-in user with 401. */
export const isUnauthorized = (result: Settled<unknown>): boolean =>
  result.failed && (result.status === 401 || (result.error as { status?: unknown } | null)?.status === 401);

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function isSessionRecord(value: unknown): value is ClassSession {
  return isRecord(value) && typeof value.id === 'string';
}

export function isPollRecord(value: unknown): value is Poll {
  return isRecord(value) && value.id !== undefined && value.id !== null;
}

/** The error code a failed call carries as its message, if any. */
export function errorCode(error: unknown): string | null {
  const message = isRecord(error) ? error.message : error;
  return typeof message === 'string' ? message : null;
}

/** Gives a channel up without waiting; removing one that never joined may throw or reject. */
export function releaseChannel(
  client: Pick<LabClient, 'removeChannel'>,
  channel: Parameters<LabClient['removeChannel']>[0],
) {
  try {
    void Promise.resolve(client.removeChannel(channel)).catch(() => undefined);
  } catch {
    // nothing to release
  }
}

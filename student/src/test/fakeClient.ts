// A narrow stand-in for the backend client: a saved session and one observable channel.
import type { SupabaseClient } from '@supabase/supabase-js';

type Handler = (message: { payload: unknown }) => void;

export function fakeClient() {
  const handlers = new Map<string, Handler>();
  let statusCallback: ((status: string, error?: Error) => void) | null = null;
  const channelNames: string[] = [];
  const channel = {
    on(_type: string, filter: { event: string }, handler: Handler) {
      handlers.set(filter.event, handler);
      return channel;
    },
    subscribe(callback: (status: string, error?: Error) => void) {
      statusCallback = callback;
      return channel;
    },
  };
  const client = {
    auth: {
      getSession: async () => ({ data: { session: { access_token: 't' } } }),
      getUser: async () => ({ data: { user: { id: 'u' } }, error: null }),
      signInAnonymously: async () => ({ error: null }),
      signOut: async () => ({ error: null }),
    },
    realtime: { setAuth: async () => undefined },
    channel(name: string, options: unknown) {
      channelNames.push(name);
      expect(options).toEqual({ config: { private: true } });
      return channel;
    },
    removeChannel: async () => 'ok',
  };
  return {
    client: client as unknown as SupabaseClient,
    channelNames,
    broadcast(event: string, payload: unknown) {
      const handler = handlers.get(event);
      if (!handler) throw new Error(`no handler for ${event}`);
      handler({ payload });
    },
    status(value: string, error?: Error) {
      statusCallback?.(value, error);
    },
  };
}

// A recording stand-in for the backend client, for unit tests where the order
// of replies matters. Every call is recorded and stays pending until the test
// answers it, so a test can deliver replies in any order.

export interface Pending<T = unknown> {
  kind: 'rpc' | 'query' | 'auth' | 'setAuth' | 'removeChannel';
  name: string;
  args: unknown;
  settled: boolean;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export class FakeChannel {
  handlers = new Map<string, Array<(message: { type: string; event: string; payload: unknown }) => void>>();
  statusCallback: ((status: string, err?: Error) => void) | null = null;
  subscribed = false;
  removed = false;
  constructor(
    readonly name: string,
    readonly options: unknown,
  ) {}
  systemHandlers: Array<(message: unknown) => void> = [];
  on(
    type: string,
    filter: { event?: string },
    callback: (message: { type: string; event: string; payload: unknown }) => void,
  ) {
    if (type === 'system') {
      this.systemHandlers.push(callback as (message: unknown) => void);
      return this;
    }
    if (type !== 'broadcast' || filter.event === undefined) throw new Error(`unexpected listener type ${type}`);
    const list = this.handlers.get(filter.event) ?? [];
    list.push(callback);
    this.handlers.set(filter.event, list);
    return this;
  }
  subscribe(callback?: (status: string, err?: Error) => void) {
    this.subscribed = true;
    this.statusCallback = callback ?? null;
    return this;
  }
  /** Delivers a broadcast as the server would. */
  broadcast(event: string, payload: unknown) {
    for (const handler of this.handlers.get(event) ?? []) handler({ type: 'broadcast', event, payload });
  }
  status(status: string, err?: Error) {
    this.statusCallback?.(status, err);
  }
  /** A system message of the realtime service, such as the notice before a quota drop. */
  system(message: unknown) {
    for (const handler of this.systemHandlers) handler(message);
  }
}

type Row = Record<string, unknown>;

export class FakeQuery implements PromiseLike<{ data: unknown; error: unknown }> {
  ops: Array<[string, unknown[]]> = [];
  private pending: Promise<{ data: unknown; error: unknown }> | null = null;
  constructor(
    private readonly fake: FakeClient,
    readonly table: string,
  ) {}
  private op(name: string, args: unknown[]) {
    this.ops.push([name, args]);
    return this;
  }
  select(...args: unknown[]) {
    return this.op('select', args);
  }
  update(...args: unknown[]) {
    return this.op('update', args);
  }
  eq(...args: unknown[]) {
    return this.op('eq', args);
  }
  gt(...args: unknown[]) {
    return this.op('gt', args);
  }
  in(...args: unknown[]) {
    return this.op('in', args);
  }
  order(...args: unknown[]) {
    return this.op('order', args);
  }
  limit(...args: unknown[]) {
    return this.op('limit', args);
  }
  retry(...args: unknown[]) {
    return this.op('retry', args);
  }
  then<A = { data: unknown; error: unknown }, B = never>(
    onfulfilled?: ((value: { data: unknown; error: unknown }) => A | PromiseLike<A>) | null,
    onrejected?: ((reason: unknown) => B | PromiseLike<B>) | null,
  ): PromiseLike<A | B> {
    if (!this.pending) this.pending = this.fake.record('query', this.table, this.ops);
    return this.pending.then(onfulfilled, onrejected);
  }
  /** The argument of the first op of that name. */
  arg(name: string, index = 0): unknown {
    return this.ops.find(([n]) => n === name)?.[1][index];
  }
}

export class FakeClient {
  calls: Pending[] = [];
  channels: FakeChannel[] = [];
  authListeners: Array<(event: string, session: unknown) => void> = [];
  /** When true, realtime.setAuth resolves at once. */
  autoSetAuth = true;
  accessToken: string | null = 'token-1';

  record<T>(kind: Pending['kind'], name: string, args: unknown): Promise<T> {
    let resolve!: (v: T) => void;
    let reject!: (r: unknown) => void;
    const promise = new Promise<T>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    const call: Pending<T> = {
      kind,
      name,
      args,
      settled: false,
      resolve: (v) => {
        call.settled = true;
        resolve(v);
      },
      reject: (r) => {
        call.settled = true;
        reject(r);
      },
    };
    this.calls.push(call as Pending);
    return promise;
  }

  auth = {
    onAuthStateChange: (callback: (event: string, session: unknown) => void) => {
      this.authListeners.push(callback);
      return {
        data: {
          subscription: {
            unsubscribe: () => {
              this.authListeners = this.authListeners.filter((l) => l !== callback);
            },
          },
        },
      };
    },
    getSession: () => this.record('auth', 'getSession', undefined),
    getUser: () => this.record('auth', 'getUser', undefined),
    signInAnonymously: () => this.record('auth', 'signInAnonymously', undefined),
    signOut: (options?: unknown) => this.record('auth', 'signOut', options),
  };

  /** The real-time socket's state as the client reports it, and the calls that open and close it. */
  socketState = 'open';
  socketCalls: string[] = [];

  realtime = {
    setAuth: (token?: string | null) =>
      this.autoSetAuth ? Promise.resolve() : this.record<void>('setAuth', 'setAuth', token),
    connectionState: () => this.socketState,
    connect: () => {
      this.socketCalls.push('connect');
      this.socketState = 'connecting';
    },
    disconnect: () => {
      this.socketCalls.push('disconnect');
      this.socketState = 'closed';
      return Promise.resolve('ok');
    },
  };

  channel(name: string, options?: unknown) {
    const channel = new FakeChannel(name, options);
    this.channels.push(channel);
    return channel;
  }

  removeChannel(channel: FakeChannel) {
    channel.removed = true;
    return Promise.resolve('ok');
  }

  from(table: string) {
    return new FakeQuery(this, table);
  }

  rpc(name: string, args?: unknown) {
    return this.record('rpc', name, args);
  }

  // --- test helpers ---

  emitAuth(event: string, session: unknown) {
    for (const listener of [...this.authListeners]) listener(event, session);
  }

  /** Pending calls matching a name (rpc name, table or auth method). */
  pending(name?: string): Pending[] {
    return this.calls.filter((c) => !c.settled && (name === undefined || c.name === name));
  }

  /** The oldest pending call of that name; fails the test when there is none. */
  next(name: string): Pending {
    const call = this.pending(name)[0];
    if (!call)
      throw new Error(
        `no pending call "${name}" (pending: ${
          this.pending()
            .map((c) => c.name)
            .join(', ') || 'none'
        })`,
      );
    return call;
  }

  answer(name: string, data: unknown, error: unknown = null) {
    this.next(name).resolve({ data, error });
  }

  callNames(): string[] {
    return this.calls.map((c) => c.name);
  }

  lastChannel(name: string): FakeChannel {
    const found = [...this.channels].reverse().find((c) => c.name === name);
    if (!found) throw new Error(`no channel ${name}`);
    return found;
  }
}

/** Lets pending promise callbacks run. */
export async function flush(times = 5): Promise<void> {
  for (let i = 0; i < times; i++) await Promise.resolve();
}

export function question(id: string, overrides: Partial<Row> = {}) {
  return {
    id,
    session_id: 's1',
    body: `Question ${id}?`,
    status: 'active' as const,
    votes_count: 0,
    created_at: '2025-03-03T09:00:00.000Z',
    answered_at: null,
    ...overrides,
  };
}

export function classSession(id: string, overrides: Partial<Row> = {}) {
  return {
    id,
    code: 'ABCDEF',
    title: null,
    status: 'active' as const,
    created_at: '2025-03-03T09:05:00.000Z',
    closed_at: null,
    expires_at: '2999-01-01T00:00:00.000Z',
    ...overrides,
  };
}

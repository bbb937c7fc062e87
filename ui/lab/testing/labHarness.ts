// The controller over a recording client, a recording host and a hand-driven
// timer scheduler, for the controller's unit tests.
import { vi } from 'vitest';
import { FakeClient, flush } from '@quillora/model/testing/fakeClient';
import { createLabControllerCore, type LabClient, type LabHost } from '../core';
import type { FrameScheduler } from '../emitter';
import type { ClassSession } from '@quillora/model/types';

export const TOKEN = '0123456789abcdef0123456789abcdef';
export const NOW = new Date('2025-03-03T10:00:00.000Z');

export class FakeHost implements LabHost {
  inDesktopHost = true;
  handlers = new Map<string, (payload: unknown) => void>();
  emits: Array<{ label: string; event: string; payload: unknown }> = [];
  invokes: string[] = [];
  listen<T>(event: string, handler: (payload: T) => void) {
    this.handlers.set(event, handler as (payload: unknown) => void);
    return Promise.resolve(() => this.handlers.delete(event));
  }
  emitTo(label: string, event: string, payload?: unknown) {
    this.emits.push({ label, event, payload: JSON.parse(JSON.stringify(payload)) });
    return Promise.resolve();
  }
  invoke<T>(command: string) {
    this.invokes.push(command);
    return Promise.resolve(undefined as T);
  }
  fire(event: string, payload?: unknown) {
    this.handlers.get(event)?.(payload);
  }
}

export class ManualScheduler implements FrameScheduler {
  timers = new Map<number, () => void>();
  /** The clock the emitter reads; tests move it by hand. */
  time = 0;
  private id = 0;
  now() {
    return this.time;
  }
  setTimer(cb: () => void) {
    this.timers.set(++this.id, cb);
    return this.id;
  }
  clearTimer(h: unknown) {
    this.timers.delete(h as number);
  }
  runTimers() {
    for (const [id, cb] of [...this.timers]) {
      this.timers.delete(id);
      cb();
    }
  }
}

export function make({ desktop = true, network = null as EventTarget | null } = {}) {
  const fake = new FakeClient();
  const host = new FakeHost();
  host.inDesktopHost = desktop;
  const scheduler = new ManualScheduler();
  const log = vi.fn();
  const core = createLabControllerCore({
    client: fake as unknown as LabClient,
    host,
    studentWebUrl: 'https://students.example/',
    now: () => NOW,
    scheduler,
    log,
    network: network as unknown as Window | null,
  });
  const snap = () => core.getView().snapshot;
  return { fake, host, scheduler, core, snap, log };
}

/** Signs in with no saved session and restores the given class (or none); a start made already is kept. */
export async function signedIn(ctx: ReturnType<typeof make>, running: ClassSession | null = null) {
  ctx.core.start();
  await flush();
  ctx.fake.answer('getSession', { session: null });
  await flush();
  ctx.fake.answer('signInAnonymously', { session: {} });
  await flush();
  ctx.fake.answer('sessions', running ? [running] : []);
  await flush();
}

// @vitest-environment node
// The controller with the real client library against the real local backend
// (started by `make test`). A second anonymous user plays the student.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { MemoryStorage } from './memoryStorage';

const localStorage = new MemoryStorage();
const window = { localStorage };

beforeAll(() => {
  // node has no WebSocket or window of its own; give the client what a page has
  Object.assign(globalThis, { WebSocket, window });
});
import { createLabClient } from '../client';
import { createLabControllerCore, type LabCore, type LabHost, type LabView } from '../core';

const API_URL = process.env.QUILLORA_API_URL;
const ROOT = process.env.QUILLORA_ROOT ?? join(import.meta.dirname, '../../..');

function backendKeys(): { publishable_key: string; secret_key: string } {
  return JSON.parse(readFileSync(join(ROOT, '.local/backend/secrets.json'), 'utf8')) as {
    publishable_key: string;
    secret_key: string;
  };
}

const publishableKey = (): string => backendKeys().publishable_key;

const browserHost: LabHost = {
  inDesktopHost: false,
  listen: () => Promise.reject(new Error('no host')),
  emitTo: () => Promise.reject(new Error('no host')),
  invoke: () => Promise.reject(new Error('no host')),
};

async function waitFor<T>(what: string, probe: () => T | undefined | null | false, timeoutMs = 10_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

async function student(): Promise<SupabaseClient> {
  const client = createClient(API_URL!, publishableKey(), {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  });
  const { error } = await client.auth.signInAnonymously();
  if (error) throw error;
  return client;
}

async function call<T>(client: SupabaseClient, name: string, args: Record<string, unknown>): Promise<T> {
  const { data, error } = await client.rpc(name, args);
  if (error) throw new Error(`${name}: ${error.message}`);
  return data as T;
}

const cores: LabCore[] = [];
const clients: SupabaseClient[] = [];

function teacher(): LabCore {
  const client = createLabClient(API_URL!, publishableKey());
  clients.push(client);
  const core = createLabControllerCore({ client, host: browserHost, studentWebUrl: 'http://127.0.0.1:54321' });
  cores.push(core);
  core.start();
  return core;
}

const view = (core: LabCore): LabView => core.getView();

afterAll(async () => {
  for (const core of cores) core.dispose();
  for (const client of clients) await client.removeAllChannels();
});

describe.skipIf(!API_URL)('lab controller against the local backend', () => {
  it(
    'runs a whole class: questions, status, poll, reactions, remote, end and past classes',
    { timeout: 60_000 },
    async () => {
      window.localStorage.clear();
      const lab = teacher();
      await waitFor('restore', () => !view(lab).loading);
      expect(view(lab).authFailed).toBe(false);
      expect(view(lab).snapshot.session).toBeNull();

      expect(await lab.startClass()).toBeUndefined();
      const session = view(lab).snapshot.session!;
      expect(session.status).toBe('active');
      await waitFor('class channel live', () => view(lab).snapshot.realtimeStatus === 'live');

      // a student's question arrives over the channel and is merged
      const pupil = await student();
      await call(pupil, 'join_session', { p_code: session.code });
      const asked = await call<{ id: string }>(pupil, 'ask_question', {
        p_session_id: session.id,
        p_body: 'Why is the sky blue?',
      });
      const arrived = await waitFor('question', () => view(lab).snapshot.questions.find((q) => q.id === asked.id));
      expect(arrived).toMatchObject({ body: 'Why is the sky blue?', status: 'active', votes_count: 0 });
      await call(pupil, 'vote_question', { p_question_id: asked.id });
      await waitFor('vote', () => view(lab).snapshot.questions.find((q) => q.id === asked.id)?.votes_count === 1);

      // set status round trip: shown at once, stored by the backend
      lab.dispatch({ type: 'set-status', id: asked.id, status: 'answered' });
      expect(view(lab).snapshot.questions.find((q) => q.id === asked.id)?.status).toBe('answered');
      const stored = await waitForAsync(
        async () => (await lab.loadQuestions(session.id)).find((q) => q.id === asked.id)?.status === 'answered',
      );
      expect(stored).toBe(true);
      expect(view(lab).snapshot.error).toBeNull();

      // poll with live counts
      expect(await lab.createPoll('Ready?', ['Yes', 'No'])).toBe(true);
      const poll = view(lab).snapshot.poll.poll!;
      expect(poll).toMatchObject({ status: 'open', question: 'Ready?', options: ['Yes', 'No'] });
      await call(pupil, 'vote_poll', { p_poll_id: poll.id, p_option: 1 });
      await waitFor('poll counts', () => view(lab).snapshot.poll.poll?.total === 1);
      expect(view(lab).snapshot.poll.poll?.counts).toEqual([0, 1]);
      await lab.closePoll();
      expect(view(lab).snapshot.poll).toMatchObject({
        busy: false,
        error: null,
        poll: { id: poll.id, status: 'closed' },
      });
      expect(await lab.createPoll('Bad', ['Same', 'same'])).toBe(false);
      expect(view(lab).snapshot.poll.error).toBe('Two answers are the same.');

      // reactions
      await call(pupil, 'react_to_question', { p_question_id: asked.id, p_reaction: 'wow' });
      await waitFor('reaction', () => view(lab).snapshot.reactions[asked.id]?.wow === 1);

      // phone remote: token, then commands numbered by seq
      lab.dispatch({ type: 'create-remote' });
      const url = await waitFor('remote url', () => view(lab).snapshot.remote.url);
      const token = url.split('/r/')[1];
      expect(token).toMatch(/^[0-9a-f]{32}$/);
      expect(window.localStorage.getItem(`quillora-prototypes.remote.${session.id}`)).toBe(token);
      const phone = await student();
      const teacherClient = clients.at(-1)!;
      await waitFor('remote channel joined', () =>
        teacherClient.realtime
          .getChannels()
          .some((c) => c.topic === `realtime:remote:${session.id}` && c.state === 'joined'),
      );
      await call(phone, 'send_remote_command', { p_token: token, p_command: 'down' });
      await waitFor('first command', () => view(lab).snapshot.remote.last?.seq === 1);
      await call(phone, 'send_remote_command', { p_token: token, p_command: 'down' });
      await waitFor('second command', () => view(lab).snapshot.remote.last?.seq === 2);
      expect(view(lab).snapshot.remote.last).toEqual({ seq: 2, command: 'down' });

      // end of class
      expect(await lab.endSession()).toBe(true);
      expect(view(lab).snapshot.session).toBeNull();
      expect(view(lab).ended).toMatchObject({ id: session.id, status: 'closed' });
      expect(window.localStorage.getItem(`quillora-prototypes.remote.${session.id}`)).toBeNull();

      const past = await lab.loadPastClasses();
      expect(past.find((p) => p.session.id === session.id)).toMatchObject({ questions: 1, answered: 1, votes: 1 });
      for (const c of [pupil, phone]) await c.removeAllChannels();
    },
  );

  it('reads every question of a class larger than one response of the backend', { timeout: 60_000 }, async () => {
    window.localStorage.clear();
    const lab = teacher();
    await waitFor('restore', () => !view(lab).loading);
    await lab.startClass();
    const session = view(lab).snapshot.session!;
    // The operator's key stores the class's questions in one request; 1 in 3 answered, 1 in 5 hidden.
    const operator = createClient(API_URL!, backendKeys().secret_key, {
      auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    });
    const rows = Array.from({ length: 1500 }, (_, i) => ({
      session_id: session.id,
      body: `Question number ${i + 1}?`,
      status: i % 5 === 0 ? 'hidden' : i % 3 === 0 ? 'answered' : 'active',
      votes_count: i % 2,
    }));
    const { error } = await operator.from('questions').insert(rows);
    expect(error).toBeNull();

    // One plain request stops at the backend's cap, as on a hosted project.
    const capped = await clients.at(-1)!.from('questions').select('id').eq('session_id', session.id);
    expect(capped.data).toHaveLength(1000);

    const questions = await lab.loadQuestions(session.id);
    expect(questions).toHaveLength(1500);
    expect(new Set(questions.map((q) => q.id)).size).toBe(1500);
    expect(new Set(questions.map((q) => q.body))).toEqual(new Set(rows.map((r) => r.body)));

    expect(await lab.endSession()).toBe(true);
    const past = (await lab.loadPastClasses()).find((p) => p.session.id === session.id);
    const shown = rows.filter((r) => r.status !== 'hidden');
    expect(past).toMatchObject({
      questions: shown.length,
      answered: shown.filter((r) => r.status === 'answered').length,
      votes: shown.reduce((sum, r) => sum + r.votes_count, 0),
    });
  });

  it('restores a running class after a restart, with its stored remote token', { timeout: 30_000 }, async () => {
    window.localStorage.clear();
    const first = teacher();
    await waitFor('restore', () => !view(first).loading);
    await first.startClass();
    const session = view(first).snapshot.session!;
    first.dispatch({ type: 'create-remote' });
    const url = await waitFor('remote url', () => view(first).snapshot.remote.url);
    first.dispose();

    const second = teacher(); // same local storage: the saved sign-in and the token
    await waitFor('restore', () => !view(second).loading);
    expect(view(second).snapshot.session?.id).toBe(session.id);
    expect(view(second).snapshot.remote.url).toBe(url);
    expect(await second.endSession()).toBe(true);
  });
});

async function waitForAsync(probe: () => Promise<boolean>, timeoutMs = 10_000): Promise<boolean> {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await probe()) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  return false;
}

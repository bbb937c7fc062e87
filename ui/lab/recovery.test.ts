// The controller when the server is slow, away or answers late: starts wait for
// sign-in and the restore, failed steps are tried again, the class is read again
// when its link comes back, and ending a class always ends it.
import { beforeEach, describe, expect, it } from 'vitest';
import { classSession, flush, question, type FakeQuery } from '@quillora/model/testing/fakeClient';
import { make, signedIn } from './testing/labHarness';
import { SIGN_IN_FAILED } from './core';

beforeEach(() => window.localStorage.clear());

const view = (ctx: ReturnType<typeof make>) => ctx.core.getView();

describe('starting before the controller is ready', () => {
  it('is not ready until sign-in and the restore have answered', async () => {
    const ctx = make();
    ctx.core.start();
    await flush();
    expect(view(ctx).ready).toBe(false);
    ctx.fake.answer('getSession', { session: null });
    await flush();
    ctx.fake.answer('signInAnonymously', { session: {} });
    await flush();
    expect(view(ctx).ready).toBe(false);
    ctx.fake.answer('sessions', []);
    await flush();
    expect(view(ctx).ready).toBe(true);
  });

  it('a start during sign-in waits for sign-in and the restore, then creates the class', async () => {
    const ctx = make();
    ctx.core.start();
    const started = ctx.core.startClass();
    await flush();
    ctx.fake.answer('getSession', { session: null });
    await flush();
    expect(ctx.fake.pending('create_session')).toHaveLength(0);
    ctx.fake.answer('signInAnonymously', { session: {} });
    await flush();
    expect(ctx.fake.pending('create_session')).toHaveLength(0);
    ctx.fake.answer('sessions', []);
    await flush();
    ctx.fake.answer('create_session', classSession('s1'));
    expect(await started).toBeUndefined();
    expect(ctx.snap().session?.id).toBe('s1');
    expect(ctx.fake.callNames().indexOf('create_session')).toBeGreaterThan(ctx.fake.callNames().indexOf('sessions'));
  });

  it('a start during sign-in that finds a class running starts none', async () => {
    const ctx = make();
    ctx.core.start();
    const started = ctx.core.startClass();
    await signedIn(ctx, classSession('s0'));
    expect(await started).toBeUndefined();
    expect(ctx.fake.callNames()).not.toContain('create_session');
    expect(ctx.snap().session?.id).toBe('s0');
  });

  it('a start during a sign-in that fails says so and calls nothing', async () => {
    const ctx = make();
    ctx.core.start();
    const started = ctx.core.startClass();
    await flush();
    ctx.fake.answer('getSession', { session: null });
    await flush();
    ctx.fake.answer('signInAnonymously', null, { message: 'Failed to fetch' });
    expect(await started).toBe(SIGN_IN_FAILED);
    expect(ctx.fake.callNames()).not.toContain('create_session');
  });

  it('the server refusing create_session for want of a user gives the sign-in text and checks the sign-in again', async () => {
    const ctx = make();
    await signedIn(ctx);
    const started = ctx.core.startClass();
    await flush();
    ctx.fake.next('create_session').resolve({
      data: null,
      error: { message: 'permission denied for function create_session', code: '42501' },
      status: 401,
    });
    expect(await started).toBe(SIGN_IN_FAILED);
    await flush();
    expect(ctx.fake.pending('getSession')).toHaveLength(1);
  });
});

describe('trying again', () => {
  it('a failed anonymous sign-in is tried again on the timer, then the restore runs', async () => {
    const ctx = make();
    ctx.core.start();
    await flush();
    ctx.fake.answer('getSession', { session: null });
    await flush();
    ctx.fake.answer('signInAnonymously', null, { message: 'Failed to fetch' });
    await flush();
    expect(view(ctx)).toMatchObject({ authFailed: true, reconnecting: true, ready: false });
    ctx.scheduler.runTimers();
    await flush();
    ctx.fake.answer('signInAnonymously', { session: {} });
    await flush();
    expect(view(ctx).authFailed).toBe(false);
    ctx.fake.answer('sessions', [classSession('s1')]);
    await flush();
    expect(view(ctx)).toMatchObject({ ready: true, reconnecting: false });
    expect(ctx.snap().session?.id).toBe('s1');
  });

  it('the network coming back tries a failed restore at once and clears its error', async () => {
    const network = new EventTarget();
    const ctx = make({ network });
    ctx.core.start();
    await flush();
    ctx.fake.answer('getSession', { session: null });
    await flush();
    ctx.fake.answer('signInAnonymously', { session: {} });
    await flush();
    ctx.fake.answer('sessions', null, { message: 'TypeError: Failed to fetch' });
    await flush();
    expect(view(ctx)).toMatchObject({ ready: false, reconnecting: true, loading: false });
    expect(ctx.snap().error).toBe('No connection. Check your network.');
    network.dispatchEvent(new Event('online'));
    await flush();
    ctx.fake.answer('sessions', [classSession('s1')]);
    await flush();
    expect(view(ctx)).toMatchObject({ ready: true, reconnecting: false });
    expect(ctx.snap()).toMatchObject({ error: null, session: { id: 's1' } });
  });
});

describe('the class link comes back', () => {
  async function running() {
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    ctx.fake.answer('questions', [question('q1')]);
    ctx.fake.answer('get_session_poll', { poll: null });
    ctx.fake.answer('get_question_reactions', { reactions: {} });
    await flush(20);
    return ctx;
  }

  it('rejoining reads questions, the class, its poll and reactions again; what was missed appears', async () => {
    const ctx = await running();
    const channel = ctx.fake.lastChannel('session:s1');
    channel.status('CHANNEL_ERROR');
    expect(view(ctx).reconnecting).toBe(true);
    channel.status('SUBSCRIBED');
    await flush(20);
    expect(
      ctx.fake
        .pending()
        .map((c) => c.name)
        .sort(),
    ).toEqual(
      [
        'get_moderation_settings',
        'get_question_reactions',
        'get_session_poll',
        'questions',
        'sessions',
        'list_paused_students',
      ].sort(),
    );
    ctx.fake.answer('questions', [question('q2'), question('q1')]);
    ctx.fake.answer('sessions', [classSession('s1')]);
    ctx.fake.answer('get_session_poll', { poll: null });
    ctx.fake.answer('get_question_reactions', { reactions: { q2: { like: 1 } } });
    await flush(20);
    expect(ctx.snap().questions.map((q) => q.id)).toEqual(['q2', 'q1']);
    expect(ctx.snap().reactions).toEqual({ q2: { like: 1 } });
    expect(view(ctx).reconnecting).toBe(false);
  });

  it('a closed real-time socket is opened again at once and on each round, until the channel is back', async () => {
    const ctx = await running();
    const channel = ctx.fake.lastChannel('session:s1');
    const channels = ctx.fake.channels.length;
    ctx.fake.socketState = 'closed';
    channel.status('CLOSED');
    await flush(20);
    expect(ctx.fake.socketCalls).toEqual(['disconnect', 'connect']);
    ctx.scheduler.runTimers();
    await flush(20);
    expect(ctx.fake.socketCalls).toHaveLength(2); // still opening: left alone
    ctx.fake.socketState = 'closed';
    ctx.scheduler.runTimers();
    await flush(20);
    expect(ctx.fake.socketCalls).toEqual(['disconnect', 'connect', 'disconnect', 'connect']);
    ctx.fake.socketState = 'open';
    channel.status('SUBSCRIBED');
    await flush(20);
    ctx.scheduler.runTimers();
    await flush(20);
    expect(ctx.fake.socketCalls).toHaveLength(4);
    expect(ctx.fake.channels).toHaveLength(channels); // the same channel joined again
  });

  it('on an open socket a channel that stays offline is joined afresh from the second round', async () => {
    const ctx = await running();
    const channels = ctx.fake.channels.length;
    ctx.fake.lastChannel('session:s1').status('CHANNEL_ERROR');
    await flush(20);
    expect(ctx.fake.channels).toHaveLength(channels);
    ctx.scheduler.runTimers();
    await flush(20);
    const fresh = ctx.fake.channels.slice(channels).map((c) => c.name);
    expect(fresh).toContain('session:s1');
    expect(ctx.fake.socketCalls).toEqual([]);
  });

  it('a reload that fails is tried again until the lists are read', async () => {
    const ctx = await running();
    ctx.fake.lastChannel('session:s1').status('SUBSCRIBED');
    await flush(20);
    ctx.fake.answer('questions', null, { message: 'Failed to fetch' });
    ctx.fake.answer('sessions', [classSession('s1')]);
    ctx.fake.answer('get_session_poll', { poll: null });
    ctx.fake.answer('get_question_reactions', { reactions: {} });
    await flush(20);
    expect(view(ctx).reconnecting).toBe(true);
    ctx.scheduler.runTimers();
    await flush(20);
    ctx.fake.answer('questions', [question('q3')]);
    ctx.fake.answer('sessions', [classSession('s1')]);
    ctx.fake.answer('get_session_poll', { poll: null });
    ctx.fake.answer('get_question_reactions', { reactions: {} });
    await flush(20);
    expect(ctx.snap().questions.map((q) => q.id)).toEqual(['q3']);
    expect(view(ctx).reconnecting).toBe(false);
  });

  it('a class found closed on rejoining ends, as if its broadcast had come', async () => {
    const ctx = await running();
    ctx.fake.lastChannel('session:s1').status('SUBSCRIBED');
    await flush(20);
    ctx.fake.answer('sessions', [classSession('s1', { status: 'closed', closed_at: '2025-03-03T09:58:00.000Z' })]);
    await flush(20);
    expect(ctx.snap().session).toBeNull();
    expect(view(ctx).ended).toMatchObject({ id: 's1', status: 'closed', closed_at: '2025-03-03T09:58:00.000Z' });
  });
});

describe('ending a class', () => {
  it.each([
    { answer: null, result: true, ended: true, error: null },
    { answer: { message: 'SESSION_CLOSED' }, result: true, ended: true, error: null },
    { answer: { message: 'SESSION_NOT_FOUND' }, result: true, ended: true, error: null },
    { answer: { message: 'FORBIDDEN' }, result: false, ended: false, error: "You don't have permission to do this." },
    {
      answer: { message: 'TypeError: Failed to fetch' },
      result: false,
      ended: false,
      error: 'No connection. Check your network.',
    },
  ])('end_session answering $answer ends: $ended', async ({ answer, result, ended, error }) => {
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    const ending = ctx.core.endSession();
    await flush();
    ctx.fake.answer('end_session', null, answer);
    expect(await ending).toBe(result);
    expect(ctx.snap().session?.id ?? null).toBe(ended ? null : 's1');
    expect(view(ctx).ended?.id ?? null).toBe(ended ? 's1' : null);
    expect(ctx.snap().error).toBe(error);
  });

  it('a second end while one runs sends nothing more and shares its answer', async () => {
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    const first = ctx.core.endSession();
    const second = ctx.core.endSession();
    ctx.core.dispatch({ type: 'end-session' });
    await flush();
    expect(ctx.fake.pending('end_session')).toHaveLength(1);
    ctx.fake.answer('end_session', null);
    expect(await Promise.all([first, second])).toEqual([true, true]);
  });

  it('an end whose reply is lost counts as ended once the class is over by its broadcast', async () => {
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    ctx.core.dispatch({ type: 'end-and-quit' });
    await flush();
    ctx.fake.lastChannel('session:s1').broadcast('session_closed', {});
    ctx.fake.answer('end_session', null, { message: 'TypeError: Failed to fetch' });
    await flush();
    expect(ctx.host.invokes).toEqual(['quit_app']);
    expect(ctx.snap().error).toBeNull();
  });

  it('end-and-quit quits when the server says the class was already closed', async () => {
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    ctx.core.dispatch({ type: 'end-and-quit' });
    await flush();
    ctx.fake.answer('end_session', null, { message: 'SESSION_CLOSED' });
    await flush();
    expect(ctx.host.invokes).toEqual(['quit_app']);
  });
});

describe('a refused status change', () => {
  it('rolls back only the status and answered_at, keeping votes that came meanwhile', async () => {
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    ctx.fake.answer('questions', [question('q1', { votes_count: 1 })]);
    await flush();
    ctx.core.dispatch({ type: 'set-status', id: 'q1', status: 'answered' });
    ctx.fake.lastChannel('session:s1').broadcast('question_upserted', { id: 'q1', votes_count: 4 });
    await flush();
    const update = ctx.fake.calls.find((c) => (c.args as FakeQuery['ops'])?.[0]?.[0] === 'update')!;
    update.resolve({ data: null, error: { message: 'FORBIDDEN' } });
    await flush();
    expect(ctx.snap().questions[0]).toMatchObject({ status: 'active', answered_at: null, votes_count: 4 });
  });
});

describe('phone remote commands', () => {
  it('every command stays in the Snapshot in order, so a reader that skips one update still sees both', async () => {
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    const remote = ctx.fake.lastChannel('remote:s1');
    remote.broadcast('remote_command', { command: 'down' });
    remote.broadcast('remote_command', { command: 'down' });
    expect(ctx.snap().remote.recent).toEqual([
      { seq: 1, command: 'down' },
      { seq: 2, command: 'down' },
    ]);
    for (let i = 0; i < 40; i++) remote.broadcast('remote_command', { command: 'up' });
    const recent = ctx.snap().remote.recent!;
    expect(recent).toHaveLength(32);
    expect(recent[31]).toEqual({ seq: 42, command: 'up' });
    expect(ctx.snap().remote.last).toEqual({ seq: 42, command: 'up' });
  });
});

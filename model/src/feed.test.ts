import { describe, expect, it, vi } from 'vitest';
import { FEED_LOAD_LIMIT, QuestionFeed, type FeedClient } from './feed';
import { QUESTION_COLUMNS } from './questions';
import { FakeClient, flush, question, type FakeQuery } from './testing/fakeClient';
import type { Question } from './types';

const q = (id: string, o: Partial<Question> = {}) => question(id, o) as Question;

function setup(keepHidden = true) {
  const fake = new FakeClient();
  const feed = new QuestionFeed();
  const callbacks = { onSessionClosed: vi.fn(), onBroadcast: vi.fn(), onLive: vi.fn() };
  feed.setCallbacks({ keepHidden, ...callbacks });
  const client = fake as unknown as FeedClient;
  return { fake, feed, callbacks, client, ids: () => feed.getState().questions.map((x) => x.id) };
}

describe('QuestionFeed', () => {
  it('subscribes a private channel after setAuth and loads at once', async () => {
    const { fake, feed, client } = setup();
    fake.autoSetAuth = false;
    feed.setTarget(client, 's1', true);
    expect(feed.getState().status).toBe('connecting');
    const channel = fake.lastChannel('session:s1');
    expect(channel.options).toEqual({ config: { private: true } });
    expect([...channel.handlers.keys()]).toEqual([
      'question_upserted',
      'question_deleted',
      'session_closed',
      'poll_upserted',
      'question_reactions',
      'counts_changed',
    ]);
    const load = fake.calls.find((c) => c.name === 'questions')!;
    const ops = load.args as FakeQuery['ops'];
    expect(ops).toEqual([
      ['select', [QUESTION_COLUMNS]],
      ['eq', ['session_id', 's1']],
      ['order', ['created_at', { ascending: false }]],
      ['limit', [500]],
      ['retry', [false]],
    ]);
    expect(channel.subscribed).toBe(false); // waits for the token hand-over
    fake.next('setAuth').resolve(undefined);
    await flush();
    expect(channel.subscribed).toBe(true);
  });

  it('merges an early upsert, then the load replaces the map', async () => {
    const { fake, feed, client, ids } = setup();
    feed.setTarget(client, 's1', true);
    const channel = fake.lastChannel('session:s1');
    fake.answer('questions', [q('old')]);
    await flush();
    channel.broadcast('question_upserted', q('early'));
    expect(ids()).toEqual(['old', 'early']);
    channel.status('SUBSCRIBED');
    fake.answer('questions', [q('n2'), q('n1')]);
    await flush();
    expect(ids()).toEqual(['n2', 'n1']);
    channel.broadcast('question_upserted', q('n3'));
    channel.broadcast('question_upserted', { id: 'n1', votes_count: 9 });
    expect(ids()).toEqual(['n2', 'n1', 'n3']);
    expect(feed.getState().questions[1].votes_count).toBe(9);
    channel.broadcast('question_deleted', { id: 'n2' });
    channel.broadcast('question_deleted', { id: 'unknown' });
    expect(ids()).toEqual(['n1', 'n3']);
  });

  it('keeps the older questions of a class larger than one load when the channel comes back', async () => {
    const { fake, feed, client, ids } = setup();
    feed.setTarget(client, 's1', true);
    const channel = fake.lastChannel('session:s1');
    const at = (i: number) => new Date(Date.UTC(2025, 2, 3, 9) + i * 1000).toISOString();
    const all = Array.from({ length: FEED_LOAD_LIMIT + 20 }, (_, i) => q(`q${i}`, { created_at: at(i) }));
    const newest = (n: number) => all.slice(-n).reverse();
    fake.answer('questions', newest(FEED_LOAD_LIMIT));
    await flush();
    for (const old of all.slice(0, 20)) channel.broadcast('question_upserted', old);
    expect(ids()).toHaveLength(FEED_LOAD_LIMIT + 20);
    channel.status('CLOSED');
    channel.status('SUBSCRIBED');
    fake.answer('questions', newest(FEED_LOAD_LIMIT));
    await flush();
    expect(new Set(ids())).toEqual(new Set(all.map((x) => x.id)));
  });

  it('merges the vote counts of a batch into held questions, then hands the batch on', async () => {
    const { fake, feed, client, callbacks, ids } = setup();
    feed.setTarget(client, 's1', true);
    const channel = fake.lastChannel('session:s1');
    fake.answer('questions', [q('a', { votes_count: 1 }), q('b', { votes_count: 2 })]);
    await flush();
    const batch = { votes: { a: 5, unknown: 3, b: 'x' }, poll: { p: { counts: [1], total: 1 } } };
    channel.broadcast('counts_changed', batch);
    expect(ids()).toEqual(['a', 'b']);
    expect(feed.getState().questions.map((x) => x.votes_count)).toEqual([5, 2]);
    expect(callbacks.onBroadcast).toHaveBeenCalledWith('counts_changed', batch);
    // the same counts again change nothing: no new list for the screens
    const before = feed.getState().questions;
    channel.broadcast('counts_changed', { votes: { a: 5 } });
    expect(feed.getState().questions).toBe(before);
  });

  it('goes live and reloads on every SUBSCRIBED, offline on failures', async () => {
    const { fake, feed, client, callbacks, ids } = setup();
    feed.setTarget(client, 's1', true);
    await flush();
    const channel = fake.lastChannel('session:s1');
    fake.answer('questions', [q('a')]);
    channel.status('SUBSCRIBED');
    expect(feed.getState().status).toBe('live');
    expect(callbacks.onLive).toHaveBeenCalledTimes(1);
    fake.answer('questions', [q('a'), q('b')]);
    await flush();
    expect(ids()).toEqual(['a', 'b']);
    for (const s of ['CHANNEL_ERROR', 'TIMED_OUT', 'CLOSED']) {
      channel.status('SUBSCRIBED');
      channel.status(s);
      expect(feed.getState().status).toBe('offline');
    }
    channel.status('SOMETHING');
    expect(feed.getState().status).toBe('offline');
    channel.status('SUBSCRIBED');
    expect(feed.getState().status).toBe('live');
    expect(callbacks.onLive).toHaveBeenCalledTimes(5);
  });

  it('says limited when the platform refuses the join or drops the class for a quota, live again after', async () => {
    const { fake, feed, client } = setup();
    feed.setTarget(client, 's1', true);
    await flush();
    const channel = fake.lastChannel('session:s1');
    channel.status('CHANNEL_ERROR', new Error('too_many_connections: Too many connected users'));
    expect(feed.getState().status).toBe('limited');
    channel.status('SUBSCRIBED');
    expect(feed.getState().status).toBe('live');
    // a drop: the system message names the quota, the error after it is bare
    channel.system({ status: 'error', message: 'tenant_events: Too many messages per second', extension: 'system' });
    expect(feed.getState().status).toBe('live');
    channel.status('CHANNEL_ERROR', new Error('channel error: transport failure'));
    expect(feed.getState().status).toBe('limited');
    // the notice is used once: a later plain failure is offline
    channel.status('SUBSCRIBED');
    channel.status('CHANNEL_ERROR', new Error('channel error: transport failure'));
    expect(feed.getState().status).toBe('offline');
    // other refusals and system messages are not quotas
    channel.system({ status: 'error', message: 'Token has expired' });
    channel.status('CHANNEL_ERROR', new Error('Unauthorized: You do not have permissions to read'));
    expect(feed.getState().status).toBe('offline');
    channel.system({ status: 'error', message: 'tenant_events: Too many messages per second' });
    channel.status('TIMED_OUT');
    expect(feed.getState().status).toBe('offline');
  });

  it('the reply that arrives last decides; a failed load keeps the map', async () => {
    const { fake, feed, client, ids } = setup();
    feed.setTarget(client, 's1', true);
    await flush();
    fake.lastChannel('session:s1').status('SUBSCRIBED');
    const [first, second] = fake.pending('questions');
    second.resolve({ data: [q('second')], error: null });
    await flush();
    first.resolve({ data: [q('first')], error: null });
    await flush();
    expect(ids()).toEqual(['first']);
    fake.lastChannel('session:s1').status('SUBSCRIBED');
    fake.answer('questions', null, { message: 'boom' });
    await flush();
    expect(ids()).toEqual(['first']);
  });

  it('keeps what was broadcast or patched while a load was under way', async () => {
    const { fake, feed, client, ids } = setup();
    feed.setTarget(client, 's1', true);
    await flush();
    const channel = fake.lastChannel('session:s1');
    fake.answer('questions', [q('a'), q('b')]);
    await flush();
    channel.status('SUBSCRIBED');
    // The reload's query ran before these changes reached the table.
    channel.broadcast('question_upserted', q('late'));
    channel.broadcast('question_upserted', { id: 'a', votes_count: 7 });
    channel.broadcast('question_deleted', { id: 'b' });
    feed.patchLocal({ id: 'a', status: 'answered' });
    fake.answer('questions', [q('a'), q('b')]);
    await flush();
    expect(ids()).toEqual(['a', 'late']);
    expect(feed.getState().questions[0]).toMatchObject({ votes_count: 7, status: 'answered' });
    // With no load under way nothing is kept for later: the next load decides.
    channel.status('SUBSCRIBED');
    fake.answer('questions', [q('x')]);
    await flush();
    expect(ids()).toEqual(['x']);
  });

  it('hands session_closed and owner events to the latest callbacks', () => {
    const { fake, feed, client, callbacks } = setup();
    feed.setTarget(client, 's1', true);
    const channel = fake.lastChannel('session:s1');
    channel.broadcast('poll_upserted', { id: 'p' });
    expect(callbacks.onBroadcast).toHaveBeenCalledWith('poll_upserted', { id: 'p' });
    const later = vi.fn();
    feed.setCallbacks({ keepHidden: true, onBroadcast: later, onSessionClosed: later });
    channel.broadcast('question_reactions', { question_id: 'a', reactions: {} });
    channel.broadcast('session_closed', {});
    expect(later.mock.calls).toEqual([['question_reactions', { question_id: 'a', reactions: {} }], []]);
    expect(fake.channels).toHaveLength(1); // new callbacks do not start a new run
  });

  it('drops replies and notices of a stopped run and removes its channel', async () => {
    const { fake, feed, client, ids } = setup();
    feed.setTarget(client, 's1', true);
    const old = fake.lastChannel('session:s1');
    feed.setTarget(client, 's2', true);
    expect(old.removed).toBe(true);
    fake.next('questions').resolve({ data: [q('old')], error: null }); // s1's load
    await flush();
    old.status('SUBSCRIBED');
    old.broadcast('question_upserted', q('old2'));
    expect(ids()).toEqual([]);
    expect(feed.getState().status).toBe('connecting');
    fake.answer('questions', [q('new')]);
    await flush();
    expect(ids()).toEqual(['new']);
  });

  it('keeps the held list until the new run loads; no class empties it', async () => {
    const { fake, feed, client, ids } = setup();
    feed.setTarget(client, 's1', true);
    fake.answer('questions', [q('a')]);
    await flush();
    fake.lastChannel('session:s1').status('SUBSCRIBED');
    feed.setTarget(client, 's1', false); // keepHidden changed: new run
    expect(fake.channels).toHaveLength(2);
    expect(ids()).toEqual(['a']);
    expect(feed.getState().status).toBe('connecting');
    feed.setTarget(client, null, false);
    expect(ids()).toEqual([]);
    expect(feed.getState().status).toBe('connecting');
    expect(fake.channels.every((c) => c.removed)).toBe(true);
  });

  it('patchLocal follows the merge rule for keepHidden false, loads keep hidden rows', async () => {
    const { fake, feed, client, ids } = setup(false);
    feed.setTarget(client, 's1', false);
    fake.answer('questions', [q('a'), q('h', { status: 'hidden' })]);
    await flush();
    expect(ids()).toEqual(['a', 'h']);
    feed.patchLocal({ id: 'a', status: 'hidden' });
    expect(ids()).toEqual(['h']);
  });

  it("reads through its owner's load when given one, and keeps what is held when that read fails", async () => {
    const { fake, feed, client, ids, callbacks } = setup(false);
    const reads: Array<{ id: string; resolve: (rows: Question[]) => void; reject: (e: unknown) => void }> = [];
    const load = (id: string) => new Promise<Question[]>((resolve, reject) => reads.push({ id, resolve, reject }));
    feed.setCallbacks({ ...callbacks, keepHidden: false, load });
    feed.setTarget(client, 's1', false);
    expect(fake.pending('questions')).toEqual([]); // no read of its own
    expect(reads.map((r) => r.id)).toEqual(['s1']);
    fake.lastChannel('session:s1').broadcast('question_upserted', q('live'));
    reads[0].resolve([q('a')]);
    await flush();
    expect(ids()).toEqual(['a', 'live']);

    fake.lastChannel('session:s1').status('SUBSCRIBED');
    const loaded = callbacks.onLive.mock.calls[0][0] as Promise<boolean>;
    reads[1].reject(new Error('offline'));
    expect(await loaded).toBe(false);
    expect(ids()).toEqual(['a', 'live']);
  });
});

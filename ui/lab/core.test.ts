import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { classSession, flush, question, type FakeQuery } from '@quillora/model/testing/fakeClient';
import { make, NOW, signedIn, TOKEN } from './testing/labHarness';
import { QUESTION_COLUMNS } from '@quillora/model/questions';

beforeEach(() => window.localStorage.clear());
afterEach(() => vi.useRealTimers());

describe('start-up', () => {
  it('with no saved session signs in anonymously, then restores the newest unexpired class', async () => {
    const ctx = make();
    ctx.core.start();
    await flush();
    ctx.fake.answer('getSession', { session: null });
    await flush();
    expect(ctx.fake.callNames()).toEqual(['getSession', 'signInAnonymously']);
    expect(ctx.core.getView().loading).toBe(true);
    ctx.fake.answer('signInAnonymously', { session: {} });
    await flush();
    const restore = ctx.fake.next('sessions');
    expect(restore.args as FakeQuery['ops']).toEqual([
      ['select', ['*']],
      ['eq', ['status', 'active']],
      ['gt', ['expires_at', '2025-03-03T10:00:00.000Z']],
      ['order', ['created_at', { ascending: false }]],
      ['limit', [1]],
      ['retry', [false]],
    ]);
    restore.resolve({ data: [classSession('s1')], error: null });
    await flush();
    expect(ctx.core.getView().loading).toBe(false);
    expect(ctx.snap().session?.id).toBe('s1');
    // the class's feed, poll refresh, remote and moderation channels follow, in that order
    expect(ctx.fake.channels.map((c) => c.name)).toEqual(['session:s1', 'remote:s1', 'moderation:s1']);
    expect(ctx.fake.pending().map((c) => c.name)).toEqual([
      'get_moderation_settings',
      'questions',
      'get_session_poll',
      'get_question_reactions',
      'list_paused_students',
    ]);
    expect(ctx.fake.channels.every((c) => (c.options as { config: { private: boolean } }).config.private)).toBe(true);
  });

  it.each([401, 403])('a saved session refused with %i is dropped locally and replaced', async (status) => {
    const ctx = make();
    ctx.core.start();
    ctx.fake.emitAuth('INITIAL_SESSION', { user: {} }); // the library reports the saved session first
    await flush();
    ctx.fake.answer('sessions', [classSession('old')]);
    await flush();
    ctx.fake.answer('getSession', { session: { access_token: 'x' } });
    await flush();
    expect(ctx.fake.pending('getUser')).toHaveLength(1);
    ctx.fake.answer('getUser', { user: null }, { status, message: 'bad jwt' });
    await flush();
    expect(ctx.fake.next('signOut').args).toEqual({ scope: 'local' });
    ctx.fake.answer('signOut', {});
    ctx.fake.emitAuth('SIGNED_OUT', null);
    await new Promise((r) => setTimeout(r, 5));
    expect(ctx.fake.pending('signInAnonymously')).toHaveLength(1);
    ctx.fake.answer('signInAnonymously', { session: {} });
    ctx.fake.emitAuth('SIGNED_IN', { user: {} });
    await flush();
    ctx.fake.answer('sessions', []); // the second restore replaces the running class
    await flush();
    expect(ctx.snap().session).toBeNull();
    expect(ctx.core.getView().ended).toBeNull();
  });

  it('a user check failing otherwise keeps the saved session', async () => {
    const ctx = make();
    ctx.core.start();
    await flush();
    ctx.fake.answer('getSession', { session: { access_token: 'x' } });
    await flush();
    ctx.fake.answer('getUser', null, { status: 0, message: 'Failed to fetch' });
    await flush();
    expect(ctx.fake.pending().map((c) => c.name)).toEqual(['get_moderation_settings', 'sessions']);
    expect(ctx.fake.callNames()).not.toContain('signOut');
  });

  it('a failed anonymous sign-in sets authFailed; a later success clears it', async () => {
    const ctx = make();
    ctx.core.start();
    await flush();
    ctx.fake.answer('getSession', { session: null });
    await flush();
    ctx.fake.answer('signInAnonymously', { session: null }, { message: 'Failed to fetch' });
    await flush();
    expect(ctx.core.getView().authFailed).toBe(true);
    expect(ctx.core.getView().loading).toBe(true);
    ctx.fake.emitAuth('SIGNED_OUT', null);
    await new Promise((r) => setTimeout(r, 5));
    ctx.fake.answer('signInAnonymously', { session: {} });
    await flush();
    expect(ctx.core.getView().authFailed).toBe(false);
  });

  it('a failed restore shows the error text and ends loading with no class', async () => {
    const ctx = make();
    ctx.core.start();
    await flush();
    ctx.fake.answer('getSession', { session: null });
    await flush();
    ctx.fake.answer('signInAnonymously', { session: {} });
    await flush();
    ctx.fake.answer('sessions', null, { message: 'TypeError: Failed to fetch' });
    await flush();
    expect(ctx.snap().error).toBe('No connection. Check your network.');
    expect(ctx.core.getView().loading).toBe(false);
    expect(ctx.snap().session).toBeNull();
  });
});

describe('classes', () => {
  it('startClass clears the error, calls create_session and runs the class', async () => {
    const ctx = make();
    await signedIn(ctx);
    ctx.core.dismissEnded();
    const started = ctx.core.startClass();
    await flush();
    expect(ctx.fake.next('create_session').args).toEqual({ p_title: null });
    ctx.fake.answer('create_session', classSession('s9'));
    expect(await started).toBeUndefined();
    expect(ctx.snap().session?.id).toBe('s9');
    expect(ctx.snap().overlayVisible).toBe(true);
  });

  it('startClass failure returns the message and changes nothing', async () => {
    const ctx = make();
    await signedIn(ctx);
    const started = ctx.core.startClass();
    await flush();
    ctx.fake.answer('create_session', null, { message: 'RATE_LIMITED' });
    expect(await started).toBe("Could not start the class. You're going too fast. Try again in a few seconds.");
    expect(ctx.snap().session).toBeNull();
    expect(ctx.snap().error).toBeNull();
  });

  it('endSession with no class is true without a call; end-and-quit quits at once', async () => {
    const ctx = make();
    await signedIn(ctx);
    const before = ctx.fake.calls.length;
    expect(await ctx.core.endSession()).toBe(true);
    ctx.core.dispatch({ type: 'end-and-quit' });
    await flush();
    expect(ctx.fake.calls.length).toBe(before);
    expect(ctx.host.invokes).toEqual(['quit_app']);
  });

  it('end-and-quit quits only after a successful end', async () => {
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    ctx.core.dispatch({ type: 'end-and-quit' });
    await flush();
    ctx.fake.answer('end_session', null, { message: 'FORBIDDEN' });
    await flush();
    expect(ctx.host.invokes).toEqual([]);
    expect(ctx.snap().error).toBe("You don't have permission to do this.");
    expect(ctx.snap().session?.id).toBe('s1');

    ctx.core.dispatch({ type: 'end-and-quit' });
    await flush();
    expect(ctx.fake.next('end_session').args).toEqual({ p_session_id: 's1' });
    expect(ctx.host.invokes).toEqual([]);
    ctx.fake.answer('end_session', null);
    await flush();
    expect(ctx.host.invokes).toEqual(['quit_app']);
  });

  it('end-and-quit in the browser does nothing', async () => {
    const ctx = make({ desktop: false });
    await signedIn(ctx, classSession('s1'));
    ctx.core.dispatch({ type: 'end-and-quit' });
    await flush();
    expect(ctx.fake.pending('end_session')).toHaveLength(0);
  });

  it('the class-ended routine keeps closed_at when present, drops the stored token and both channels', async () => {
    window.localStorage.setItem('quillora-prototypes.remote.s1', TOKEN);
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    expect(ctx.snap().remote.url).toBe(`https://students.example/r/${TOKEN}`);
    ctx.host.fire('toggle-chat');
    expect(ctx.snap().overlayVisible).toBe(false);
    const ending = ctx.core.endSession();
    ctx.fake.answer('end_session', null);
    expect(await ending).toBe(true);
    expect(ctx.core.getView().ended).toEqual({ ...classSession('s1'), status: 'closed', closed_at: NOW.toISOString() });
    expect(window.localStorage.getItem('quillora-prototypes.remote.s1')).toBeNull();
    expect(ctx.fake.channels.every((c) => c.removed)).toBe(true);
    expect(ctx.snap()).toMatchObject({ session: null, questions: [], overlayVisible: true });
    expect(ctx.snap().remote).toEqual({ url: null, creating: false, error: null, last: null, recent: [] });
  });

  it('session_closed on the class channel ends the class with its closed_at', async () => {
    const ctx = make();
    await signedIn(ctx, classSession('s1', { closed_at: '2025-03-03T09:59:00.000Z' }));
    ctx.fake.lastChannel('session:s1').broadcast('session_closed', {});
    expect(ctx.snap().session).toBeNull();
    expect(ctx.core.getView().ended?.closed_at).toBe('2025-03-03T09:59:00.000Z');
    expect(ctx.core.getView().ended?.status).toBe('closed');
  });

  it.each([
    ['its reply', false],
    ['the closing broadcast, then its reply', true],
  ])('"End and delete" drops the running class with no after-class screen, after %s', async (_, broadcastFirst) => {
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    window.localStorage.setItem('quillora-prototypes.remote.s1', TOKEN);
    const deleting = ctx.core.deleteClass('s1', true);
    await flush();
    expect(ctx.fake.next('delete_class').args).toEqual({ p_session_id: 's1', p_end: true });
    if (broadcastFirst) ctx.fake.lastChannel('session:s1').broadcast('session_closed', {});
    ctx.fake.answer('delete_class', null);
    await deleting;
    expect(ctx.snap().session).toBeNull();
    expect(ctx.core.getView().ended).toBeNull();
    expect(window.localStorage.getItem('quillora-prototypes.remote.s1')).toBeNull();
  });

  it('a refused "End and delete" keeps the class running and rejects with the error text', async () => {
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    const deleting = ctx.core.deleteClass('s1', true);
    await flush();
    ctx.fake.next('delete_class').resolve({ data: null, error: { message: 'FORBIDDEN' } });
    await expect(deleting).rejects.toThrow("You don't have permission to do this.");
    expect(ctx.snap().session?.id).toBe('s1');
  });

  it('toggle-chat flips the overlay only while a class runs', async () => {
    const ctx = make();
    await signedIn(ctx);
    ctx.host.fire('toggle-chat');
    expect(ctx.snap().overlayVisible).toBe(true);
    const started = ctx.core.startClass();
    await flush();
    ctx.fake.answer('create_session', classSession('s1'));
    await started;
    ctx.host.fire('toggle-chat');
    expect(ctx.snap().overlayVisible).toBe(false);
    ctx.host.fire('toggle-chat');
    expect(ctx.snap().overlayVisible).toBe(true);
  });
});

describe('replies', () => {
  it('sends the reply with the mark choice and shows the saved record at once; a refusal changes nothing', async () => {
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    ctx.fake.answer('questions', [question('q1')]);
    await flush();

    const saving = ctx.core.setReply('q1', 'On Friday.', false);
    await flush();
    const call = ctx.fake.next('set_question_reply');
    expect(call.args).toEqual({ p_question_id: 'q1', p_reply: 'On Friday.', p_mark_answered: false });
    call.resolve({ data: { ...question('q1'), reply: 'On Friday.', replied_at: NOW.toISOString() }, error: null });
    expect(await saving).toBeNull();
    expect(ctx.snap().questions[0]).toMatchObject({ status: 'active', reply: 'On Friday.' });

    const refused = ctx.core.setReply('q1', 'x'.repeat(1001));
    await flush();
    ctx.fake.answer('set_question_reply', null, { message: 'REPLY_TOO_LONG' });
    expect(await refused).toBe('The reply is too long (at most 1,000 characters).');
    expect(ctx.snap().questions[0].reply).toBe('On Friday.');

    const removing = ctx.core.deleteReply('q1');
    await flush();
    ctx.fake.answer('delete_question_reply', { ...question('q1'), reply: null, replied_at: null });
    expect(await removing).toBeNull();
    expect(ctx.snap().questions[0].reply).toBeNull();
  });
});

describe('set-status', () => {
  async function withQuestion() {
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    ctx.fake.answer('questions', [question('q1')]);
    await flush();
    return ctx;
  }

  it('patches at once and sends only the status', async () => {
    const ctx = await withQuestion();
    ctx.core.dispatch({ type: 'set-status', id: 'q1', status: 'answered' });
    expect(ctx.snap().questions[0]).toMatchObject({ status: 'answered', answered_at: NOW.toISOString() });
    await flush();
    const update = ctx.fake.calls.find((c) => (c.args as FakeQuery['ops'])?.[0]?.[0] === 'update')!;
    expect(update.args).toEqual([
      ['update', [{ status: 'answered' }]],
      ['eq', ['id', 'q1']],
    ]);
    update.resolve({ data: null, error: null });
    await flush();
    expect(ctx.snap().questions[0].status).toBe('answered');
    expect(ctx.snap().error).toBeNull();
  });

  it('rolls back when the update fails', async () => {
    const ctx = await withQuestion();
    ctx.core.dispatch({ type: 'set-status', id: 'q1', status: 'answered' });
    await flush();
    const update = ctx.fake.calls.find((c) => (c.args as FakeQuery['ops'])?.[0]?.[0] === 'update')!;
    update.resolve({ data: null, error: { message: 'FORBIDDEN' } });
    await flush();
    expect(ctx.snap().questions[0]).toMatchObject({ status: 'active', answered_at: null });
    expect(ctx.snap().error).toBe("You don't have permission to do this.");
  });

  it('does nothing for an id the feed does not hold, or an unknown status', async () => {
    const ctx = await withQuestion();
    const before = ctx.fake.calls.length;
    ctx.core.dispatch({ type: 'set-status', id: 'nope', status: 'answered' });
    ctx.core.dispatch({ type: 'set-status', id: 'q1', status: 'deleted' } as never);
    ctx.core.dispatch({ type: 'launch-rockets' } as never);
    ctx.core.dispatch(null as never);
    expect(ctx.fake.calls.length).toBe(before);
    expect(ctx.snap().questions[0].status).toBe('active');
  });
});

describe('moderation', () => {
  async function withQuestions() {
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    ctx.fake.answer('questions', [
      question('q1', { status: 'answered', answered_at: '2025-03-03T09:50:00.000Z' }),
      question('p1', { status: 'pending', body: 'Waiting text' }),
    ]);
    await flush();
    return ctx;
  }

  it('keeps questions waiting for review out of what the overlay receives, and counts them', async () => {
    const ctx = await withQuestions();
    expect(ctx.snap().questions.map((q) => q.id)).toEqual(['q1']);
    expect(ctx.snap().pendingCount).toBe(1);
    expect(ctx.core.getView().moderation.pending.map((q) => q.id)).toEqual(['p1']);
    // a new one arrives on the owner's moderation channel only
    ctx.fake.lastChannel('moderation:s1').broadcast('question_upserted', question('p2', { status: 'pending' }));
    expect(ctx.snap().pendingCount).toBe(2);
    expect(ctx.snap().questions.map((q) => q.id)).toEqual(['q1']);
  });

  it('a hide keeps the answer time; "Show again" gives back "answered" at once and rolls back when refused', async () => {
    const ctx = await withQuestions();
    ctx.core.dispatch({ type: 'set-status', id: 'q1', status: 'hidden' });
    expect(ctx.snap().questions[0]).toMatchObject({ status: 'hidden', answered_at: '2025-03-03T09:50:00.000Z' });
    await flush();
    ctx.fake.calls
      .find((c) => (c.args as FakeQuery['ops'])?.[0]?.[0] === 'update')!
      .resolve({ data: null, error: null });
    await flush();
    ctx.core.dispatch({ type: 'show', id: 'q1' });
    expect(ctx.snap().questions[0].status).toBe('answered');
    await flush();
    const show = ctx.fake.next('show_question');
    expect(show.args).toEqual({ p_question_id: 'q1' });
    show.resolve({ data: null, error: { message: 'FORBIDDEN' } });
    await flush();
    expect(ctx.snap().questions[0].status).toBe('hidden');
    expect(ctx.snap().error).toBe("You don't have permission to do this.");
  });

  it('"Pause this student" hides the question at once, lists the pause, and gives it back when refused', async () => {
    const ctx = await withQuestions();
    ctx.core.dispatch({ type: 'pause-student', id: 'q1' });
    expect(ctx.snap().questions[0]).toMatchObject({ status: 'hidden', answered_at: '2025-03-03T09:50:00.000Z' });
    await flush();
    expect(ctx.fake.next('pause_student').args).toEqual({ p_question_id: 'q1' });
    ctx.fake.answer('pause_student', { id: 'pause1', session_id: 's1' });
    await flush();
    expect(ctx.fake.next('list_paused_students').args).toEqual({ p_session_id: 's1' });
    ctx.fake.answer('list_paused_students', { paused: [{ id: 'pause1', question: null }] });
    await flush();
    expect(ctx.core.getView().moderation.paused.map((p) => p.id)).toEqual(['pause1']);

    ctx.core.dispatch({ type: 'pause-student', id: 'p1' });
    expect(ctx.snap().pendingCount).toBe(0);
    await flush();
    ctx.fake.next('pause_student').resolve({ data: null, error: { message: 'STUDENT_NOT_FOUND' } });
    await flush();
    expect(ctx.core.getView().moderation.pending.map((q) => q.id)).toEqual(['p1']);
    expect(ctx.snap().error).toBe('This student is no longer in the class.');
  });

  it('"Show" of a pending question takes it out of review with the row the server answers', async () => {
    const ctx = await withQuestions();
    ctx.core.dispatch({ type: 'show', id: 'p1' });
    expect(ctx.snap().pendingCount).toBe(0);
    await flush();
    ctx.fake.next('show_question').resolve({ data: question('p1', { status: 'active', votes_count: 0 }), error: null });
    await flush();
    expect(ctx.snap().questions.map((q) => [q.id, q.status])).toEqual([
      ['q1', 'answered'],
      ['p1', 'active'],
    ]);
  });
});

describe('polls and reactions', () => {
  const poll = (id: string, status: 'open' | 'closed', counts = [0, 0]) => ({
    id,
    status,
    question: 'Ready?',
    options: ['Yes', 'No'],
    counts,
    total: counts.reduce((a, b) => a + b, 0),
  });

  it('a late "open" never reopens a closed poll; another id replaces it', async () => {
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    const creating = ctx.core.createPoll('Ready?', ['Yes', 'No']);
    expect(ctx.snap().poll.busy).toBe(true);
    expect(ctx.fake.next('create_poll').args).toEqual({
      p_session_id: 's1',
      p_question: 'Ready?',
      p_options: ['Yes', 'No'],
    });
    ctx.fake.answer('create_poll', poll('p1', 'open'));
    expect(await creating).toBe(true);
    const closing = ctx.core.closePoll();
    expect(ctx.fake.next('close_poll').args).toEqual({ p_poll_id: 'p1' });
    ctx.fake.answer('close_poll', poll('p1', 'closed', [2, 1]));
    await closing;
    const channel = ctx.fake.lastChannel('session:s1');
    channel.broadcast('poll_upserted', poll('p1', 'open', [2, 0]));
    expect(ctx.snap().poll).toEqual({ poll: poll('p1', 'closed', [2, 1]), busy: false, error: null });
    channel.broadcast('poll_upserted', { status: 'open' });
    expect(ctx.snap().poll.poll?.id).toBe('p1');
    channel.broadcast('poll_upserted', poll('p2', 'open', [1, 0]));
    expect(ctx.snap().poll.poll).toEqual(poll('p2', 'open', [1, 0]));
  });

  it('create and close failures set the poll error; closePoll without an open poll sends nothing', async () => {
    const ctx = make();
    await signedIn(ctx);
    expect(await ctx.core.createPoll('Q', ['a', 'b'])).toBe(false);
    expect(ctx.fake.pending('create_poll')).toHaveLength(0);
    const started = ctx.core.startClass();
    await flush();
    ctx.fake.answer('create_session', classSession('s1'));
    await started;
    await ctx.core.closePoll();
    expect(ctx.fake.pending('close_poll')).toHaveLength(0);
    const creating = ctx.core.createPoll('Q', ['a', 'a']);
    ctx.fake.answer('create_poll', null, { message: 'POLL_OPTIONS_DUPLICATE' });
    expect(await creating).toBe(false);
    expect(ctx.snap().poll).toEqual({ poll: null, busy: false, error: 'Two answers are the same.' });
    const again = ctx.core.createPoll('Q', ['a', 'b']);
    expect(ctx.snap().poll.error).toBeNull();
    ctx.fake.answer('create_poll', null); // no error record and no poll
    expect(await again).toBe(false);
    expect(ctx.snap().poll.error).toBe('Something went wrong. Please try again.');
  });

  it('refresh fills poll and reactions; replies after a class change are dropped', async () => {
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    ctx.fake.answer('get_session_poll', { poll: poll('p1', 'open') });
    ctx.fake.answer('get_question_reactions', { reactions: { q1: { like: 2 } } });
    await flush();
    expect(ctx.snap().poll.poll?.id).toBe('p1');
    expect(ctx.snap().reactions).toEqual({ q1: { like: 2 } });

    ctx.fake.lastChannel('session:s1').status('SUBSCRIBED'); // a renewed refresh
    await flush();
    const ending = ctx.core.endSession();
    ctx.fake.answer('end_session', null);
    await ending;
    const started = ctx.core.startClass();
    await flush();
    ctx.fake.answer('create_session', classSession('s2'));
    await started;
    expect(ctx.snap().poll.poll).toBeNull();
    expect(ctx.snap().reactions).toEqual({});
    // the s1 replies arrive late
    ctx.fake.answer('get_session_poll', { poll: poll('old', 'open') });
    ctx.fake.answer('get_question_reactions', { reactions: { q1: { wow: 1 } } });
    await flush();
    expect(ctx.snap().poll.poll).toBeNull();
    expect(ctx.snap().reactions).toEqual({});
    // the s2 replies apply; a null poll clears
    ctx.fake.answer('get_session_poll', { poll: null });
    ctx.fake.answer('get_question_reactions', {});
    await flush();
    expect(ctx.snap().reactions).toEqual({});
  });

  it('question_reactions replaces one entry; no reactions means an empty map', async () => {
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    const channel = ctx.fake.lastChannel('session:s1');
    channel.broadcast('question_reactions', { question_id: 'a', reactions: { like: 1 } });
    channel.broadcast('question_reactions', { question_id: 'b', reactions: { wow: 3 } });
    channel.broadcast('question_reactions', { question_id: 'a' });
    channel.broadcast('question_reactions', { reactions: { like: 9 } });
    expect(ctx.snap().reactions).toEqual({ a: {}, b: { wow: 3 } });
  });
});

describe('phone remote', () => {
  it('numbers accepted commands by seq, ignores others, and only "close" leaves the overlay alone', async () => {
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    const channel = ctx.fake.lastChannel('remote:s1');
    expect(channel.subscribed).toBe(true);
    ctx.host.fire('toggle-chat');
    expect(ctx.snap().overlayVisible).toBe(false);
    channel.broadcast('remote_command', { command: 'close' });
    expect(ctx.snap().overlayVisible).toBe(false);
    expect(ctx.snap().remote.last).toEqual({ seq: 1, command: 'close' });
    channel.broadcast('remote_command', { command: 'jump' });
    channel.broadcast('remote_command', {});
    expect(ctx.snap().remote.last).toEqual({ seq: 1, command: 'close' });
    channel.broadcast('remote_command', { command: 'down' });
    channel.broadcast('remote_command', { command: 'down' });
    expect(ctx.snap().remote.last).toEqual({ seq: 3, command: 'down' });
    expect(ctx.snap().overlayVisible).toBe(true);
  });

  it('stores a new token and builds the url; a reply after the class changed is dropped', async () => {
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    ctx.core.dispatch({ type: 'create-remote' });
    expect(ctx.snap().remote.creating).toBe(true);
    expect(ctx.fake.next('create_remote_token').args).toEqual({ p_session_id: 's1' });
    ctx.fake.answer('create_remote_token', TOKEN);
    await flush();
    expect(ctx.snap().remote).toMatchObject({ url: `https://students.example/r/${TOKEN}`, creating: false });
    expect(window.localStorage.getItem('quillora-prototypes.remote.s1')).toBe(TOKEN);

    ctx.core.dispatch({ type: 'create-remote' });
    ctx.fake.lastChannel('session:s1').broadcast('session_closed', {});
    const started = ctx.core.startClass();
    await flush();
    ctx.fake.answer('create_session', classSession('s2'));
    await started;
    ctx.fake.answer('create_remote_token', 'f'.repeat(32));
    await flush();
    expect(ctx.snap().remote).toEqual({ url: null, creating: false, error: null, last: null, recent: [] });
    expect(window.localStorage.getItem('quillora-prototypes.remote.s2')).toBeNull();
  });

  it('a failed token request keeps the url and shows the message', async () => {
    window.localStorage.setItem('quillora-prototypes.remote.s1', TOKEN);
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    ctx.core.dispatch({ type: 'create-remote' });
    ctx.fake.answer('create_remote_token', null, { message: 'RATE_LIMITED' });
    await flush();
    expect(ctx.snap().remote).toMatchObject({
      url: `https://students.example/r/${TOKEN}`,
      creating: false,
      error: "Could not create the remote. You're going too fast. Try again in a few seconds.",
    });
  });

  it.each([TOKEN.toUpperCase(), TOKEN.slice(1), 'x'])(
    'a stored value %j of another form is no token',
    async (stored) => {
      window.localStorage.setItem('quillora-prototypes.remote.s1', stored);
      const ctx = make();
      await signedIn(ctx, classSession('s1'));
      expect(ctx.snap().remote.url).toBeNull();
    },
  );
});

describe('publishing to the overlay', () => {
  it('coalesces a burst into one emit and the last state arrives', async () => {
    const ctx = make();
    await signedIn(ctx, classSession('s1'));
    ctx.scheduler.runTimers();
    ctx.host.emits.length = 0;
    const channel = ctx.fake.lastChannel('remote:s1');
    for (let i = 0; i < 10; i++) channel.broadcast('remote_command', { command: 'down' });
    expect(ctx.host.emits).toHaveLength(0);
    ctx.scheduler.runTimers();
    expect(ctx.host.emits).toHaveLength(1);
    expect(ctx.host.emits[0]).toMatchObject({ label: 'overlay', event: 'lab:state' });
    expect((ctx.host.emits[0].payload as { remote: { last: { seq: number } } }).remote.last.seq).toBe(10);
    ctx.scheduler.runTimers();
    expect(ctx.host.emits).toHaveLength(1);
  });

  it('sends through the timer, and at once on overlay-ready', async () => {
    const ctx = make();
    await signedIn(ctx);
    ctx.scheduler.runTimers();
    ctx.host.emits.length = 0;
    ctx.core.setTheme('light');
    ctx.scheduler.runTimers();
    expect(ctx.host.emits.map((e) => (e.payload as { theme: string }).theme)).toEqual(['light']);
    ctx.host.fire('lab:command', { type: 'overlay-ready' });
    expect(ctx.host.emits).toHaveLength(2);
    expect(ctx.host.emits[1].payload).toEqual(JSON.parse(JSON.stringify(ctx.snap())));
    expect(window.localStorage.getItem('quillora-prototypes.theme')).toBe('light');
  });

  it('in the browser nothing is emitted and overlay-ready changes nothing', async () => {
    const ctx = make({ desktop: false });
    await signedIn(ctx);
    const before = ctx.snap();
    ctx.core.dispatch({ type: 'overlay-ready' });
    ctx.scheduler.runTimers();
    expect(ctx.host.emits).toHaveLength(0);
    expect(ctx.host.handlers.size).toBe(0);
    expect(ctx.snap()).toBe(before);
  });
});

describe('loaders', () => {
  it('past classes: two queries, hidden questions not counted, order kept', async () => {
    const ctx = make();
    await signedIn(ctx);
    const loading = ctx.core.loadPastClasses();
    await flush();
    const first = ctx.fake.next('sessions');
    expect(first.args).toEqual([
      ['select', ['*']],
      ['eq', ['status', 'closed']],
      ['order', ['created_at', { ascending: false }]],
      ['limit', [100]],
    ]);
    first.resolve({
      data: [classSession('b', { status: 'closed' }), classSession('a', { status: 'closed' })],
      error: null,
    });
    await flush();
    const second = ctx.fake.next('questions');
    expect(second.args).toEqual([
      ['select', ['id, session_id, status, votes_count', { count: 'exact' }]],
      ['in', ['session_id', ['b', 'a']]],
      ['order', ['id', { ascending: true }]],
      ['limit', [1000]],
    ]);
    second.resolve({
      data: [
        { id: 'q1', session_id: 'a', status: 'answered', votes_count: 3 },
        { id: 'q2', session_id: 'a', status: 'hidden', votes_count: 7 },
        { id: 'q3', session_id: 'a', status: 'active', votes_count: 1 },
        { id: 'q4', session_id: 'b', status: 'hidden', votes_count: 2 },
      ],
      count: 4,
      error: null,
    });
    const out = await loading;
    expect(out.map(({ session, ...rest }) => [session.id, rest])).toEqual([
      ['b', { questions: 0, answered: 0, votes: 0 }],
      ['a', { questions: 2, answered: 1, votes: 4 }],
    ]);
  });

  it('past classes: none means one query; a failure rejects with the error text', async () => {
    const ctx = make();
    await signedIn(ctx);
    const empty = ctx.core.loadPastClasses();
    await flush();
    ctx.fake.answer('sessions', []);
    expect(await empty).toEqual([]);
    expect(ctx.fake.pending().map((c) => c.name)).toEqual(['get_moderation_settings']);
    const failing = ctx.core.loadQuestions('s1');
    await flush();
    expect(ctx.fake.next('questions').args).toEqual([
      ['select', [QUESTION_COLUMNS, { count: 'exact' }]],
      ['eq', ['session_id', 's1']],
      ['order', ['id', { ascending: true }]],
      ['limit', [1000]],
    ]);
    ctx.fake.answer('questions', null, { message: 'NOT_AUTHENTICATED' });
    await expect(failing).rejects.toThrow('Your session has expired. Please reload the page.');
  });
});

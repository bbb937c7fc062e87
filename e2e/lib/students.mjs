// Students as the backend sees them: anonymous users of the real client library
// calling the student procedures (join, ask, vote, react, poll answers) and a
// phone remote calling send_remote_command.
import { createClient } from '@supabase/supabase-js';
import ws from 'ws';
import { API_URL, publishableKey } from './env.mjs';

export class RpcError extends Error {
  constructor(name, error) {
    super(error?.message ?? `${name} failed`);
    this.code = error?.message;
    this.procedure = name;
  }
}

export class Student {
  /** Signs in a new anonymous user. */
  static async create() {
    const client = createClient(API_URL, publishableKey(), {
      auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
      // Node 20 has no WebSocket of its own.
      realtime: { transport: ws },
    });
    const { data, error } = await client.auth.signInAnonymously();
    if (error) throw new Error(`anonymous sign-in failed: ${error.message}`);
    return new Student(client, data.user.id);
  }

  constructor(client, userId) {
    this.client = client;
    this.userId = userId;
    this.sessionId = null;
  }

  async rpc(name, args) {
    const { data, error } = await this.client.rpc(name, args);
    if (error) throw new RpcError(name, error);
    return data;
  }

  async join(code) {
    const joined = await this.rpc('join_session', { p_code: code });
    this.sessionId = joined.session_id;
    return joined;
  }

  ask(body) {
    return this.rpc('ask_question', { p_session_id: this.sessionId, p_body: body });
  }

  vote(questionId) {
    return this.rpc('vote_question', { p_question_id: questionId });
  }

  react(questionId, reaction) {
    return this.rpc('react_to_question', { p_question_id: questionId, p_reaction: reaction });
  }

  votePoll(pollId, option) {
    return this.rpc('vote_poll', { p_poll_id: pollId, p_option: option });
  }

  currentPoll() {
    return this.rpc('get_session_poll', { p_session_id: this.sessionId }).then((r) => r.poll);
  }

  /** Questions of the joined class that a participant may see. */
  async questions() {
    const { data, error } = await this.client
      .from('questions')
      .select('id, session_id, body, status, votes_count, created_at, answered_at')
      .eq('session_id', this.sessionId);
    if (error) throw new RpcError('questions', error);
    return data;
  }

  /** A phone remote: needs only the token from the remote address. */
  remote(token, command) {
    return this.rpc('send_remote_command', { p_token: token, p_command: command });
  }

  async close() {
    await this.client.removeAllChannels().catch(() => {});
  }
}

/** Runs `fn` over `items` with at most `limit` calls in flight; results keep the input order. */
export async function mapLimit(items, limit, fn) {
  const out = new Array(items.length);
  let next = 0;
  const workers = Array.from({ length: Math.min(limit, items.length) }, async () => {
    while (next < items.length) {
      const i = next++;
      out[i] = await fn(items[i], i);
    }
  });
  await Promise.all(workers);
  return out;
}

/** `n` signed-in students, joined to the class with `code` when given. */
export async function createStudents(n, { code, concurrency = 16 } = {}) {
  return mapLimit(Array.from({ length: n }), concurrency, async () => {
    const s = await Student.create();
    if (code) await s.join(code);
    return s;
  });
}

/** The token at the end of a phone-remote address ("…/r/<token>"). */
export function remoteToken(url) {
  const m = /\/r\/([0-9a-fA-F]{32})\/?$/.exec(url ?? '');
  if (!m) throw new Error(`not a phone-remote address: ${url}`);
  return m[1];
}

// A teacher simulated with the real backend client: starts a class, runs polls and the
// remote, and records what its two channels deliver.
import { createClient, type RealtimeChannel, type SupabaseClient } from '@supabase/supabase-js';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';

const here = dirname(fileURLToPath(import.meta.url));
export const ROOT = resolve(process.env.QUILLORA_ROOT ?? join(here, '../..'));
export const API_URL = (process.env.QUILLORA_API_URL ?? 'http://127.0.0.1:54321').replace(/\/+$/, '');

/** The publishable key the student build was made with, so both sides use the same one. */
export function publishableKey(): string {
  const env = readFileSync(join(ROOT, 'student/.env.local'), 'utf8');
  const match = /^VITE_SUPABASE_KEY=(.+)$/m.exec(env);
  if (!match) throw new Error('student/.env.local has no VITE_SUPABASE_KEY');
  return match[1].trim();
}

export interface Received {
  event: string;
  payload: Record<string, unknown>;
}

async function rpc<T>(client: SupabaseClient, name: string, args: Record<string, unknown>): Promise<T> {
  const { data, error } = await client.rpc(name, args);
  if (error) throw new Error(`${name}: ${error.message}`);
  return data as T;
}

function subscribed(channel: RealtimeChannel): Promise<void> {
  return new Promise((ok, fail) => {
    channel.subscribe((status, err) => {
      if (status === 'SUBSCRIBED') ok();
      else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') fail(err ?? new Error(status));
    });
  });
}

export class Teacher {
  readonly classEvents: Received[] = [];
  readonly remoteCommands: string[] = [];
  private channels: RealtimeChannel[] = [];
  session!: { id: string; code: string; title: string | null };

  private constructor(readonly client: SupabaseClient) {}

  static async startClass(title: string | null = null): Promise<Teacher> {
    const client = createClient(API_URL, publishableKey(), {
      auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
      realtime: { transport: WebSocket as never },
    });
    const { error } = await client.auth.signInAnonymously();
    if (error) throw new Error(`sign-in: ${error.message}`);
    const teacher = new Teacher(client);
    teacher.session = await rpc(client, 'create_session', { p_title: title });
    await client.realtime.setAuth();
    const classChannel = client.channel(`session:${teacher.session.id}`, { config: { private: true } });
    for (const event of [
      'question_upserted',
      'question_deleted',
      'session_closed',
      'poll_upserted',
      'question_reactions',
    ]) {
      classChannel.on('broadcast', { event }, ({ payload }) => teacher.classEvents.push({ event, payload }));
    }
    const remoteChannel = client
      .channel(`remote:${teacher.session.id}`, { config: { private: true } })
      .on('broadcast', { event: 'remote_command' }, ({ payload }) =>
        teacher.remoteCommands.push(String((payload as { command?: unknown }).command)),
      );
    teacher.channels = [classChannel, remoteChannel];
    await Promise.all([subscribed(classChannel), subscribed(remoteChannel)]);
    return teacher;
  }

  async questions() {
    const { data, error } = await this.client
      .from('questions')
      .select('id, session_id, body, status, votes_count, created_at, answered_at')
      .eq('session_id', this.session.id);
    if (error) throw new Error(`questions: ${error.message}`);
    return data as { id: string; body: string; status: string; votes_count: number }[];
  }

  async setStatus(questionId: string, status: 'active' | 'answered' | 'hidden') {
    const { error } = await this.client.from('questions').update({ status }).eq('id', questionId);
    if (error) throw new Error(`update: ${error.message}`);
  }

  reply(questionId: string, text: string, markAnswered = true) {
    return rpc<{ status: string; reply: string | null }>(this.client, 'set_question_reply', {
      p_question_id: questionId,
      p_reply: text,
      p_mark_answered: markAnswered,
    });
  }

  deleteReply(questionId: string) {
    return rpc(this.client, 'delete_question_reply', { p_question_id: questionId });
  }

  reactions() {
    return rpc<{ reactions: Record<string, Record<string, number>> }>(this.client, 'get_question_reactions', {
      p_session_id: this.session.id,
    });
  }

  poll() {
    return rpc<{ poll: { id: string; status: string; counts: number[]; total: number } | null }>(
      this.client,
      'get_session_poll',
      { p_session_id: this.session.id },
    );
  }

  createPoll(question: string, options: string[]) {
    return rpc<{ id: string }>(this.client, 'create_poll', {
      p_session_id: this.session.id,
      p_question: question,
      p_options: options,
    });
  }

  closePoll(pollId: string) {
    return rpc(this.client, 'close_poll', { p_poll_id: pollId });
  }

  remoteToken() {
    return rpc<string>(this.client, 'create_remote_token', { p_session_id: this.session.id });
  }

  endClass() {
    return rpc(this.client, 'end_session', { p_session_id: this.session.id });
  }

  eventsOf(name: string) {
    return this.classEvents.filter((e) => e.event === name).map((e) => e.payload);
  }

  async dispose() {
    for (const channel of this.channels) await this.client.removeChannel(channel);
    this.client.realtime.disconnect();
  }
}

/** An upper-cased address, the way a phone's QR scanner hands it over. */
export function scanned(path: string): string {
  return `${API_URL}${path}`.toUpperCase();
}

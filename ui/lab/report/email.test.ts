import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ClassSession } from '@quillora/model/types';
import { readStoredRecipients, sendReportEmail, type EmailDeps } from './email';

const cls = { id: 'class-1', code: 'ABCDEF' } as ClassSession;

function deps(respond: () => Promise<Response>, token: string | null = 'tok') {
  const fetch = vi.fn((..._args: Parameters<typeof globalThis.fetch>) => respond());
  const d: EmailDeps = {
    accessToken: async () => token,
    baseUrl: 'https://students.example//',
    fetch: fetch as unknown as typeof globalThis.fetch,
    timeZone: () => 'Europe/London',
    language: () => 'ja',
  };
  return { d, fetch };
}

const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

beforeEach(() => window.localStorage.clear());

describe('sendReportEmail', () => {
  it('posts the class, recipients, time zone and language with the bearer token, then remembers the recipients', async () => {
    const { d, fetch } = deps(async () => new Response(null, { status: 202 }));
    await sendReportEmail(cls, 'a@school.example, b@school.example', d);
    expect(fetch).toHaveBeenCalledTimes(1);
    const [url, init] = fetch.mock.calls[0] as [string, RequestInit];
    expect(url).toBe('https://students.example/api/send-report');
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', Authorization: 'Bearer tok' });
    expect(JSON.parse(init.body as string)).toEqual({
      sessionId: 'class-1',
      to: 'a@school.example, b@school.example',
      timeZone: 'Europe/London',
      language: 'ja',
    });
    expect(readStoredRecipients()).toBe('a@school.example, b@school.example');
  });

  it.each<[string, () => Promise<Response>, string | null, string]>([
    ['no token', async () => json(200, {}), null, 'You are offline. Check the connection and try again.'],
    [
      'request impossible',
      async () => Promise.reject(new TypeError('Failed to fetch')),
      'tok',
      'Could not reach Quillora. Check the connection and try again.',
    ],
    ['invalid_email', async () => json(400, { error: 'invalid_email' }), 'tok', 'Check the email address.'],
    [
      'too_many_recipients',
      async () => json(400, { error: 'too_many_recipients' }),
      'tok',
      'You can send to up to 3 addresses at a time.',
    ],
    ['not_found', async () => json(404, { error: 'not_found' }), 'tok', 'This class is no longer available.'],
    [
      'rate_limited',
      async () => json(429, { error: 'rate_limited' }),
      'tok',
      'Too many emails in a short time. Try again in a few minutes.',
    ],
    [
      'not_configured',
      async () => json(503, { error: 'not_configured' }),
      'tok',
      'Sending by email is not available yet.',
    ],
    ['unlisted code', async () => json(500, { error: 'smtp_down' }), 'tok', 'Could not send the email. Try again.'],
    [
      'no JSON body',
      async () => new Response('<html>oops</html>', { status: 502 }),
      'tok',
      'Could not send the email. Try again.',
    ],
    ['empty body', async () => new Response(null, { status: 500 }), 'tok', 'Could not send the email. Try again.'],
  ])('%s', async (_name, respond, token, message) => {
    window.localStorage.setItem('quillora-prototypes.report-email', 'old@school.example');
    const { d } = deps(respond, token);
    await expect(sendReportEmail(cls, 'new@school.example', d)).rejects.toThrow(message);
    expect(readStoredRecipients()).toBe('old@school.example');
  });

  it('reads no stored recipients as empty, also when storage throws', () => {
    expect(readStoredRecipients()).toBe('');
    const spy = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(readStoredRecipients()).toBe('');
    spy.mockRestore();
  });
});

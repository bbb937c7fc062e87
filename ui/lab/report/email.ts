import { REPORT_EMAIL_KEY, readStorage, writeStorage } from '../../kit/storage';
import { labClient, reportSiteUrl } from '../client';
import type { ClassSession } from '@quillora/model/types';
import { activeTranslator } from '@quillora/model/i18n/active';

export const EMAIL_MESSAGES: Readonly<Record<string, string>> = {
  invalid_email: 'Check the email address.',
  too_many_recipients: 'You can send to up to 3 addresses at a time.',
  not_found: 'This class is no longer available.',
  rate_limited: 'Too many emails in a short time. Try again in a few minutes.',
  not_configured: 'Sending by email is not available yet.',
};
export const OFFLINE_MESSAGE = 'You are offline. Check the connection and try again.';
export const UNREACHABLE_MESSAGE = 'Could not reach Quillora. Check the connection and try again.';
export const SEND_FAILED_MESSAGE = 'Could not send the email. Try again.';

export function emailErrorMessage(body: unknown): string {
  const code = typeof body === 'object' && body !== null ? (body as { error?: unknown }).error : undefined;
  return typeof code === 'string' && Object.prototype.hasOwnProperty.call(EMAIL_MESSAGES, code)
    ? EMAIL_MESSAGES[code]
    : SEND_FAILED_MESSAGE;
}

export interface EmailDeps {
  accessToken(): Promise<string | null>;
  baseUrl: string;
  fetch: typeof fetch;
  timeZone(): string;
  /** The teacher's language, which the message is written in; English when absent. */
  language?(): string;
}

const defaultDeps = (): EmailDeps => ({
  accessToken: async () => {
    try {
      const { data } = await labClient().auth.getSession();
      return data.session?.access_token ?? null;
    } catch {
      return null;
    }
  },
  baseUrl: reportSiteUrl(),
  fetch: (...args) => fetch(...args),
  timeZone: () => Intl.DateTimeFormat().resolvedOptions().timeZone,
  language: () => activeTranslator().locale,
});

/** Asks the student web app to e-mail the report; rejects with Error(message to show). */
export async function sendReportEmail(
  session: ClassSession,
  recipients: string,
  deps: EmailDeps = defaultDeps(),
): Promise<void> {
  const token = await deps.accessToken();
  if (!token) throw new Error(OFFLINE_MESSAGE);
  let response: Response;
  try {
    response = await deps.fetch(`${deps.baseUrl.replace(/\/+$/, '')}/api/send-report`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: JSON.stringify({
        sessionId: session.id,
        to: recipients,
        timeZone: deps.timeZone(),
        language: deps.language?.() ?? 'en',
      }),
    });
  } catch {
    throw new Error(UNREACHABLE_MESSAGE);
  }
  if (response.ok) {
    writeStorage(REPORT_EMAIL_KEY, recipients);
    return;
  }
  let body: unknown = null;
  try {
    body = await response.json();
  } catch {
    body = null; // an unreadable body counts as empty
  }
  throw new Error(emailErrorMessage(body));
}

/** The recipients of the last successful send, or empty. */
export function readStoredRecipients(): string {
  return readStorage(REPORT_EMAIL_KEY) ?? '';
}

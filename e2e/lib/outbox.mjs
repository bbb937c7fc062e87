// The local backend's outbox: the e-mails it would have sent, one file each.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { OUTBOX } from './env.mjs';

/** The newest e-mail to `to` written since `since` (ms since the epoch), or null. */
export function newestMail(to, since) {
  let entries;
  try {
    entries = readdirSync(OUTBOX);
  } catch {
    return null;
  }
  const fresh = entries
    .map((f) => join(OUTBOX, f))
    .filter((f) => statSync(f).isFile() && statSync(f).mtimeMs >= since)
    .map((f) => readFileSync(f, 'utf8'))
    .filter((m) => m.includes(to));
  return fresh.at(-1) ?? null;
}

/** A quoted-printable message as text: soft line breaks joined, escaped bytes decoded as UTF-8. */
export function mailText(mail) {
  const bytes = mail
    .replace(/=\r?\n/g, '')
    .replace(/=([0-9A-F]{2})/g, (_, hex) => String.fromCharCode(parseInt(hex, 16)));
  return Buffer.from(bytes, 'latin1').toString('utf8');
}

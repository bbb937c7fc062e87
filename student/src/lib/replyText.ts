// A teacher's reply as the page shows it: plain text in which web addresses
// written with http:// or https:// become links. Nothing else is ever a link:
// no other scheme, no bare domain, no markup.
import { LinkifyIt } from 'linkify-it';

export interface ReplySegment {
  text: string;
  href?: string;
}

const linkify = new LinkifyIt().set({ fuzzyLink: false, fuzzyEmail: false, fuzzyIP: false });
linkify.add('ftp:', null).add('mailto:', null).add('//', null);

function webAddress(url: string): string | null {
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? parsed.href : null;
  } catch {
    return null;
  }
}

export function replySegments(text: string): ReplySegment[] {
  const out: ReplySegment[] = [];
  let at = 0;
  for (const m of linkify.match(text) ?? []) {
    const href = webAddress(m.url);
    if (!href) continue;
    if (m.index > at) out.push({ text: text.slice(at, m.index) });
    out.push({ text: text.slice(m.index, m.lastIndex), href });
    at = m.lastIndex;
  }
  if (at < text.length) out.push({ text: text.slice(at) });
  return out;
}

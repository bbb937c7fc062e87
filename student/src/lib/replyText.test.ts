import { describe, expect, it } from 'vitest';
import { replySegments } from './replyText';

describe('replySegments', () => {
  it.each([
    ['plain text', 'We will cover this on Friday.', [{ text: 'We will cover this on Friday.' }]],
    [
      'an https link in a sentence',
      'See https://example.org/a?b=1, then ask again.',
      [
        { text: 'See ' },
        { text: 'https://example.org/a?b=1', href: 'https://example.org/a?b=1' },
        { text: ', then ask again.' },
      ],
    ],
    [
      'two http links',
      'http://a.example and HTTP://B.example/x',
      [
        { text: 'http://a.example', href: 'http://a.example/' },
        { text: ' and ' },
        { text: 'HTTP://B.example/x', href: 'http://b.example/x' },
      ],
    ],
    ['a javascript address', 'javascript:alert(1)', [{ text: 'javascript:alert(1)' }]],
    ['a data address', 'data:text/html,<b>x</b>', [{ text: 'data:text/html,<b>x</b>' }]],
    ['a mail address', 'mailto:t@example.org or t@example.org', [{ text: 'mailto:t@example.org or t@example.org' }]],
    ['an ftp address', 'ftp://example.org/file', [{ text: 'ftp://example.org/file' }]],
    ['a bare domain', 'example.org/page', [{ text: 'example.org/page' }]],
    ['a protocol-relative address', '//example.org/x', [{ text: '//example.org/x' }]],
    ['markup stays text', '<a href="https://x.example">x</a>', null],
  ])('%s', (_name, text, segments) => {
    const out = replySegments(text);
    expect(out.map((s) => s.text).join('')).toBe(text);
    if (segments) expect(out).toEqual(segments);
    for (const s of out) if (s.href) expect(s.href).toMatch(/^https?:\/\//);
  });
});

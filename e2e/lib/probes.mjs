// Measuring probes installed into the host's pages over CDP. They observe the
// pages from outside; no product code changes for them.
import { listRows } from './rows.mjs';

/**
 * Records in the overlay page, per question text, the wall-clock time (ms since
 * the epoch, same clock as node's performance.timeOrigin + now()) at which the
 * text first appeared in the document: window.__benchArrivals (Map).
 */
export async function watchArrivals(overlay) {
  await overlay.evaluate(() => {
    if (window.__benchArrivals) return;
    const seen = new Map();
    window.__benchArrivals = seen;
    const stamp = () => performance.timeOrigin + performance.now();
    const scan = () => {
      const t = stamp();
      for (const el of document.querySelectorAll('.aq-msg-text')) {
        const text = el.textContent ?? '';
        if (!seen.has(text)) seen.set(text, t);
      }
    };
    new MutationObserver(scan).observe(document.documentElement, {
      childList: true,
      subtree: true,
      characterData: true,
    });
    scan();
  });
}

/** Vote counts the overlay's live list shows, by question text. */
export async function shownVotes(overlay, bodies) {
  const out = {};
  for (const row of await listRows(overlay, 'live')) {
    if (bodies.includes(row.text)) out[row.text] = row.votes;
  }
  return out;
}

/**
 * Counts the `lab:state` messages that the control page hands to the host. The
 * page reaches the host through the web channel transport; every message it
 * sends passes `qt.webChannelTransport.send`, so wrapping that one function
 * counts emits whatever the bridge module looks like.
 */
export async function countLabStateSends(control) {
  const installed = await control.evaluate(() => {
    const transport = window.qt?.webChannelTransport;
    if (!transport) return false;
    if (!window.__benchSends) {
      const original = transport.send.bind(transport);
      window.__benchSends = { count: 0, first: 0, last: 0 };
      transport.send = (message) => {
        const text = typeof message === 'string' ? message : JSON.stringify(message);
        if (text.includes('lab:state')) {
          const s = window.__benchSends;
          const t = performance.now();
          if (s.count === 0) s.first = t;
          s.count += 1;
          s.last = t;
          // First send that carries the awaited text, on the wall clock.
          if (s.awaited && s.awaitedAt === 0 && text.includes(s.awaited)) s.awaitedAt = performance.timeOrigin + t;
        }
        return original(message);
      };
    }
    return true;
  });
  if (!installed) throw new Error('the control page has no web channel transport to observe');
  return {
    reset: () =>
      control.evaluate(() => {
        window.__benchSends.count = 0;
        window.__benchSends.last = 0;
        window.__benchSends.started = performance.now();
      }),
    /** Remembers the wall-clock time of the first `lab:state` that carries `text`. */
    await: (text) =>
      control.evaluate((t) => {
        window.__benchSends.awaited = t;
        window.__benchSends.awaitedAt = 0;
      }, text),
    awaitedAt: () => control.evaluate(() => window.__benchSends.awaitedAt),
    read: () =>
      control.evaluate(() => {
        const s = window.__benchSends;
        const spanMs = Math.max(1, (s.last || performance.now()) - s.started);
        return { sends: s.count, spanMs, frames: Math.ceil(spanMs / (1000 / 60)) };
      }),
  };
}

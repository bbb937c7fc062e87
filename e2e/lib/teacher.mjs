// What the teacher sees and does, read from and done through the host's two
// pages: the control window's screens and the overlay's presenter card.
import { clickText, waitForText } from './host.mjs';
import { waitUntil } from './env.mjs';

/** Presses "Start class" and returns the class code shown on the overlay card (e.g. "ABC-DEF"). */
export async function startClass(control, overlay) {
  await waitForText(control, 'Ready when you are.', { timeout: 30_000 });
  await clickText(control, 'button.aq-pstart-btn', 'Start class');
  return overlayCode(overlay);
}

/** The class code on the collapsed card, once a class runs. */
export async function overlayCode(overlay, { timeout = 20_000 } = {}) {
  const handle = await overlay.waitForFunction(
    () => {
      const t = document.querySelector('.aq-widget-code')?.textContent?.trim();
      return t && /^[A-Z0-9]{3}-[A-Z0-9]{3}$/.test(t) ? t : null;
    },
    { timeout, polling: 100 },
  );
  return handle.jsonValue();
}

/** The status line of the card ("Live now" or "Reconnecting…"). */
export function statusText(overlay) {
  return overlay.$eval('.aq-widget .aq-status', (el) => el.textContent.trim());
}

export async function waitForStatus(overlay, text, timeout = 30_000) {
  await overlay.waitForFunction(
    (t) => document.querySelector('.aq-widget .aq-status')?.textContent?.trim() === t,
    { timeout, polling: 100 },
    text,
  );
}

/** Everything the card shows about the questions, hidden list parts included. */
export function cardState(overlay) {
  return overlay.evaluate(() => {
    const tabs = [...document.querySelectorAll('.aq-tabs [role="tab"], .aq-tabs button')];
    const count = (word) => {
      const tab = tabs.find((t) => (t.textContent ?? '').trim().startsWith(word));
      return tab ? Number(tab.querySelector('.aq-tab-count')?.textContent ?? NaN) : null;
    };
    const live = [...document.querySelectorAll('.aq-chat.is-live .aq-msg.is-live')].map((m) => ({
      text: m.querySelector('.aq-msg-text')?.textContent ?? '',
      votes: Number(m.querySelector('.aq-reaction')?.textContent?.trim() || 0),
      selected: m.classList.contains('aq-remote-selected'),
      done: m.classList.contains('is-done'),
      height: m.getBoundingClientRect().height,
    }));
    const widget = document.querySelector('.aq-widget');
    return {
      badge: document.querySelector('.aq-widget .aq-badge')?.textContent?.trim() ?? null,
      widgetLabel: widget?.getAttribute('aria-label') ?? null,
      expanded: !!document.querySelector('.aq-panel') && !document.querySelector('.aq-panel.is-closed'),
      liveCount: count('Live'),
      answeredCount: count('Answered'),
      live,
      answered: [...document.querySelectorAll('.aq-msg.is-answered .aq-msg-text')].map((m) => m.textContent ?? ''),
    };
  });
}

/** Waits until `predicate(cardState)` holds; returns that state. */
export async function waitForCard(overlay, predicate, { timeout = 20_000, what = 'the card' } = {}) {
  let last;
  try {
    return await waitUntil(
      async () => {
        last = await cardState(overlay);
        return predicate(last) ? last : null;
      },
      { timeout, interval: 100, what },
    );
  } catch (error) {
    error.message += `\nlast card state: ${JSON.stringify(last, null, 1)?.slice(0, 3000)}`;
    throw error;
  }
}

/** Opens the panel by clicking the collapsed card (if it is collapsed). */
export async function openPanel(overlay) {
  const state = await cardState(overlay);
  if (!state.expanded) await overlay.click('.aq-widget');
  await overlay.waitForSelector('.aq-panel:not(.is-closed)', { timeout: 5000 });
}

export async function chooseTab(overlay, word) {
  await clickText(overlay, '.aq-tabs [role="tab"], .aq-tabs button', word);
}

/** The teacher's "Mark answered" on the live item with this text. */
export async function markAnswered(overlay, text) {
  const label = `Mark as answered: ${text}`;
  await overlay.waitForFunction(
    (l) => [...document.querySelectorAll('.aq-msg-action')].some((b) => b.getAttribute('aria-label') === l),
    { timeout: 10_000 },
    label,
  );
  await overlay.evaluate((l) => {
    const b = [...document.querySelectorAll('.aq-msg-action')].find((x) => x.getAttribute('aria-label') === l);
    b.scrollIntoView({ block: 'center' });
  }, label);
  const handle = await overlay.evaluateHandle(
    (l) => [...document.querySelectorAll('.aq-msg-action')].find((x) => x.getAttribute('aria-label') === l),
    label,
  );
  await handle.asElement().click();
}

/** The line "N open question(s)." of the control window's class-in-progress screen. */
export async function controlOpenCount(control) {
  return control.evaluate(() => {
    const m = /(\d+) open questions?\./.exec(document.body.innerText);
    return m ? Number(m[1]) : null;
  });
}

/** Reads the stored phone-remote token of the running class from the control page's storage. */
export async function storedRemoteToken(control, sessionId) {
  return control.evaluate((id) => localStorage.getItem(`quillora-prototypes.remote.${id}`), sessionId);
}

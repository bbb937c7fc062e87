// What the teacher sees and does, read from and done through the host's two
// pages: the control window's screens and the overlay's presenter card.
import { clickText, launchHost, makeProfile, waitForText } from './host.mjs';
import { sleep, waitUntil } from './env.mjs';
import { listRows } from './rows.mjs';
import { activateWindow, clickAt, findWindow, mouseMove } from './x11.mjs';

export const OVERLAY_TITLE = 'Quillora 1.6.4 Sidebar';

/** Presses "Start class" and returns the class code shown on the overlay card (e.g. "ABC-DEF"). */
export async function startClass(control, overlay) {
  await waitForText(control, 'Ready when you are.', { timeout: 30_000 });
  await clickText(control, 'button.aq-pstart-btn', 'Start class');
  return overlayCode(overlay);
}

/**
 * The host started on a profile of its own with a class running: the profile,
 * its two pages, the class code, and `close()` that ends the host and removes the profile.
 */
export async function startClassInHost() {
  const profile = makeProfile();
  const host = await launchHost({ profile });
  try {
    const control = await host.control();
    const overlay = await host.overlay();
    const code = await startClass(control, overlay);
    return {
      profile,
      host,
      control,
      overlay,
      code,
      async close() {
        await host.kill();
        profile.remove();
      },
    };
  } catch (e) {
    await host.kill();
    profile.remove();
    throw e;
  }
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

/** Everything the card shows about the questions, hidden list parts and rows scrolled out of view included. */
export async function cardState(overlay) {
  // Walking a long list takes a while: the figures are read before and after it, and the walk is made
  // again when the class changed meanwhile, so that the counts and the rows describe the same moment.
  let card = await cardFigures(overlay);
  for (let attempt = 0; ; attempt++) {
    const live = (await listRows(overlay, 'live')).map(({ text, votes, selected, done, height }) => ({
      text,
      votes,
      selected,
      done,
      height,
    }));
    const answered = (await listRows(overlay, 'answered')).map((row) => row.text);
    const after = await cardFigures(overlay);
    if (JSON.stringify(after) === JSON.stringify(card) || attempt === 4) return { ...after, live, answered };
    card = after;
  }
}

function cardFigures(overlay) {
  return overlay.evaluate(() => {
    const tabs = [...document.querySelectorAll('.aq-tabs [role="tab"], .aq-tabs button')];
    const count = (word) => {
      const tab = tabs.find((t) => (t.textContent ?? '').trim().startsWith(word));
      return tab ? Number(tab.querySelector('.aq-tab-count')?.textContent ?? NaN) : null;
    };
    const widget = document.querySelector('.aq-widget');
    return {
      badge: document.querySelector('.aq-widget .aq-badge')?.textContent?.trim() ?? null,
      widgetLabel: widget?.getAttribute('aria-label') ?? null,
      expanded: !!document.querySelector('.aq-panel') && !document.querySelector('.aq-panel.is-closed'),
      liveCount: count('Live'),
      answeredCount: count('Answered'),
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

/**
 * Where an element of the overlay is on the screen, in X pixels: the centre of
 * the first of `selector` whose accessible name is `match` or whose text starts
 * with it (any when `match` is null), scrolled into view, checked by hit test.
 */
export async function overlayPoint(overlay, selector, match = null, { timeout = 10_000 } = {}) {
  const point = await waitUntil(
    () =>
      overlay.evaluate(
        (sel, m) => {
          const el = [...document.querySelectorAll(sel)].find(
            (e) => m === null || e.getAttribute('aria-label') === m || (e.textContent ?? '').trim().startsWith(m),
          );
          if (!el) return null;
          const r0 = el.getBoundingClientRect();
          if (r0.top < 0 || r0.bottom > innerHeight) el.scrollIntoView({ block: 'center', behavior: 'instant' });
          const r = el.getBoundingClientRect();
          // Engines differ on whether rectangles inside a `zoom`ed box are already zoomed.
          const zoom = Number.parseFloat(getComputedStyle(el.closest('.aq-presenter') ?? el).zoom) || 1;
          for (const f of [1, zoom]) {
            const x = (r.left + r.width / 2) * f;
            const y = (r.top + r.height / 2) * f;
            const hit = document.elementFromPoint(x, y);
            if (hit && (hit === el || el.contains(hit))) return { x: Math.round(x), y: Math.round(y) };
          }
          return null;
        },
        selector,
        match,
      ),
    { timeout, what: `${selector} ${match ?? ''} on the overlay` },
  );
  const win = await findWindow(OVERLAY_TITLE, { viewable: true });
  if (!win) throw new Error('the overlay window is not shown');
  return { x: win.x + point.x, y: win.y + point.y };
}

/**
 * A real mouse click on an element of the overlay, through the X server: the
 * pointer moves over it, the overlay's hit-test loop makes the window take
 * input there, and the click lands.
 */
export async function clickOverlay(overlay, selector, match = null, opts = {}) {
  // The pointer over a list stops its auto-scroll, so the target holds still
  // once the pointer rests on it: aim, rest, aim again, click. Arrive with real
  // motion, as a hand does: a pointer already resting on the spot gives the
  // window nothing to react to.
  let p = await overlayPoint(overlay, selector, match, opts);
  await mouseMove(p.x - 4, p.y - 4);
  await sleep(50);
  await mouseMove(p.x, p.y);
  await sleep(300);
  p = await overlayPoint(overlay, selector, match, opts);
  await mouseMove(p.x, p.y);
  await sleep(150);
  await clickAt(p.x, p.y);
}

/** Opens the panel by clicking the collapsed card (if it is collapsed). */
export async function openPanel(overlay) {
  const state = await cardState(overlay);
  if (!state.expanded) await clickOverlay(overlay, '.aq-widget');
  await overlay.waitForSelector('.aq-panel:not(.is-closed)', { timeout: 5000 });
}

export async function chooseTab(overlay, word) {
  await clickOverlay(overlay, '.aq-tabs [role="tab"]', word);
}

/** The teacher's "Mark answered" on the live item with this text. */
export async function markAnswered(overlay, text) {
  await clickOverlay(overlay, '.aq-msg-action', `Mark answered: ${text}`);
}

/** The line "N open question(s)." of the control window's class-in-progress screen. */
export async function controlOpenCount(control) {
  return control.evaluate(() => {
    const m = /(\d+) open questions?\./.exec(document.body.innerText);
    return m ? Number(m[1]) : null;
  });
}

export const CONTROL_TITLE = 'Quillora 1.6.4';

/** Brings the control window forward (it is minimised while a class runs), as the teacher would. */
export async function showControl(host) {
  const win = await findWindow(CONTROL_TITLE, { pid: host.child.pid });
  if (!win) throw new Error('no control window');
  if (!win.viewable) await activateWindow(win.id);
  await waitUntil(async () => (await findWindow(CONTROL_TITLE, { pid: host.child.pid }))?.viewable, {
    what: 'the control window to come forward',
  });
  await sleep(300);
}

/** Reads the stored phone-remote token of the running class from the control page's storage. */
export async function storedRemoteToken(control, sessionId) {
  return control.evaluate((id) => localStorage.getItem(`quillora-prototypes.remote.${id}`), sessionId);
}

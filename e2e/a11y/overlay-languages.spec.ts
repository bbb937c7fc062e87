// The overlay in other languages, on the presenter harness (stand-in snapshot, real Chromium):
// German and Arabic set `lang` and `dir` and pass axe, Arabic mirrors the card's corner and the
// panel while question text keeps its own direction, and the accented, longer pseudo-locale
// keeps every text of the overlay inside its box at 1280×720.
import { test, expect, type Page } from '@playwright/test';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startHarness } from '../control/harness.mjs';
import { expectNoViolations } from './axe';
import { rect } from './geometry';

let harness: Awaited<ReturnType<typeof startHarness>>;
test.beforeAll(async () => {
  harness = await startHarness();
});
test.afterAll(async () => {
  await harness?.stop();
});

// Set QUILLORA_SCREENSHOTS to a folder to keep a picture of each language for review.
const SHOTS = process.env.QUILLORA_SCREENSHOTS;
async function shot(page: Page, name: string) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, `overlay-${name}.png`) });
}

const SIZE = { width: 1280, height: 720 };

async function openOverlay(page: Page, lang: string, storage: Record<string, string> = {}) {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.setViewportSize(SIZE);
  await page.addInitScript((s) => {
    for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
  }, storage);
  const url = harness.url('start').replace(/screens\.html.*/, `presenter.html?lang=${lang}&questions=6`);
  await page.goto(url);
  await expect(page.locator('html')).toHaveAttribute('lang', lang);
  await page.waitForSelector('.aq-widget');
}

/** A class with everything the panel can show: a mixed-direction question, answered, hidden, a poll, a reply. */
async function fillClass(page: Page) {
  await page.evaluate(() => {
    const questions = window.__harness.makeQuestions(6).map((q, i) => ({
      ...q,
      status: i === 4 ? ('answered' as const) : i === 5 ? ('hidden' as const) : q.status,
      reply: i === 0 ? 'We cover this next week.' : null,
    }));
    questions[1] = { ...questions[1], body: 'ما معنى API في هذا الدرس؟ Is it the same as SDK?' };
    window.__harness.set({
      questions,
      pendingCount: 2,
      reactions: { q1: { like: 3, love: 1 } },
      poll: {
        poll: {
          id: 'p1',
          status: 'open',
          question: 'Which sort is stable?',
          options: ['Merge sort', 'Quick sort', 'Heap sort'],
          counts: [5, 3, 2],
          total: 10,
        },
        busy: false,
        error: null,
      },
    });
  });
}

/** The class's new poll opens the panel by itself. */
async function panelOpened(page: Page) {
  await page.waitForSelector('.aq-panel:not(.is-closed) .aq-pp');
}

const root = (page: Page) =>
  page.evaluate(() => ({ lang: document.documentElement.lang, dir: document.documentElement.dir }));

/**
 * Texts that do not fit: an element whose content is wider or taller than its own box and
 * hidden or cut there, or an element reaching past the box that holds it (panel, card, dialog).
 */
async function textOutOfBox(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const out: string[] = [];
    const boxes = '.aq-panel, .aq-widget, .aq-tooltip, .aq-dialog, .aq-join-card, .aq-remote-hint';
    const texts = document.querySelectorAll<HTMLElement>(
      '.aq button, .aq h2, .aq p, .aq span, .aq li, .aq [role="tab"], .aq-head-label, .aq-head-title, .aq-join-url, .aq-tooltip',
    );
    for (const el of texts) {
      if (!el.offsetParent || !el.textContent?.trim()) continue;
      if (el.closest('.aq-panel.is-closed, .aq-widget.is-hidden, .aq-tooltip.is-hidden, .aq-sr-only, [hidden]'))
        continue;
      const style = getComputedStyle(el);
      const name = `${el.tagName.toLowerCase()}.${el.className} "${el.textContent.trim().slice(0, 60)}"`;
      const cuts = style.overflowX !== 'visible' || style.textOverflow === 'ellipsis' || style.whiteSpace === 'nowrap';
      if (cuts && el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 1) out.push(`${name} is cut off`);
      const holder = el.closest<HTMLElement>(boxes);
      // the count badge sits across the card's corner on purpose
      if (!holder || holder === el || el.matches('.aq-badge')) continue;
      const r = el.getBoundingClientRect();
      const h = holder.getBoundingClientRect();
      if (r.width === 0) continue;
      if (r.left < h.left - 1 || r.right > h.right + 1) out.push(`${name} runs out of ${holder.className}`);
    }
    return out;
  });
}

test('German: lang and dir set, the overlay reads German, the panel stays on the right, axe passes', async ({
  page,
}) => {
  await openOverlay(page, 'de');
  expect(await root(page)).toEqual({ lang: 'de', dir: 'ltr' });
  await expect(page.locator('.aq-widget-title')).toHaveText('Live-Fragerunde');
  await fillClass(page);
  await panelOpened(page);
  await expect(page.locator('.aq-tab').nth(1)).toContainText('Beantwortet');
  await expect(page.locator('.aq-pp-total')).toHaveText('10 Stimmen');
  await expect(page.locator('.aq-review-count')).toHaveText('2 zu prüfen');
  await expect(page.locator('.aq-msg.is-live').first()).toHaveAttribute('aria-label', /\. 0 Stimmen$/);
  const panel = await rect(page, '.aq-panel');
  expect(panel.left, 'the panel keeps to the right').toBeGreaterThan(SIZE.width / 2);
  await expectNoViolations(page, 'the overlay in German');
  await shot(page, 'de');
});

test('Arabic: right to left, the card and panel mirrored to the left, question text in its own direction', async ({
  page,
}) => {
  await openOverlay(page, 'ar');
  expect(await root(page)).toEqual({ lang: 'ar', dir: 'rtl' });
  // the collapsed card sits in the mirrored corner
  const card = await rect(page, '.aq-widget');
  expect(card.right, 'the card in the left corner').toBeLessThan(SIZE.width / 2);
  await expect(page.locator('.aq-widget-title')).toHaveText('أسئلة مباشرة');
  await fillClass(page);
  await panelOpened(page);
  const panel = await rect(page, '.aq-panel');
  expect(panel.right, 'the panel on the left').toBeLessThan(SIZE.width / 2);
  // inside the head, the QR code leads from the right and the close button ends at the left
  const qr = await rect(page, '.aq-head .aq-qr-btn');
  const close = await rect(page, '.aq-head .aq-close');
  expect(qr.left).toBeGreaterThan(close.right);
  expect(panel.right - qr.right).toBeLessThan(qr.left - panel.left);
  // the items' actions read Arabic
  await expect(page.locator('.aq-msg.is-live .aq-msg-action').first()).toContainText('تحديد كمُجاب عنه');
  // an English question keeps left-to-right order, an Arabic one right-to-left
  const directions = await page.evaluate(() =>
    Array.from(document.querySelectorAll<HTMLElement>('.aq-chat.is-live .aq-msg-text')).map((p) => ({
      text: p.textContent,
      dir: getComputedStyle(p).direction,
    })),
  );
  expect(directions.find((d) => d.text?.startsWith('Question number'))?.dir).toBe('ltr');
  expect(directions.find((d) => d.text?.startsWith('ما معنى'))?.dir).toBe('rtl');
  // the join address is isolated, so the URL is not reordered by the Arabic around it
  await expect(page.locator('.aq-join-url bdi')).toHaveText('127.0.0.1:54321/join');
  await expectNoViolations(page, 'the overlay in Arabic');
  await shot(page, 'ar');

  // the swap names the physical side it moves to, and moves there
  await expect(page.locator('.aq-swap')).toHaveAttribute('aria-label', 'نقل اللوحة إلى الجانب الأيمن من الشاشة');
  await page.locator('.aq-swap').click();
  await expect.poll(async () => (await rect(page, '.aq-panel')).left).toBeGreaterThan(SIZE.width / 2);
});

test('Arabic: a side the teacher chose is kept', async ({ page }) => {
  await openOverlay(page, 'ar', { 'quillora-prototypes.panel-side': 'right' });
  await page.locator('.aq-widget').click();
  await page.waitForSelector('.aq-panel:not(.is-closed)');
  expect((await rect(page, '.aq-panel')).left).toBeGreaterThan(SIZE.width / 2);
});

test('in the pseudo-locale every text of the overlay stays inside its box at 1280×720', async ({ page }) => {
  await openOverlay(page, 'en-XA');
  expect(await root(page)).toEqual({ lang: 'en-XA', dir: 'ltr' });
  // the collapsed card and its tooltip
  await expect(page.locator('.aq-tooltip')).toContainText('·');
  expect(await textOutOfBox(page), 'the card').toEqual([]);
  await fillClass(page);
  await panelOpened(page);
  await expect(page.locator('.aq-pp-hint')).toContainText('·');
  // the Undo line beside the review count
  await page.locator('.aq-msg.is-live .aq-msg-hide').first().click();
  await expect(page.locator('.aq-undo')).toBeVisible();
  await page.locator('.aq-hidden-toggle').click();
  expect(await textOutOfBox(page), 'the open panel').toEqual([]);
  await shot(page, 'en-XA');
  for (const [open, dialog] of [
    ['.aq-end', '.aq-dialog'],
    ['.aq-qr-btn', '.aq-join-card'],
    ['.aq-remote-btn', '.aq-remote-dialog'],
  ] as const) {
    await page.locator(open).first().click();
    await expect(page.locator(dialog)).toBeVisible();
    expect(await textOutOfBox(page), dialog).toEqual([]);
    await page.keyboard.press('Escape');
    await expect(page.locator(dialog)).toHaveCount(0);
  }
});

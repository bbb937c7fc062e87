// Phones in different languages in one class: each reads the student app in its own language,
// the Arabic one mirrored, and both pass the accessibility rules in their language.
import { expect, test, type Browser, type Page } from '@playwright/test';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { expectNoViolations } from '../a11y/axe';
import { API_URL, ROOT, scanned, Teacher } from './teacher';

test.skip(!existsSync(join(ROOT, 'build/backend/server/quillora-backend')), 'the local backend is not built');

const PHONE = { viewport: { width: 360, height: 640 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

// Set QUILLORA_SCREENSHOTS to a folder to keep a picture of each page for review.
const SHOTS = process.env.QUILLORA_SCREENSHOTS;
async function shot(page: Page, name: string) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, `${name}.png`), fullPage: true });
}

const teachers: Teacher[] = [];
test.afterEach(async () => {
  for (const t of teachers.splice(0)) await t.dispose();
});

async function phone(browser: Browser, locale: string): Promise<Page> {
  const context = await browser.newContext({ ...PHONE, locale, baseURL: API_URL });
  const page = await context.newPage();
  page.on('pageerror', (error) => console.error('[page]', error.message));
  return page;
}

const root = (page: Page) =>
  page.evaluate(() => ({ lang: document.documentElement.lang, dir: document.documentElement.dir }));

/** Every text box on the page keeps its text inside: nothing is cut off or runs past the screen. */
async function overflowing(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const out: string[] = [];
    const width = document.documentElement.clientWidth;
    for (const el of document.querySelectorAll<HTMLElement>('button, a, label, h1, h2, p, span, li, select')) {
      if (!el.offsetParent || el.closest('.sq-visually-hidden')) continue;
      const box = el.getBoundingClientRect();
      // content wider than its box: clipped, or spilling out of it
      const clipped = el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 1;
      if (box.left < -1 || box.right > width + 1 || clipped) out.push(`${el.tagName} "${el.textContent?.trim()}"`);
    }
    return out;
  });
}

test('a German and an Arabic phone join one class, each in its own language, Arabic mirrored', async ({ browser }) => {
  const teacher = await Teacher.startClass('Physik 2B');
  teachers.push(teacher);
  const code = teacher.session.code;

  const german = await phone(browser, 'de-DE');
  await german.goto('/join');
  await expect(german.getByRole('heading', { name: 'Kurs beitreten' })).toBeVisible();
  expect(await root(german)).toEqual({ lang: 'de', dir: 'ltr' });
  await expect(german).toHaveTitle('Kurs beitreten · Quillora');
  await expectNoViolations(german, 'German join page');
  await shot(german, 'de-join');
  await german.getByLabel('Kurscode').fill('AB');
  await german.getByRole('button', { name: 'Beitreten' }).click();
  await expect(german.getByRole('alert')).toHaveText('Gib den 6-stelligen Kurscode ein, etwa ABC-DEF.');
  await german.getByLabel('Kurscode').fill(code);
  await german.getByRole('button', { name: 'Beitreten' }).click();
  await expect(german.getByRole('heading', { name: 'Physik 2B' })).toBeVisible();
  await expect(german.getByText('Live', { exact: true })).toBeVisible();
  await german.getByLabel('Frage stellen').fill('Was ist der Unterschied zwischen Masse und Gewicht?');
  await german.getByRole('button', { name: 'Senden' }).click();
  await expect(german.getByText('Frage gesendet.')).toBeVisible();

  const arabic = await phone(browser, 'ar-EG');
  await arabic.goto(`/s/${code}`);
  await expect(arabic.getByRole('heading', { name: 'Physik 2B' })).toBeVisible();
  expect(await root(arabic)).toEqual({ lang: 'ar', dir: 'rtl' });
  await expect(arabic.getByText('مباشر', { exact: true })).toBeVisible();
  const list = arabic.getByRole('list', { name: 'الأسئلة المفتوحة، الأكثر تصويتًا أولًا' });
  await expect(list).toContainText('Was ist der Unterschied zwischen Masse und Gewicht?');

  // Mirrored: the product name sits at the right, the live badge at the left, and the vote
  // button at the left of the question while the German question text keeps its own direction.
  const brand = await arabic.locator('.sq-brand').boundingBox();
  const badge = await arabic.locator('.sq-live').boundingBox();
  expect(brand!.x).toBeGreaterThan(badge!.x);
  const item = arabic.locator('li.sq-question').first();
  const text = await item.locator('.sq-question-text').boundingBox();
  const vote = await item.locator('.sq-vote').boundingBox();
  expect(vote!.x).toBeLessThan(text!.x);
  expect(await item.locator('.sq-question-text').evaluate((el) => getComputedStyle(el).direction)).toBe('ltr');

  await arabic.getByRole('button', { name: 'صوّت لهذا السؤال. 0 صوت' }).click();
  await expect(arabic.getByRole('button', { name: 'لقد صوّتّ. 1 صوت' })).toBeVisible();
  await expect.poll(async () => (await teacher.questions())[0]?.votes_count).toBe(1);
  await expect(german.getByRole('button', { name: 'Für diese Frage stimmen. 1 Stimme' })).toBeVisible();

  await teacher.createPoll('Verstanden?', ['Ja', 'Nein']);
  await expect(arabic.getByText('استطلاع سريع')).toBeVisible();
  await expect(german.getByText('Schnellumfrage')).toBeVisible();

  for (const [page, name] of [
    [german, 'German class page'],
    [arabic, 'Arabic class page'],
  ] as const) {
    expect(await overflowing(page), name).toEqual([]);
    await expectNoViolations(page, name);
  }
  await shot(german, 'de-class');
  await shot(arabic, 'ar-class');

  await arabic.goto('/about');
  await expect(arabic.getByRole('heading', { name: 'حول بياناتك' })).toBeVisible();
  // The page's own texts come after the first load; then the page is Arabic throughout.
  await expect(arabic.getByRole('heading', { name: 'ما الذي يُحفظ' })).toBeVisible();
  expect(await overflowing(arabic), 'Arabic about page').toEqual([]);
  await expectNoViolations(arabic, 'Arabic about page');
  await shot(arabic, 'ar-about');

  await german.context().close();
  await arabic.context().close();
});

test("a German phone remote reads German, the teacher's error texts included", async ({ browser }) => {
  const teacher = await Teacher.startClass('Physik 2B');
  teachers.push(teacher);
  const token = await teacher.remoteToken();

  const remote = await phone(browser, 'de-DE');
  await remote.goto(scanned(`/r/${token}`));
  await remote.getByRole('button', { name: 'Weiter' }).click();
  await expect(remote.getByText('Gesendet: Weiter')).toBeVisible();
  await expect.poll(() => teacher.remoteCommands).toEqual(['down']);
  await expect(remote).toHaveTitle('Handy-Fernbedienung · Quillora');
  expect(await overflowing(remote), 'German remote').toEqual([]);

  // The link is taken: a second phone is told so in its language, never by a key.
  const second = await phone(browser, 'de-DE');
  await second.goto(scanned(`/r/${token}`));
  await expect(second.getByRole('alert')).toContainText(
    'Diese Fernbedienung ist schon auf einem anderen Handy geöffnet.',
  );
  expect(await root(second)).toEqual({ lang: 'de', dir: 'ltr' });
  await remote.context().close();
  await second.context().close();
});

test('the switcher changes the language at once and the choice outlives a reload', async ({ browser }) => {
  const page = await phone(browser, 'ar-EG');
  await page.goto('/join');
  await expect(page.getByRole('heading', { name: 'الانضمام إلى حصة' })).toBeVisible();

  await page.getByLabel('اللغة').selectOption('ja');
  await expect(page.getByRole('heading', { name: '授業に参加' })).toBeVisible();
  expect(await root(page)).toEqual({ lang: 'ja', dir: 'ltr' });
  await expect(page.getByLabel('言語')).toHaveValue('ja');

  await page.reload();
  await expect(page.getByRole('heading', { name: '授業に参加' })).toBeVisible();

  await page.getByLabel('言語').selectOption('en');
  await expect(page.getByRole('heading', { name: 'Join a class' })).toBeVisible();
  expect(await root(page)).toEqual({ lang: 'en', dir: 'ltr' });
  await page.context().close();
});

test('a phone in a language we do not carry falls back by region, then to English', async ({ browser }) => {
  for (const [locale, heading] of [
    ['pt-PT', 'Entrar em uma aula'],
    ['sv-SE', 'Join a class'],
  ]) {
    const page = await phone(browser, locale);
    await page.goto('/join');
    await expect(page.getByRole('heading', { name: heading })).toBeVisible();
    await page.context().close();
  }
});

test('in the pseudo-locale every text of the class page stays inside its box at 360×640', async ({ browser }) => {
  const teacher = await Teacher.startClass('Mathematik');
  teachers.push(teacher);
  await teacher.createPoll('Which answer is right?', ['The first one', 'The second one', 'Neither']);
  const page = await phone(browser, 'en-US');
  for (const path of ['/join?lang=en-XA', `/s/${teacher.session.code}?lang=en-XA`, '/about?lang=en-XA']) {
    await page.goto(path);
    await expect(page.locator('.sq-footnote').last()).toContainText('·');
    if (path.startsWith('/s/')) await expect(page.locator('.sq-poll')).toBeVisible();
    expect(await root(page)).toEqual({ lang: 'en-XA', dir: 'ltr' });
    expect(await overflowing(page), path).toEqual([]);
  }
  await shot(page, 'pseudo-class');
  await page.context().close();
});

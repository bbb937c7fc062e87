// The teacher's written reply on two phones against the real local backend:
// the asker is told once, the other student sees it, edits and deletes reach both.
import { expect, test, type Browser, type Page } from '@playwright/test';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { API_URL, ROOT, Teacher } from './teacher';

test.skip(!existsSync(join(ROOT, 'build/backend/server/quillora-backend')), 'the local backend is not built');

const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
test.use(PHONE);

const SHOTS = process.env.QUILLORA_SCREENSHOTS;
async function shot(page: Page, name: string) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, `${name}.png`), fullPage: true });
}

let teacher: Teacher | null = null;
test.afterEach(async () => {
  await teacher?.dispose();
  teacher = null;
});

async function phone(browser: Browser, code: string): Promise<Page> {
  const context = await browser.newContext({ ...PHONE, baseURL: API_URL });
  const page = await context.newPage();
  await page.goto(`/s/${code}`);
  await expect(page.getByText('Live', { exact: true })).toBeVisible();
  return page;
}

const item = (page: Page, text: string) => page.locator('li.sq-question', { hasText: text });
const notice = (page: Page) => page.locator('.sq-reply-notice');

test('a reply reaches both phones, the asker is told once, edits and deletes follow', async ({ browser }) => {
  teacher = await Teacher.startClass('Optics');
  const code = teacher.session.code;
  const asker = await phone(browser, code);
  const other = await phone(browser, code);

  const body = 'Why does a straw look bent in water?';
  await asker.getByLabel('Ask a question').fill(body);
  await asker.getByRole('button', { name: 'Send' }).click();
  await expect(item(other, body)).toBeVisible();
  const [question] = await teacher.questions();

  const text = 'Refraction: light slows down in water. Notes: https://example.org/optics and javascript:alert(1)';
  expect((await teacher.reply(question.id, text)).status).toBe('answered');

  for (const page of [asker, other]) {
    const row = item(page, body);
    await expect(row.getByText("Teacher's reply")).toBeVisible();
    await expect(row).toContainText('Refraction: light slows down in water.');
    await expect(row.getByRole('link')).toHaveCount(1);
    await expect(row.getByRole('link')).toHaveAttribute('href', 'https://example.org/optics');
    await expect(row.locator('.sq-answered')).toBeVisible();
  }
  await expect(notice(asker)).toHaveAttribute('aria-live', 'polite');
  await expect(notice(asker)).toHaveText(/The teacher answered your question/);
  await expect(item(asker, body)).toHaveClass(/is-replied/);
  await expect(notice(other)).toBeEmpty();
  await shot(asker, 'reply-asker');
  await shot(other, 'reply-other');

  await notice(asker).getByRole('button', { name: 'Dismiss' }).click();
  await teacher.reply(question.id, 'Refraction, see page 12.');
  for (const page of [asker, other]) await expect(item(page, body)).toContainText('Refraction, see page 12.');
  await expect(notice(asker)).toBeEmpty();

  await teacher.deleteReply(question.id);
  for (const page of [asker, other]) {
    await expect(item(page, body).getByText("Teacher's reply")).toHaveCount(0);
    await expect(item(page, body)).not.toContainText('Refraction');
  }
});

test("the asker's late answer from the server takes back no reply", async ({ browser }) => {
  teacher = await Teacher.startClass('Optics');
  const asker = await phone(browser, teacher.session.code);
  // The insert's own answer reaches the asker only after the teacher has replied.
  let release = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  await asker.route('**/rest/v1/rpc/ask_question', async (route) => {
    const response = await route.fetch();
    await held;
    await route.fulfill({ response });
  });

  const body = 'Why is the sky blue at noon?';
  await asker.getByLabel('Ask a question').fill(body);
  await asker.getByRole('button', { name: 'Send' }).click();
  await expect(item(asker, body)).toBeVisible();
  const [question] = await teacher.questions();
  await teacher.reply(question.id, 'Scattering of short wavelengths.');
  await expect(item(asker, body)).toContainText('Scattering of short wavelengths.');

  release();
  await expect(notice(asker)).toHaveText(/The teacher answered your question/);
  await expect(item(asker, body)).toContainText('Scattering of short wavelengths.');
  await expect(item(asker, body).locator('.sq-answered')).toBeVisible();
});

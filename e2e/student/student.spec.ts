// The student web app in a phone-sized Chromium against the real local backend, with a
// teacher simulated through the backend client.
import { expect, test, type Browser, type Page } from '@playwright/test';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { API_URL, ROOT, scanned, Teacher } from './teacher';

// Until the local backend is built there is nothing to test against; once it is, an
// unreachable server is a failure like any other.
test.skip(!existsSync(join(ROOT, 'build/backend/server/quillora-backend')), 'the local backend is not built');

const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
test.use(PHONE);

// Set QUILLORA_SCREENSHOTS to a folder to keep a picture of each page for review.
const SHOTS = process.env.QUILLORA_SCREENSHOTS;
async function shot(page: Page, name: string) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, `${name}.png`), fullPage: true });
}

const teachers: Teacher[] = [];
async function startClass(title: string | null = null) {
  const teacher = await Teacher.startClass(title);
  teachers.push(teacher);
  return teacher;
}
test.afterEach(async () => {
  for (const t of teachers.splice(0)) await t.dispose();
});

async function phone(browser: Browser): Promise<Page> {
  const context = await browser.newContext({ ...PHONE, baseURL: API_URL });
  return context.newPage();
}

const openList = (page: Page) => page.getByRole('list', { name: 'Open questions, most voted first' });
const questionItem = (page: Page, text: string) => page.locator('li.sq-question', { hasText: text });

async function ask(page: Page, text: string) {
  await page.getByLabel('Ask a question').fill(text);
  await page.getByRole('button', { name: 'Send' }).click();
  await expect(page.getByText('Question sent.')).toBeVisible();
}

test('joins by typing the code in any form and asks a question the teacher receives', async ({ page }) => {
  const teacher = await startClass('Physics 2B');
  const code = teacher.session.code;
  await page.goto('/join');
  await shot(page, 'join');
  await page.getByLabel('Class code').fill(`${code.slice(0, 3).toLowerCase()}-${code.slice(3).toLowerCase()}`);
  await page.getByRole('button', { name: 'Join' }).click();
  await expect(page).toHaveURL(new RegExp(`/s/${code}$`));
  await expect(page.getByRole('heading', { name: 'Physics 2B' })).toBeVisible();
  await expect(page.getByText('Your questions are anonymous.')).toBeVisible();
  await expect(page.getByText('Live', { exact: true })).toBeVisible();

  await ask(page, '  What is the difference between speed and velocity?  ');
  await expect(openList(page)).toContainText('What is the difference between speed and velocity?');
  await expect
    .poll(async () => (await teacher.questions()).map((q) => q.body))
    .toEqual(['What is the difference between speed and velocity?']);
  await expect
    .poll(() => teacher.eventsOf('question_upserted').map((p) => p.body))
    .toContain('What is the difference between speed and velocity?');
  await expect(page.getByLabel('Ask a question')).toHaveValue('');
});

test('an upper-case QR address joins; votes, reactions and answers travel both ways', async ({ browser }) => {
  const teacher = await startClass();
  const asker = await phone(browser);
  const voter = await phone(browser);
  await asker.goto(scanned(`/s/${teacher.session.code}`));
  await expect(asker.getByRole('heading', { name: 'Class Q&A' })).toBeVisible();
  await expect(asker.getByText('Live', { exact: true })).toBeVisible();
  await ask(asker, 'Will this be on the exam?');
  await ask(asker, 'Can you repeat the last example?');

  await voter.goto(scanned(`/s/${teacher.session.code}`));
  await expect(openList(voter).locator('li')).toHaveCount(2);
  await expect(voter.getByText('Live', { exact: true })).toBeVisible();
  // A question asked later appears on the other phone without a reload.
  await ask(asker, 'Is there homework this week?');
  await expect(openList(voter).locator('li')).toHaveCount(3);
  await expect(questionItem(voter, 'Is there homework this week?')).toBeVisible();
  const target = questionItem(voter, 'Can you repeat the last example?');

  // One vote per question: the button locks and the teacher's count moves once.
  await target.getByRole('button', { name: /^Vote for this question/ }).click();
  await expect(target.getByRole('button', { name: 'You voted. 1 vote' })).toBeDisabled();
  await expect(openList(voter).locator('li').first()).toContainText('Can you repeat the last example?');
  const [repeat] = (await teacher.questions()).filter((q) => q.body === 'Can you repeat the last example?');
  expect(repeat.votes_count).toBe(1);
  // The asker's page re-ranks live.
  await expect(openList(asker).locator('li').first()).toContainText('Can you repeat the last example?');
  await expect(
    questionItem(asker, 'Can you repeat the last example?').getByRole('button', { name: /1 vote/ }),
  ).toBeVisible();

  // Reactions toggle and reach the teacher and the other phone.
  await target.getByRole('button', { name: 'Funny, 0' }).click();
  await expect(target.getByRole('button', { name: 'Funny, 1' })).toHaveAttribute('aria-pressed', 'true');
  await target.getByRole('button', { name: 'Like, 0' }).click();
  await expect.poll(async () => (await teacher.reactions()).reactions[repeat.id]).toEqual({ laugh: 1, like: 1 });
  await expect(
    questionItem(asker, 'Can you repeat the last example?').getByRole('button', { name: 'Funny, 1' }),
  ).toBeVisible();
  await target.getByRole('button', { name: 'Funny, 1' }).click();
  await expect(target.getByRole('button', { name: 'Funny, 0' })).toHaveAttribute('aria-pressed', 'false');
  await expect.poll(async () => (await teacher.reactions()).reactions[repeat.id]).toEqual({ like: 1 });
  await shot(voter, 'class');

  // After a reload the page remembers what this phone voted and reacted.
  await voter.reload();
  await expect(target.getByRole('button', { name: 'You voted. 1 vote' })).toBeDisabled();
  await expect(target.getByRole('button', { name: 'Like, 1' })).toHaveAttribute('aria-pressed', 'true');

  // The teacher answers a question: it leaves the open list on every phone.
  await teacher.setStatus(repeat.id, 'answered');
  await expect(openList(asker).locator('li')).toHaveCount(2);
  await expect(asker.getByRole('heading', { name: /Answered/ })).toBeVisible();
  await expect(questionItem(asker, 'Can you repeat the last example?')).toContainText('Answered');
  // A hidden question disappears.
  const [exam] = (await teacher.questions()).filter((q) => q.body === 'Will this be on the exam?');
  await teacher.setStatus(exam.id, 'hidden');
  await expect(questionItem(voter, 'Will this be on the exam?')).toHaveCount(0);
});

test('a poll appears live, takes one answer and shows results as the teacher sees them', async ({ browser }) => {
  const teacher = await startClass('Chemistry');
  const first = await phone(browser);
  const second = await phone(browser);
  for (const p of [first, second]) {
    await p.goto(`/s/${teacher.session.code}`);
    await expect(p.getByText('Live', { exact: true })).toBeVisible();
  }
  const poll = await teacher.createPoll('Which topic next?', ['Acids', 'Bases', 'Salts']);
  await expect(first.getByText('Which topic next?')).toBeVisible();
  await shot(first, 'poll-open');
  await first.getByRole('button', { name: 'Bases' }).click();
  await expect(first.getByRole('progressbar', { name: 'Bases' })).toHaveAttribute('aria-valuenow', '100');
  await expect(first.getByRole('button', { name: 'Acids' })).toHaveCount(0);
  await second.getByRole('button', { name: 'Acids' }).click();
  await expect.poll(async () => (await teacher.poll()).poll).toMatchObject({ counts: [1, 1, 0], total: 2 });
  // The first phone follows the second phone's answer and still marks its own.
  await expect(first.getByRole('progressbar', { name: 'Bases' })).toHaveAttribute('aria-valuenow', '50');
  await expect(first.locator('.sq-result.is-mine')).toContainText('Bases');
  await expect(first.getByText('2 votes so far')).toBeVisible();
  await shot(first, 'poll-results');

  await teacher.closePoll(poll.id);
  await expect(first.getByText('Poll closed')).toBeVisible();
  await expect(second.getByText('Poll closed')).toBeVisible();
  // A phone that arrives late sees the closed results with nothing to press.
  const late = await phone(browser);
  await late.goto(`/s/${teacher.session.code}`);
  await expect(late.getByText('Poll closed')).toBeVisible();
  await expect(late.getByRole('button', { name: 'Salts' })).toHaveCount(0);
});

test('the class ending reaches the page; wrong and ended codes read as messages', async ({ page }) => {
  const teacher = await startClass();
  await page.goto(`/s/${teacher.session.code.toLowerCase()}`);
  await expect(page.getByText('Live', { exact: true })).toBeVisible();
  await teacher.endClass();
  await expect(page.getByText(/This class has ended/)).toBeVisible();
  await expect(page.getByLabel('Ask a question')).toHaveCount(0);
  await shot(page, 'class-ended');

  await page.goto(`/s/${teacher.session.code}`);
  await expect(page.getByRole('alert')).toHaveText('This class has ended.');
  await expect(page.getByLabel('Class code')).toBeVisible();

  await page.goto('/join');
  await page.getByLabel('Class code').fill('2222-22');
  await page.getByRole('button', { name: 'Join' }).click();
  await expect(page.getByRole('alert')).toHaveText('Class not found.');
  await shot(page, 'join-error');
});

test('the phone remote delivers each press once; a replaced token is refused', async ({ page, browser }) => {
  const teacher = await startClass();
  const token = await teacher.remoteToken();
  expect(token).toMatch(/^[0-9a-f]{32}$/);
  await page.goto(scanned(`/r/${token}`));
  await expect(page.getByRole('button', { name: 'Next' })).toBeVisible();
  await shot(page, 'remote');

  const presses: [string, string][] = [
    ['Next', 'down'],
    ['Next', 'down'],
    ['Previous', 'up'],
    ['Mark answered', 'answer'],
    ['Open panel', 'open'],
    ['Close panel', 'close'],
  ];
  for (const [label] of presses) await page.getByRole('button', { name: label }).click();
  await expect(page.getByText('Sent: Close panel')).toBeVisible();
  await expect.poll(() => teacher.remoteCommands).toEqual(presses.map(([, c]) => c));
  // Nothing arrives twice: a later check still finds exactly these.
  await page.waitForTimeout(500);
  expect(teacher.remoteCommands).toEqual(presses.map(([, c]) => c));

  // A new token for the class cuts off the old phone at its next press...
  const fresh = await teacher.remoteToken();
  await page.getByRole('button', { name: 'Next' }).click();
  await expect(page.getByRole('alert')).toContainText('This remote is not active. Scan the remote QR code again.');
  await shot(page, 'remote-inactive');
  // ...and when its QR code is scanned again.
  const stale = await phone(browser);
  await stale.goto(scanned(`/r/${token}`));
  await expect(stale.getByRole('alert')).toContainText('This remote is not active.');
  await expect(stale.getByRole('button', { name: 'Next' })).toHaveCount(0);
  // The new code drives the class.
  await stale.goto(`/r/${fresh}`);
  await stale.getByRole('button', { name: 'Next' }).click();
  await expect.poll(() => teacher.remoteCommands.length).toBe(presses.length + 1);
  expect(teacher.remoteCommands.at(-1)).toBe('down');
});

test('an unknown remote address says the remote is not active', async ({ page }) => {
  await page.goto('/r/0123456789abcdef0123456789abcdef');
  await expect(page.getByRole('alert')).toContainText('This remote is not active. Scan the remote QR code again.');
  await page.goto('/r/not-a-token');
  await expect(page.getByRole('alert')).toContainText('This remote is not active.');
});

// Polls of every kind in the real host under the test display, answered by two
// students on phones in the student app: the overlay's poll section and the
// control window show the results; a quiz's results stay hidden until "Reveal
// answer", then each phone says whether its answer was right; the class report
// (PDF and e-mail) carries the polls.
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { expect, test, type Page } from '@playwright/test';
import { waitUntil } from '../lib/env.mjs';
import { attachDiagnostics, clickText, waitForText, type Host } from '../lib/host.mjs';
import { mailText, newestMail } from '../lib/outbox.mjs';
import { joinOnPhone } from '../lib/phones.mjs';
import { clickOverlay, openPanel, showControl, startClassInHost } from '../lib/teacher.mjs';

const run = promisify(execFile);

test.describe.configure({ mode: 'serial' });
test.setTimeout(120_000);

const started = Date.now();

let teacher: Awaited<ReturnType<typeof startClassInHost>>;
let host: Host;
let control: any;
let overlay: any;
let code = '';
let ann: Page;
let ben: Page;

interface Launch {
  kind: 'Single choice' | 'Multiple choice' | 'Rating' | 'Open text';
  question: string;
  answers?: string[];
  /** Indexes of the correct answers: a quiz question. */
  correct?: number[];
  ends?: [string, string];
}

/** Fills the control window's composer and launches the poll. */
async function launch(p: Launch) {
  await showControl(host);
  await clickText(control, 'label.aq-pc-kind', p.kind, { exact: true });
  await control.type('.aq-pc-field input', p.question);
  for (const [i, answer] of (p.answers ?? []).entries()) {
    await control.click(`input[aria-label="Answer ${i + 1}"]`, { clickCount: 3 });
    await control.type(`input[aria-label="Answer ${i + 1}"]`, answer);
  }
  if (p.correct) {
    await clickText(control, 'label.aq-pc-check', 'Quiz question');
    for (const i of p.correct) await control.click(`input[aria-label="Answer ${i + 1} is correct"]`);
  }
  if (p.ends) {
    const [low, high] = await control.$$('.aq-pc-rating input');
    await low.type(p.ends[0]);
    await high.type(p.ends[1]);
  }
  await clickText(control, 'button.aq-pc-launch', 'Launch poll');
  await control.waitForSelector('.aq-pc-close', { timeout: 15_000 });
  for (const page of [ann, ben]) await expect(page.getByRole('heading', { name: p.question })).toBeVisible();
}

async function closePoll() {
  await showControl(host);
  await clickText(control, 'button.aq-pc-close', 'Close poll');
  await waitForText(control, 'Last poll');
}

/** What the overlay's poll section shows. */
function overlayPoll() {
  return overlay.evaluate(() => {
    const section = document.querySelector('.aq-pp');
    const text = (sel: string) => section?.querySelector(sel)?.textContent?.trim() ?? null;
    const all = (sel: string) => [...(section?.querySelectorAll(sel) ?? [])].map((e) => e.textContent?.trim() ?? '');
    return {
      question: text('.aq-pp-q'),
      total: text('.aq-pp-total'),
      bars: all('.aq-pp-bar'),
      mean: text('.aq-pp-mean'),
      hidden: text('.aq-pp-hidden'),
      cloud: all('.aq-cloud-word'),
      ranked: all('.aq-cloud-item'),
    };
  });
}

/** Waits until the overlay's poll section matches `expected`; returns what it shows. */
async function overlayShows(expected: Record<string, unknown>) {
  let last: unknown;
  try {
    return await waitUntil(
      async () => {
        last = await overlayPoll();
        try {
          expect(last).toMatchObject(expected);
          return last;
        } catch {
          return null;
        }
      },
      { timeout: 20_000, what: 'the overlay poll section' },
    );
  } catch (error) {
    (error as Error).message += `\nlast: ${JSON.stringify(last)}`;
    throw error;
  }
}

/** The control window's results: the total and each bar's text. */
const controlResults = () =>
  control.evaluate(() => ({
    total: document.querySelector('.aq-pc-results .aq-pc-total')?.textContent?.trim() ?? null,
    bars: [...document.querySelectorAll('.aq-pc-results .aq-pc-bar')].map((e) => e.textContent?.trim()),
    mean: document.querySelector('.aq-pc-results .aq-pc-mean')?.textContent?.trim() ?? null,
    cloud: [...document.querySelectorAll('.aq-pc-results .aq-cloud-item')].map((e) =>
      e.querySelector('.aq-cloud-term')?.textContent?.trim(),
    ),
  }));

async function controlShows(expected: Record<string, unknown>) {
  await expect.poll(controlResults, { timeout: 20_000 }).toMatchObject(expected);
}

const results = (page: Page) => page.getByRole('list', { name: 'Results' });

test.beforeAll(async ({ browser }) => {
  teacher = await startClassInHost();
  ({ host, control, overlay, code } = teacher);
  ann = await joinOnPhone(browser, code);
  ben = await joinOnPhone(browser, code);
  await openPanel(overlay);
});

test.afterAll(async () => {
  for (const page of [ann, ben]) await page?.context().close();
  await teacher?.close();
});

test.afterEach(async ({}, info) => {
  if (info.status !== info.expectedStatus) await attachDiagnostics(info, host, control);
});

test('single choice: a changed vote moves on the overlay, the control window and the phones', async () => {
  await launch({ kind: 'Single choice', question: 'Is recursion clear?', answers: ['Yes', 'No'] });
  await ann.getByRole('button', { name: 'Yes', exact: true }).click();
  await ben.getByRole('button', { name: 'No', exact: true }).click();
  await overlayShows({ question: 'Is recursion clear?', total: '2 votes', bars: ['Yes50%', 'No50%'] });
  await expect(results(ann)).toContainText('your answer');

  await ben.getByRole('button', { name: 'Change my answer' }).click();
  await ben.getByRole('button', { name: 'Yes', exact: true }).click();
  await overlayShows({ total: '2 votes', bars: ['Yes100%', 'No0%'] });
  await controlShows({ total: '2 votes', bars: ['Yes2 · 100%', 'No0 · 0%'] });
  await expect(ann.getByRole('progressbar', { name: 'Yes' })).toHaveAttribute('aria-valuenow', '100');
  await closePoll();
  await expect(ann.getByText('Poll closed')).toBeVisible();
});

test('multiple choice: each option counts the students who chose it, out of those who answered', async () => {
  await launch({ kind: 'Multiple choice', question: 'Which did you read?', answers: ['Intro', 'Proofs', 'Notes'] });
  for (const [page, picks] of [
    [ann, ['Intro', 'Proofs']],
    [ben, ['Proofs']],
  ] as const) {
    for (const pick of picks) await page.getByRole('checkbox', { name: pick }).check();
    await page.getByRole('button', { name: 'Send answer' }).click();
  }
  await overlayShows({ total: '2 answers', bars: ['Intro50%', 'Proofs100%', 'Notes0%'] });
  await controlShows({ total: '2 answers', bars: ['Intro1 · 50%', 'Proofs2 · 100%', 'Notes0 · 0%'] });
  await expect(ben.getByRole('progressbar', { name: 'Proofs' })).toHaveAttribute('aria-valuenow', '100');
  await closePoll();
});

test('rating: a bar per value and the mean, with the end labels', async () => {
  await launch({ kind: 'Rating', question: 'How hard was it?', ends: ['Easy', 'Hard'] });
  await ann.getByRole('button', { name: '4', exact: true }).click();
  await ben.getByRole('button', { name: '5', exact: true }).click();
  await overlayShows({
    total: '2 answers',
    bars: ['10%', '20%', '30%', '450%', '550%'],
    mean: 'Mean 4.5 · 1 = Easy · 5 = Hard',
  });
  await controlShows({ total: '2 answers', mean: 'Mean 4.5' });
  await expect(ann.getByText('2 answers so far · mean 4.5')).toBeVisible();
  await closePoll();
});

test('open text: the cloud groups equal answers without their stop words', async () => {
  await launch({ kind: 'Open text', question: 'One word for plants?' });
  await ann.getByLabel('Your answer').fill('The photosynthesis');
  await ann.getByRole('button', { name: 'Send answer' }).click();
  await ben.getByLabel('Your answer').fill('photosynthesis');
  await ben.getByRole('button', { name: 'Send answer' }).click();
  await overlayShows({ total: '2 answers', cloud: ['photosynthesis'], ranked: ['photosynthesis2'] });
  await controlShows({ total: '2 answers', cloud: ['photosynthesis'] });
  await expect(ann.getByText('Your answer: The photosynthesis')).toBeVisible();
  await closePoll();
});

test('quiz: the results stay hidden until "Reveal answer", then each phone says whether it was right', async () => {
  await launch({ kind: 'Single choice', question: 'What is 2 + 2?', answers: ['3', '4', '5'], correct: [1] });
  await ann.getByRole('button', { name: '4', exact: true }).click();
  await ben.getByRole('button', { name: '3', exact: true }).click();
  // The teacher sees how many answered and which option is right; the class sees nothing yet.
  await controlShows({ total: '2 votes', bars: ['3', '4Correct', '5'] });
  await overlayShows({
    total: '2 votes',
    bars: [],
    hidden: 'The results show when the teacher reveals the answer.',
  });
  for (const page of [ann, ben]) {
    await expect(
      page.getByText('Your answer is in. The results show when the teacher reveals the answer.'),
    ).toBeVisible();
    await expect(results(page)).toHaveCount(0);
  }

  await clickText(control, 'button.aq-pc-reveal', 'Reveal answer');
  await overlayShows({ hidden: null, bars: ['350%', '✓ 450%', '50%'] });
  await controlShows({ bars: ['31 · 50%', '✓ 41 · 50%', '50 · 0%'] });
  await expect(ann.getByRole('status').filter({ hasText: 'Right! Your answer was correct.' })).toBeVisible();
  await expect(ben.getByRole('status').filter({ hasText: 'Not quite: the correct answer is marked.' })).toBeVisible();
  await expect(results(ben)).toContainText('4 · correct');
  // Revealing the answer closes the quiz.
  await waitForText(control, 'Last poll');
  await expect(ann.getByText('Quiz closed')).toBeVisible();
});

test("the class report's Polls section lists every poll, in the PDF and in the e-mail", async () => {
  await openPanel(overlay);
  await clickOverlay(overlay, '.aq-foot .aq-end', 'End session');
  await clickOverlay(overlay, '.aq-dialog .aq-btn.is-danger', 'End session');
  await waitForText(control, 'Class ended.');

  await clickText(control, 'button.aq-ac-btn.is-primary', 'Download PDF report');
  await waitForText(control, 'Saved ✓', { timeout: 30_000 });
  const [file] = teacher.profile.reports();
  const { stdout } = await run('pdftotext', ['-layout', join(teacher.profile.downloads, file), '-']);
  const pdf = stdout.replace(/\s+/g, ' ');
  for (const part of [
    'Polls',
    'Is recursion clear?',
    'Single choice · 2 votes',
    'Which did you read?',
    'Multiple choice · 2 answers',
    'How hard was it?',
    'Mean 4.5 (1 = Easy, 5 = Hard)',
    'One word for plants?',
    'Open text · 2 answers',
    'What is 2 + 2?',
    'Single choice quiz · 2 votes',
    'Quiz score: 50% right (1 of 2)',
  ])
    expect(pdf).toContain(part);
  expect(pdf).toContain('4 1 50% Correct');
  expect(pdf).toContain('photosynthesis 2');
  expect(pdf).not.toMatch(/the photosynthesis/i);

  const to = 'teacher@school.example';
  await control.type('input[aria-label="Email address"]', to);
  await clickText(control, 'button.aq-ac-small', 'Send');
  await waitForText(control, `Report sent to ${to}.`, { timeout: 20_000 });
  const mail = mailText(await waitUntil(() => newestMail(to, started), { what: 'the report e-mail' }));
  for (const part of [
    '1. Is recursion clear?',
    '- Yes: 2 (100%)',
    '- Proofs: 2 (100%)',
    'Mean 4.5 (1 = Easy, 5 = Hard)',
    '- photosynthesis: 2',
    '- 4: 1 (50%) - correct',
    'Quiz score: 50% right (1 of 2)',
  ])
    expect(mail).toContain(part);
  expect(mail).not.toMatch(/the photosynthesis/i);
});

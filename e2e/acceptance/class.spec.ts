// A whole class, as a teacher and twenty students live it: the real host under
// the test display, the real local backend, students through the student app in
// real browser pages and through the client library.
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { test, expect, type Browser as PwBrowser } from '@playwright/test';
import { API_URL, ROOT, waitUntil } from '../lib/env.mjs';
import { launchHost, makeProfile, clickText, waitForText, attachDiagnostics, type Host } from '../lib/host.mjs';
import { findWindow, keyChord } from '../lib/x11.mjs';
import { createStudents, Student } from '../lib/students.mjs';
import { query } from '../lib/db.mjs';
import { newestMail } from '../lib/outbox.mjs';
import {
  cardState,
  chooseTab,
  clickOverlay,
  controlOpenCount,
  markAnswered,
  openPanel,
  showControl,
  startClass,
  storedRemoteToken,
  waitForCard,
  waitForStatus,
} from '../lib/teacher.mjs';

const run = promisify(execFile);

test.describe.configure({ mode: 'serial' });
test.setTimeout(120_000);

let profile: ReturnType<typeof makeProfile>;
let host: Host;
let control: any;
let overlay: any;
let code = '';
let sessionId = '';
let students: Student[] = [];
let phones: any[] = [];
const asked: string[] = [];
const started = Date.now();

test.beforeAll(async () => {
  profile = makeProfile();
  host = await launchHost({ profile });
  control = await host.control();
  overlay = await host.overlay();
});

test.afterEach(async ({}, info) => {
  if (info.status !== info.expectedStatus) await attachDiagnostics(info, host, control);
});

test.afterAll(async () => {
  await host?.kill();
  for (const s of students) await s.close();
  for (const p of phones)
    await p
      .context()
      .close()
      .catch(() => {});
  profile?.remove();
});

test('the control window opens on the start screen with the overlay hidden', async () => {
  await waitForText(control, 'Ready when you are.', { timeout: 30_000 });
  const win = await findWindow('Quillora 1.6.4', { pid: host.child.pid });
  expect(win?.viewable).toBe(true);
  const layer = await findWindow('Quillora 1.6.4 Sidebar', { pid: host.child.pid });
  expect(layer?.viewable ?? false).toBe(false);
});

test('starting a class shows the card over the screen and minimises the control window', async () => {
  code = await startClass(control, overlay);
  expect(code).toMatch(/^[A-Z2-9]{3}-[A-Z2-9]{3}$/);
  await waitForStatus(overlay, 'Live now');
  const layer = await waitUntil(
    async () => {
      const w = await findWindow('Quillora 1.6.4 Sidebar', { pid: host.child.pid });
      return w?.viewable && w.width === 1920 && w.height === 1080 ? w : null;
    },
    { what: 'the overlay to cover the screen' },
  );
  expect([layer.x, layer.y]).toEqual([0, 0]);
  await waitUntil(async () => !(await findWindow('Quillora 1.6.4', { pid: host.child.pid }))?.viewable, {
    what: 'the control window to be minimised',
  });
  await waitForText(control, 'Class in progress.');
  expect(await cardState(overlay)).toMatchObject({ badge: null, liveCount: 0 });
});

test('twenty students join through the student app and ask; the card counts and lists them', async ({ browser }) => {
  // Three students use the real student app in a phone-sized browser page.
  phones = await studentPages(browser, 3);
  for (const [i, page] of phones.entries()) {
    const body = `Browser student ${i + 1}: why does ice float on water?`;
    await askInStudentApp(page, body);
    asked.push(body);
  }
  // Seventeen more through the client library, all at once.
  students = await createStudents(17, { code });
  sessionId = students[0].sessionId!;
  const bodies = students.map((_, i) => `Library student ${i + 1}: what is question ${i + 1} about?`);
  await Promise.all(students.map((s, i) => s.ask(bodies[i])));
  asked.push(...bodies);

  const state = await waitForCard(overlay, (c) => c.live.length === 20, { what: '20 live questions' });
  expect(state.badge).toBe('20');
  expect(state.widgetLabel).toMatch(/: 20 open questions\. Open the live questions$/);
  expect(state.liveCount).toBe(20);
  expect(state.live.map((q) => q.text).sort()).toEqual([...asked].sort());
  expect(await controlOpenCount(control)).toBe(20);

  // Votes: every library student votes for the first browser question, five for the second.
  const all = await students[0].questions();
  const byBody = new Map(all.map((q: any) => [q.body, q.id]));
  await Promise.all(students.map((s) => s.vote(byBody.get(asked[0]))));
  await Promise.all(students.slice(0, 5).map((s) => s.vote(byBody.get(asked[1]))));
  const voted = await waitForCard(
    overlay,
    (c) =>
      c.live.find((q) => q.text === asked[0])?.votes === 17 && c.live.find((q) => q.text === asked[1])?.votes === 5,
    { what: 'the vote counts' },
  );
  // The open list keeps the order of asking, not of votes.
  expect(voted.live.slice(0, 3).map((q) => q.text)).toEqual(asked.slice(0, 3));
  // A student's second vote on the same question is refused and changes nothing.
  await expect(students[0].vote(byBody.get(asked[0]))).rejects.toMatchObject({ code: 'ALREADY_VOTED' });
  // The browser students see the votes live, most voted first.
  await expect(phones[2].locator('.sq-question-text').first()).toHaveText(asked[0], { timeout: 15_000 });
  await expect(phones[2].locator('.sq-question').first().locator('.sq-vote-count')).toHaveText('17');
});

test('"Mark answered" moves a question to the answered list for everyone', async () => {
  const target = asked[2];
  await openPanel(overlay);
  await markAnswered(overlay, target);
  const after = await waitForCard(
    overlay,
    (c) => c.answeredCount === 1 && c.liveCount === 19 && !c.live.some((q) => q.text === target),
    { what: 'the question to leave the live list' },
  );
  expect(after.badge).toBe('19');
  await chooseTab(overlay, 'Answered');
  await waitForCard(overlay, (c) => c.answered.includes(target), { what: 'the answered list' });
  await chooseTab(overlay, 'Live');
  // Students see it answered too, in the student app and through the library, and the database agrees.
  await expect(phones[0].locator('.sq-question.is-answered .sq-question-text')).toHaveText([target], {
    timeout: 15_000,
  });
  await waitUntil(
    async () => (await students[3].questions()).find((q: any) => q.body === target)?.status === 'answered',
    {
      what: 'the student view to show the answer',
    },
  );
  const rows = await query(
    "select status, answered_at from public.questions where session_id = :'sid' and body = :'b'",
    {
      sid: sessionId,
      b: target,
    },
  );
  expect(rows).toEqual([expect.objectContaining({ status: 'answered', answered_at: expect.any(String) })]);
  await waitUntil(async () => (await controlOpenCount(control)) === 19, { what: 'the control window count' });
});

test('a phone remote moves the selection and answers the selected question', async ({ browser }) => {
  // The teacher makes a remote on the control window's panel.
  await showControl(host);
  await clickText(control, 'button.aq-ip-remote-btn', 'Show the remote QR code');
  await control.waitForSelector('.aq-ip-remote-qr svg', { timeout: 15_000 });
  const token = await storedRemoteToken(control, sessionId);
  expect(token).toMatch(/^[0-9a-f]{32}$/);

  // Collapse the panel first, so "down" has to open it.
  await clickOverlay(overlay, '.aq-panel .aq-close');
  await waitForCard(overlay, (c) => !c.expanded, { what: 'the panel to collapse' });

  const phone = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  const remote = await phone.newPage();
  await remote.goto(`${API_URL}/r/${token!.toUpperCase()}`);
  // Each press is followed by a wait for its effect: commands that arrive
  // between two Snapshots collapse into the last one.
  const press = (command: string) => remote.locator(`button[data-command="${command}"]`).click();

  const open = (await cardState(overlay)).live.map((q) => q.text);
  await press('down');
  let card = await waitForCard(overlay, (c) => c.expanded && c.live.findIndex((q) => q.selected) === 0, {
    what: '"down" to select the oldest question',
  });
  await press('down');
  card = await waitForCard(overlay, (c) => c.live.findIndex((q) => q.selected) === 1, { what: 'the second question' });
  await press('up');
  await waitForCard(overlay, (c) => c.live.findIndex((q) => q.selected) === 0, { what: '"up" to go back' });
  await press('down');
  card = await waitForCard(overlay, (c) => c.live.findIndex((q) => q.selected) === 1, { what: '"down" again' });
  const chosen = card.live[1].text;
  expect(chosen).toBe(open[1]);

  await press('answer');
  card = await waitForCard(
    overlay,
    (c) => !c.live.some((q) => q.text === chosen) && c.answeredCount === 2 && c.live.findIndex((q) => q.selected) === 1,
    { what: 'the remote answer to move the question and the selection' },
  );
  expect(card.live[1].text).toBe(open[2]);
  const rows = await query("select status from public.questions where session_id = :'sid' and body = :'b'", {
    sid: sessionId,
    b: chosen,
  });
  expect(rows).toEqual([{ status: 'answered' }]);

  await press('close');
  await waitForCard(overlay, (c) => !c.expanded, { what: '"close" to collapse the panel' });
  await phone.close();
});

test('Ctrl+Alt+A hides and shows the overlay', async () => {
  const layer = () => findWindow('Quillora 1.6.4 Sidebar', { pid: host.child.pid });
  expect((await layer())?.viewable).toBe(true);
  await keyChord('ctrl+alt+a');
  await waitUntil(async () => !(await layer())?.viewable, { what: 'the overlay to hide' });
  // The card keeps its state while hidden.
  expect((await cardState(overlay)).liveCount).toBe(18);
  await keyChord('ctrl+alt+a');
  await waitUntil(async () => (await layer())?.viewable, { what: 'the overlay to come back' });
});

test('a poll runs with live results on the control window and the card', async () => {
  await control.type('.aq-pc input[placeholder="e.g. Is this clear so far?"]', 'Is this clear so far?');
  await clickText(control, '.aq-pc-chip', 'Yes / No');
  await clickText(control, 'button.aq-pc-launch', 'Launch poll');
  await waitForText(control, 'Live poll');
  const poll = await waitUntil(() => students[0].currentPoll().then((p: any) => (p?.status === 'open' ? p : null)), {
    what: 'the open poll',
  });
  expect(poll.options).toEqual(['Yes', 'No']);
  await Promise.all(students.map((s, i) => s.votePoll(poll.id, i < 12 ? 0 : 1)));
  // 12 of 17 is 70.6 %, 5 of 17 is 29.4 %.
  await waitForText(control, '17 votes');
  await waitForText(control, '12 · 71%');
  await waitForText(control, '5 · 29%');
  await overlay.waitForFunction(() => /71\s*%/.test(document.body.textContent ?? ''), { timeout: 15_000 });
  await clickText(control, 'button.aq-pc-close', 'Close poll');
  await waitForText(control, 'Last poll');
  await expect(students[16].votePoll(poll.id, 0)).rejects.toMatchObject({
    code: expect.stringMatching(/POLL_CLOSED|ALREADY_VOTED/),
  });
});

test('a backend restart shows "Reconnecting…" and comes back live without losing a question', async () => {
  await run('bash', [join(ROOT, 'scripts/backend.sh'), 'stop-server'], { cwd: ROOT });
  await waitForStatus(overlay, 'Reconnecting…');
  await run('bash', [join(ROOT, 'scripts/backend.sh'), 'start'], { cwd: ROOT });
  await waitForStatus(overlay, 'Live now', 60_000);
  const late = 'Asked after the restart: is the class still live?';
  await students[5].ask(late);
  asked.push(late);
  const card = await waitForCard(overlay, (c) => c.live.some((q) => q.text === late), {
    what: 'the question after restart',
  });
  expect(card.liveCount).toBe(19);
  expect(card.answeredCount).toBe(2);
  const db = await query("select count(*)::int as n from public.questions where session_id = :'sid'", {
    sid: sessionId,
  });
  expect(db[0].n).toBe(asked.length);
});

test('ending the class on the card brings the control window back with the report, the e-mail and past classes', async () => {
  const controlWin = await findWindow('Quillora 1.6.4', { pid: host.child.pid });
  await run('xdotool', ['windowminimize', '--sync', controlWin!.id]);
  await openPanel(overlay);
  await clickOverlay(overlay, '.aq-foot .aq-end', 'End session');
  await clickOverlay(overlay, '.aq-dialog .aq-btn.is-danger', 'End session');
  await waitForText(control, 'Class ended.');
  await waitForText(control, `21 questions saved. Code ${code} no longer works for students.`);
  await waitUntil(async () => (await findWindow('Quillora 1.6.4', { pid: host.child.pid }))?.viewable, {
    what: 'the control window to come back',
  });
  await waitUntil(async () => !(await findWindow('Quillora 1.6.4 Sidebar', { pid: host.child.pid }))?.viewable, {
    what: 'the overlay to hide',
  });
  await expect(students[0].ask('Too late for this one?')).rejects.toMatchObject({ code: 'SESSION_CLOSED' });

  // The PDF lands in Downloads with every question.
  await clickText(control, 'button.aq-ac-btn.is-primary', 'Download PDF report');
  await waitForText(control, 'Saved ✓', { timeout: 30_000 });
  const files = profile.reports();
  expect(files).toHaveLength(1);
  expect(files[0]).toMatch(new RegExp(`^Quillora report \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d ${code}\\.pdf$`));
  await waitForText(control, `Saved in Downloads: ${files[0]}`);
  const { stdout: pdf } = await run('pdftotext', ['-layout', join(profile.downloads, files[0]), '-']);
  const flat = pdf.replace(/\s+/g, ' ');
  expect(flat).toContain('Class report');
  for (const body of asked) expect(flat).toContain(body);
  // The four summary boxes, then the rows, most voted first.
  expect(flat).toContain('21 2 19 22 questions answered still open votes');
  expect(flat).toContain(`1 ${asked[0]} 17 Open`);
  expect(flat).toContain(`2 ${asked[1]} 5 Answered`);
  expect(flat).toContain(`${asked[2]} 0 Answered`);
  expect(flat).toMatch(/Page 1 of 2 .* Page 2 of 2/);

  // The e-mail reaches the outbox.
  const to = 'teacher@school.example';
  await control.type('input[aria-label="Email address"]', to);
  await clickText(control, 'button.aq-ac-small', 'Send');
  await waitForText(control, `Report sent to ${to}.`, { timeout: 20_000 });
  const mail = await waitUntil(() => newestMail(to, started), { what: 'the report e-mail in the outbox' });
  for (const body of asked.slice(0, 3)) expect(mail.replace(/=\r?\n/g, '')).toContain(body.slice(0, 30));

  // Past classes list it with its numbers.
  await clickText(control, 'button.aq-ac-btn.is-ghost', 'Past classes');
  await waitForText(control, 'Past classes');
  await control.waitForFunction(
    (c: string) =>
      [...document.querySelectorAll('.aq-past-list > *')].some(
        (li) => li.textContent!.includes(c) && li.textContent!.includes('21 questions · 2 answered · 22 votes'),
      ),
    { timeout: 15_000 },
    code,
  );
});

/** Student-app pages on a phone viewport, each joined to the class through the direct link. */
async function studentPages(browser: PwBrowser, n: number) {
  const pages = [];
  for (let i = 0; i < n; i++) {
    const ctx = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    const page = await ctx.newPage();
    await page.goto(`${API_URL}/s/${code.replace('-', '')}`);
    pages.push(page);
  }
  return pages;
}

async function askInStudentApp(page: any, body: string) {
  await page.getByLabel('Ask a question').fill(body, { timeout: 20_000 });
  await page.getByRole('button', { name: 'Send', exact: true }).click();
  await expect(page.getByRole('status').filter({ hasText: 'Question sent.' })).toBeVisible({ timeout: 15_000 });
  await expect(page.locator('.sq-question-text', { hasText: body })).toBeVisible({ timeout: 15_000 });
}

// Moderation in the real host under the test display, with students on phones
// in the student app: a question hidden from the overlay's panel or from the
// teacher's phone remote leaves the other students' pages, and the panel's
// Undo brings it back; "Pause this student" from the panel takes all of one
// student's questions away until "Resume" in the control window.
import { expect, test, type Page } from '@playwright/test';
import { attachDiagnostics, clickText, type Host } from '../lib/host.mjs';
import { classId } from '../lib/backendControl.mjs';
import { joinOnPhone, PHONE } from '../lib/phones.mjs';
import {
  clickOverlay,
  openPanel,
  showControl,
  startClassInHost,
  storedRemoteToken,
  waitForCard,
} from '../lib/teacher.mjs';

test.describe.configure({ mode: 'serial' });
test.setTimeout(120_000);

const FROM_PANEL = 'Could you show the second example again?';
const FROM_REMOTE = 'Is this part of the test next week?';
const BY_PAUSED = ['Why is this lesson so boring?', 'Can we leave early today?'];

let teacher: Awaited<ReturnType<typeof startClassInHost>>;
let host: Host;
let control: any;
let overlay: any;
let code = '';
let sessionId = '';
let asker: Page;
let other: Page;
let remote: Page;

async function ask(page: Page, text: string) {
  await page.getByLabel('Ask a question').fill(text);
  await page.getByRole('button', { name: 'Send' }).click();
}

const openList = (page: Page) => page.getByRole('list', { name: 'Open questions, most voted first' });
const liveTexts = async () =>
  (await waitForCard(overlay, () => true)).live.map((q: { text: string }) => q.text) as string[];

test.beforeAll(async ({ browser }) => {
  teacher = await startClassInHost();
  ({ host, control, overlay, code } = teacher);
  sessionId = await classId(code);
  asker = await joinOnPhone(browser, code);
  other = await joinOnPhone(browser, code);
  for (const text of [FROM_PANEL, FROM_REMOTE]) {
    await ask(asker, text);
    await expect(openList(other)).toContainText(text);
  }
  await waitForCard(overlay, (c) => c.liveCount === 2, { what: 'both questions on the card' });
  await openPanel(overlay);
});

test.afterAll(async () => {
  for (const page of [asker, other, remote]) await page?.context().close();
  await teacher?.close();
});

test.afterEach(async ({}, info) => {
  if (info.status !== info.expectedStatus) await attachDiagnostics(info, host, control);
});

test("a question hidden from the panel leaves the students' pages; Undo brings it back", async () => {
  await clickOverlay(overlay, '.aq-msg-hide', `Hide: ${FROM_PANEL}`);
  await expect(other.getByText(FROM_PANEL)).toHaveCount(0);
  await expect(asker.getByText(FROM_PANEL)).toHaveCount(0);
  await waitForCard(overlay, (c) => c.liveCount === 1, { what: 'the hidden question to leave the card' });

  await clickOverlay(overlay, '.aq-undo-btn', 'Undo');
  await expect(openList(other)).toContainText(FROM_PANEL);
  await expect(openList(asker)).toContainText(FROM_PANEL);
  await waitForCard(overlay, (c) => c.liveCount === 2, { what: 'the question back on the card' });
});

test("the phone remote hides the question it selected; it leaves the students' pages; Undo brings it back", async ({
  browser,
}) => {
  await showControl(host);
  await clickText(control, 'button', 'Show the remote QR code');
  await control.waitForFunction(
    (id: string) => localStorage.getItem(`quillora-prototypes.remote.${id}`) !== null,
    { timeout: 15_000, polling: 100 },
    sessionId,
  );
  const token = await storedRemoteToken(control, sessionId);
  remote = await (await browser.newContext(PHONE)).newPage();
  // The selection reaches the remote on the moderation channel: press only once it has joined.
  const joined = new Promise<void>((resolve) =>
    remote.on('websocket', (ws) =>
      ws.on('framereceived', ({ payload }) => {
        const text = String(payload);
        if (text.includes('moderation:') && text.includes('phx_reply') && text.includes('"ok"')) resolve();
      }),
    ),
  );
  await remote.goto(`/r/${token}`);
  await joined;
  const selected = remote.getByRole('region', { name: 'Selected question' });

  // "Next" selects the oldest open question, then the one after it
  await remote.getByRole('button', { name: 'Next', exact: true }).click();
  await expect(selected).toContainText(FROM_PANEL);
  await remote.getByRole('button', { name: 'Next', exact: true }).click();
  await expect(selected).toContainText(FROM_REMOTE);
  await remote.getByRole('button', { name: 'Hide', exact: true }).click();
  await expect(remote.getByRole('status')).toHaveText('Sent: Hide');

  await expect(other.getByText(FROM_REMOTE)).toHaveCount(0);
  await expect(asker.getByText(FROM_REMOTE)).toHaveCount(0);
  expect(await liveTexts()).toEqual([FROM_PANEL]);
  // the remote's hide went through the card, so it is undone on the card like the teacher's own
  await clickOverlay(overlay, '.aq-undo-btn', 'Undo');
  await expect(openList(other)).toContainText(FROM_REMOTE);
  await waitForCard(overlay, (c) => c.liveCount === 2, { what: 'the question back on the card' });
});

test('"Pause this student" from the panel takes their questions away and refuses new ones until "Resume"', async () => {
  for (const text of BY_PAUSED) {
    await ask(other, text);
    await expect(openList(asker)).toContainText(text);
  }
  await waitForCard(overlay, (c) => c.liveCount === 4, { what: 'four questions on the card' });

  await clickOverlay(overlay, '.aq-msg-more', `More actions: ${BY_PAUSED[0]}`);
  await clickOverlay(overlay, '.aq-msg-menu-item', `Pause this student: ${BY_PAUSED[0]}`);
  for (const text of BY_PAUSED) await expect(asker.getByText(text)).toHaveCount(0);
  await waitForCard(overlay, (c) => c.liveCount === 2, { what: "the paused student's questions to leave the card" });
  expect((await liveTexts()).sort()).toEqual([FROM_PANEL, FROM_REMOTE].sort());
  // the other student keeps asking; the paused one is told why nothing goes out
  await ask(other, 'One more question?');
  await expect(other.getByText('The teacher has paused your questions for this class.').first()).toBeVisible();
  await expect(asker.getByText('One more question?')).toHaveCount(0);

  await showControl(host);
  await clickText(control, '.aq-mod-paused button', 'Resume');
  for (const text of BY_PAUSED) await expect(openList(asker)).toContainText(text);
  await waitForCard(overlay, (c) => c.liveCount === 4, { what: "the student's questions back on the card" });
});

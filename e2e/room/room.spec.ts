// A class served to the room. The teacher's machine and a phone each live in a
// network namespace made for this test and joined by a veth pair; nothing else
// is reachable from either. On the teacher's side the local backend runs in room
// mode (0.0.0.0:54321 of that namespace, beside its own loopback) and works out
// its room address from the default route; the phone reaches it only by that
// address, which it reads from the QR codes drawn on the teacher's screens.
import type { ChildProcess } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium, expect, test, type Browser, type BrowserContext, type Page } from '@playwright/test';
import puppeteer from 'puppeteer-core';
import { CHROMIUM, CHROMIUM_ARGS } from '../lib/chromium.mjs';
import { HOST_BIN, ROOT, waitUntil } from '../lib/env.mjs';
import { attachDiagnostics, clickText, launchHost, makeProfile, waitForText, type Host } from '../lib/host.mjs';
import { namespaceProblem, RoomNetwork, TEACHER_ADDRESS } from '../lib/netns.mjs';
import { decodeQr, screenPng } from '../lib/qr.mjs';
import { overlayPoint, showControl, startClass, waitForCard } from '../lib/teacher.mjs';
import { openCardPanel } from '../web/card';

test.describe.configure({ mode: 'serial' });
test.setTimeout(180_000);

const ROOM = `http://${TEACHER_ADDRESS}:54321`;
const BACKEND_BIN = join(ROOT, 'build/backend/server/quillora-backend');
const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

let problem: string | null = null;
let net: RoomNetwork | null = null;
let backend: ChildProcess | null = null;
let backendLog = '';
let teacherBrowser: Browser;
let phoneBrowser: Browser;
let host: Host | null = null;
let control: any;
let profile: ReturnType<typeof makeProfile> | null = null;

test.beforeAll(async () => {
  problem = await namespaceProblem();
  if (problem) return;
  net = await RoomNetwork.create();
  backend = net.spawn(
    net.teacher,
    BACKEND_BIN,
    ['--listen', '0.0.0.0:54321', '--db', process.env.QUILLORA_PG!, '--root', ROOT],
    {
      stdio: ['ignore', 'ignore', 'pipe'],
    },
  );
  backend.stderr!.on('data', (chunk: Buffer) => (backendLog += chunk));
  await waitUntil(() => backendLog.includes('backend: listening on') || backend!.exitCode !== null, {
    timeout: 60_000,
    what: 'the room backend to start',
  });
  expect(backend.exitCode, backendLog).toBeNull();
  teacherBrowser = await chromium.launch({ executablePath: net.wrapper(net.teacher, CHROMIUM), args: CHROMIUM_ARGS });
  phoneBrowser = await chromium.launch({ executablePath: net.wrapper(net.phone, CHROMIUM), args: CHROMIUM_ARGS });
});

test.beforeEach(() => {
  test.skip(problem !== null, `${problem}`);
});

test.afterEach(async ({}, info) => {
  if (info.status !== info.expectedStatus) {
    console.log(`--- room backend ---\n${backendLog}`);
    await attachDiagnostics(info, host, control);
  }
});

test.afterAll(async () => {
  await teacherBrowser?.close().catch(() => {});
  await phoneBrowser?.close().catch(() => {});
  await host?.kill();
  profile?.remove();
  if (backend && backend.exitCode === null) {
    backend.kill('SIGTERM');
    await new Promise((resolve) => backend!.once('exit', resolve));
  }
  await net?.remove();
});

// Start is pressed once the page holds its anonymous sign-in, as a teacher who waits a moment would.
const hasSignIn = () => localStorage.getItem('quillora-prototypes') !== null;

async function phone(): Promise<{ context: BrowserContext; page: Page }> {
  const context = await phoneBrowser.newContext(PHONE);
  return { context, page: await context.newPage() };
}

async function ask(page: Page, text: string) {
  await page.getByLabel('Ask a question').fill(text);
  await page.getByRole('button', { name: 'Send' }).click();
  await expect(page.getByText('Question sent.')).toBeVisible();
}

/** Keeps a picture that held no readable code, for the report. */
function readQr(
  png: Buffer,
  name: string,
  area: { x: number; y: number; width: number; height: number } | null = null,
) {
  const text = decodeQr(png, area);
  if (text === null) writeFileSync(test.info().outputPath(`${name}.png`), png);
  return text;
}

/** The text of the QR code drawn inside a page element (Playwright or puppeteer). */
async function qrText(element: { screenshot(): Promise<Uint8Array | Buffer> }, name: string) {
  return readQr(Buffer.from(await element.screenshot()), name);
}

/** The text of the QR code on the overlay, read from the X screen around where it is drawn. */
async function overlayQrText(overlay: any, selector: string, name: string) {
  const centre = await overlayPoint(overlay, selector);
  return readQr(await screenPng(), name, { x: centre.x - 160, y: centre.y - 160, width: 320, height: 320 });
}

test('start-up says what is open to the network; the phone reaches the student app and nothing more', async () => {
  expect(backendLog).toContain(
    `backend: room mode: 0.0.0.0:54321 is open to the network; students join at ${ROOM}/join`,
  );
  expect(backendLog).toContain('backend: room mode: the secret key is accepted from loopback only');

  const { context, page } = await phone();
  await page.goto(`${ROOM}/join`);
  await expect(page.getByLabel('Class code')).toBeVisible();
  const secrets = JSON.parse(
    (await net!.exec(net!.teacher, 'cat', [join(ROOT, '.local/backend/secrets.json')])).stdout,
  );
  const seen = await page.evaluate(
    async ({ key, paths }) => {
      const read = async (path: string, init?: RequestInit) => {
        const res = await fetch(path, init);
        return { path, status: res.status, body: await res.text() };
      };
      return {
        address: await (await fetch('/local/v1/student-url')).json(),
        withSecretKey: await read('/rest/v1/sessions?select=id', {
          headers: { apikey: key, Authorization: `Bearer ${key}` },
        }),
        files: await Promise.all(paths.map((path) => read(path))),
      };
    },
    {
      key: secrets.secret_key as string,
      paths: [
        '/.local/backend/secrets.json',
        '/%2e%2e/.local/backend/secrets.json',
        '/app/..%2f.local/backend/secrets.json',
        '/student/.env.local',
        '/ui/.env.local',
      ],
    },
  );
  expect(seen.address).toEqual({ studentUrl: ROOM });
  expect(seen.withSecretKey).toMatchObject({ status: 401, body: expect.stringContaining('Invalid API key') });
  // the same key from the teacher's own loopback is taken (the role then meets the table's grants)
  const fromLoopback = await net!.exec(net!.teacher, 'curl', [
    '-s',
    '-w',
    '\n%{http_code}',
    '-H',
    `apikey: ${secrets.secret_key}`,
    '-H',
    `Authorization: Bearer ${secrets.secret_key}`,
    'http://127.0.0.1:54321/rest/v1/sessions?select=id',
  ]);
  expect(fromLoopback.stdout).not.toContain('Invalid API key');
  expect(fromLoopback.stdout).not.toMatch(/\n401$/);
  for (const file of seen.files) {
    for (const secret of [secrets.secret_key, secrets.jwt_secret]) expect(file.body, file.path).not.toContain(secret);
  }
  await context.close();
});

test('the browser shell shows the room address; a phone types the code and its question reaches the shell', async () => {
  const context = await teacherBrowser.newContext({ viewport: { width: 1366, height: 900 } });
  const shell = await context.newPage();
  await shell.goto('http://127.0.0.1:54321/app/');
  await shell.waitForFunction(hasSignIn, undefined, { timeout: 30_000 });
  await shell.getByRole('button', { name: 'Start class' }).click({ timeout: 30_000 });
  await expect(shell.getByRole('heading', { name: 'Live Q&A' })).toBeVisible({ timeout: 20_000 });
  const bold = shell.locator('.web-slide-line b');
  await expect(bold.nth(0)).toHaveText(`${TEACHER_ADDRESS}:54321/join`);
  const code = ((await bold.nth(1).textContent()) ?? '').replace('-', '');
  expect(code).toMatch(/^[A-Z0-9]{6}$/);
  await shell.locator('.aq-widget .aq-qr-tile svg').waitFor();
  expect(await qrText(shell.locator('.aq-widget .aq-qr-tile'), 'shell-card-qr')).toBe(
    `${ROOM}/S/${code}`.toUpperCase(),
  );

  const { context: phoneContext, page } = await phone();
  await page.goto(`${ROOM}/join`);
  await page.getByLabel('Class code').fill(code.toLowerCase());
  await page.getByRole('button', { name: 'Join' }).click();
  await expect(page).toHaveURL(`${ROOM}/s/${code}`);
  await ask(page, 'Can the room hear the shell?');
  await openCardPanel(shell);
  await waitForCard(shell, (card: { live: Array<{ text: string }> }) =>
    card.live.some((q) => q.text === 'Can the room hear the shell?'),
  );
  await phoneContext.close();
  await context.close();
});

test('the host shows and encodes the room address; a phone scans the card, asks, and drives the remote', async () => {
  const teacher = net!;
  profile = makeProfile();
  host = await launchHost({ profile, bin: teacher.wrapper(teacher.teacher, HOST_BIN), connect: false });
  host.browser = await puppeteer.connect({
    transport: teacher.devtools(teacher.teacher, host.port),
    defaultViewport: null,
  } as any);
  control = await host.control();
  const overlay = await host.overlay();
  await control.waitForFunction(hasSignIn, { timeout: 30_000, polling: 100 });
  const code = (await startClass(control, overlay)).replace('-', '');

  await waitForText(control, `Students join at ${TEACHER_ADDRESS}:54321/join`);
  await overlay.waitForSelector('.aq-widget .aq-qr-tile svg');
  const joinQr = await overlayQrText(overlay, '.aq-widget .aq-qr-tile', 'overlay-card-qr');
  expect(joinQr).toBe(`${ROOM}/S/${code}`.toUpperCase());

  // The phone opens what the code says, upper case and all.
  const { context, page } = await phone();
  await page.goto(joinQr!);
  await ask(page, 'Does the overlay hear the room?');
  await waitForCard(overlay, (card: { live: Array<{ text: string }> }) =>
    card.live.some((q) => q.text === 'Does the overlay hear the room?'),
  );

  await showControl(host);
  await clickText(control, 'button', 'Show the remote QR code');
  await control.waitForSelector('.aq-ip-remote-qr svg');
  const remoteQr = await qrText((await control.$('.aq-ip-remote-qr'))!, 'control-remote-qr');
  expect(remoteQr).toMatch(new RegExp(`^${ROOM.toUpperCase().replace(/\./g, '\\.')}/R/[0-9A-F]{32}$`));

  await page.goto(remoteQr!);
  await page.getByRole('button', { name: 'Open panel' }).click();
  await overlay.waitForSelector('.aq-panel:not(.is-closed)', { timeout: 15_000 });
  await context.close();
});

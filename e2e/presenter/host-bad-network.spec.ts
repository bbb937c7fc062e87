// The real host when the server is away at the other phases of a class (the
// restart mid-class is in host-recovery.spec.ts): before the first sign-in,
// during the restore of a running class, when End session's reply is lost after
// the server ended the class, and during the report. Once the server is back
// the host reaches the right screen by itself, without a restart.
import { test, expect } from '@playwright/test';
import WebSocket from 'ws';
import { waitUntil } from '../lib/env.mjs';
import { attachDiagnostics, clickText, launchHost, makeProfile, waitForText, type Host } from '../lib/host.mjs';
import {
  cardState,
  clickOverlay,
  openPanel,
  overlayCode,
  showControl,
  startClass,
  waitForStatus,
} from '../lib/teacher.mjs';
import { keyChord } from '../lib/x11.mjs';
import { query } from '../lib/db.mjs';
import { classId, insertQuestion, shownBodies, startServer, stopServer } from '../lib/backendControl.mjs';

test.describe.configure({ mode: 'serial' });
test.setTimeout(120_000);

(globalThis as { WebSocket?: unknown }).WebSocket ??= WebSocket;

const RECONNECTING = 'Reconnecting to the server…';

let profile: ReturnType<typeof makeProfile>;
let host: Host | null = null;
let control: any;
let overlay: any;
let code = '';
let sessionId = '';

test.beforeAll(() => {
  profile = makeProfile();
});

test.afterAll(async () => {
  await startServer();
  await host?.kill();
  profile?.remove();
});

async function launch() {
  host = await launchHost({ profile });
  control = await host.control();
  overlay = await host.overlay();
}

test.afterEach(async ({}, info) => {
  if (info.status !== info.expectedStatus) await attachDiagnostics(info, host, control);
});

async function noLongerReconnecting() {
  await waitUntil(async () => !(await control.evaluate(() => document.body.innerText)).includes(RECONNECTING), {
    timeout: 30_000,
    what: 'the control window to stop reconnecting',
  });
}

test('the server is away at the first start: the control window says so, then signs in by itself and starts', async () => {
  await stopServer();
  await launch();
  await waitForText(control, RECONNECTING, { timeout: 30_000 });
  await startServer();
  await noLongerReconnecting();
  code = await startClass(control, overlay);
  sessionId = await classId(code);
  await waitForStatus(overlay, 'Live now');
});

test('the server is away while a restarted host restores the class: the class comes back by itself with what was asked', async () => {
  // the teacher quits and keeps the class open; the saved sign-in stays in the profile
  await showControl(host!);
  await keyChord('alt+F4');
  await waitForText(control, 'A class is in progress');
  // the program ends under the click, so the click's own reply may never come
  await clickText(control, 'button.aq-ip-btn', 'Quit and keep the class open', { exact: true }).catch((e) => {
    if (!/Target closed|Session closed|detached/i.test(String(e))) throw e;
  });
  await host!.waitForExit(15_000);
  host = null;
  await stopServer();
  await insertQuestion(sessionId, 'Asked while the teacher and the server were away?');
  await launch();
  await waitForText(control, RECONNECTING, { timeout: 30_000 });
  await startServer();
  expect(await overlayCode(overlay, { timeout: 30_000 })).toBe(code);
  await waitForStatus(overlay, 'Live now');
  const truth = await shownBodies(sessionId);
  await waitUntil(
    async () => {
      const card = await cardState(overlay);
      const shown = [...card.live.map((q: { text: string }) => q.text), ...card.answered].sort();
      return JSON.stringify(shown) === JSON.stringify(truth);
    },
    { timeout: 30_000, what: 'the card to equal the database' },
  );
});

test('End session whose reply is lost after the server ended the class: the host reaches the ended screen', async () => {
  let dropped = 0;
  const onRequest = async (request: any) => {
    if (request.isInterceptResolutionHandled()) return;
    if (request.method() === 'POST' && request.url().endsWith('/rest/v1/rpc/end_session')) {
      // the server commits the end, and its answer never arrives
      const reply = await fetch(request.url(), {
        method: 'POST',
        headers: request.headers(),
        body: request.postData(),
      });
      await reply.text();
      dropped += 1;
      await request.abort('internetdisconnected');
      return;
    }
    await request.continue();
  };
  await control.setRequestInterception(true);
  control.on('request', onRequest);
  await openPanel(overlay);
  await clickOverlay(overlay, '.aq-foot .aq-end', 'End session');
  await clickOverlay(overlay, '.aq-dialog .aq-btn.is-danger', 'End session');
  await waitForText(control, 'Class ended.', { timeout: 30_000 });
  control.off('request', onRequest);
  await control.setRequestInterception(false);
  expect(dropped).toBeGreaterThan(0);
  const [row] = await query("select status from public.sessions where id = :'sid'", { sid: sessionId });
  expect(row.status).toBe('closed');
});

test('the report while the server is away fails plainly and is saved once it is back', async () => {
  await showControl(host!);
  await stopServer();
  await clickText(control, 'button.aq-ac-btn.is-primary', 'Download PDF report');
  await waitForText(control, 'Try again', { timeout: 30_000, selector: 'button.aq-ac-btn.is-primary' });
  await startServer();
  await clickText(control, 'button.aq-ac-btn.is-primary', 'Try again');
  await waitForText(control, 'Saved ✓', { timeout: 30_000 });
  expect(profile.reports()).toHaveLength(1);
});

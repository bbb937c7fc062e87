// The real host when the server restarts mid-class: the overlay's card comes
// back to the database's questions by itself; and two phone-remote presses that
// reach the control window together both move the selection.
import { test, expect } from '@playwright/test';
import WebSocket from 'ws';
import { waitUntil } from '../lib/env.mjs';
import { attachDiagnostics, clickText, launchHost, makeProfile, type Host } from '../lib/host.mjs';
import { Student } from '../lib/students.mjs';
import {
  cardState,
  clickOverlay,
  showControl,
  startClass,
  storedRemoteToken,
  waitForCard,
  waitForStatus,
} from '../lib/teacher.mjs';
import { classId, insertQuestion, shownBodies, startServer, stopServer } from '../lib/backendControl.mjs';

test.describe.configure({ mode: 'serial' });
test.setTimeout(120_000);

(globalThis as { WebSocket?: unknown }).WebSocket ??= WebSocket;

let profile: ReturnType<typeof makeProfile>;
let host: Host;
let control: any;
let overlay: any;
let sessionId = '';
let student: Student;

test.beforeAll(async () => {
  profile = makeProfile();
  host = await launchHost({ profile });
  control = await host.control();
  overlay = await host.overlay();
  const code = await startClass(control, overlay);
  sessionId = await classId(code);
  student = await Student.create();
  await student.join(code);
  for (const body of ['First question, oldest?', 'Second question, in the middle?', 'Third question, newest?']) {
    await student.ask(body);
  }
  await waitForCard(overlay, (c) => c.liveCount === 3, { what: 'three questions' });
});

test.afterAll(async () => {
  await startServer();
  await student?.close();
  await host?.kill();
  profile?.remove();
});

test('after a server restart mid-class the card equals the database again, with what was asked meanwhile', async ({}, info) => {
  try {
    await stopServer();
    await waitForStatus(overlay, 'Reconnecting…', 40_000);
    await insertQuestion(sessionId, 'Asked while the server was away?');
    await startServer();
    await waitForStatus(overlay, 'Live now', 30_000);
    let last: unknown;
    await waitUntil(
      async () => {
        const card = await cardState(overlay);
        const shown = [...card.live.map((q: { text: string }) => q.text), ...card.answered].sort();
        const truth = await shownBodies(sessionId);
        last = { shown, truth };
        return JSON.stringify(shown) === JSON.stringify(truth);
      },
      { timeout: 30_000, what: `the card to equal the database (${JSON.stringify(last)})` },
    );
  } catch (error) {
    await attachDiagnostics(info, host, control);
    throw error;
  }
});

test('two remote presses that arrive together move the selection by two', async () => {
  await showControl(host);
  await clickText(control, 'button.aq-ip-remote-btn', 'Show the remote QR code');
  await control.waitForSelector('.aq-ip-remote-qr svg', { timeout: 15_000 });
  const token = await storedRemoteToken(control, sessionId);
  expect(token).toMatch(/^[0-9a-f]{32}$/);
  const before = await cardState(overlay);
  if (before.expanded) {
    await clickOverlay(overlay, '.aq-panel .aq-close');
    await waitForCard(overlay, (c) => !c.expanded, { what: 'the panel to collapse' });
  }
  // both sent at once: the control window gets them within one frame and sends one Snapshot
  await Promise.all([student.remote(token, 'down'), student.remote(token, 'down')]);
  const card = await waitForCard(overlay, (c) => c.expanded && c.live.some((q) => q.selected), { what: 'a selection' });
  await new Promise((r) => setTimeout(r, 500));
  const settled = await cardState(overlay);
  expect(settled.live.findIndex((q) => q.selected)).toBe(1);
  expect(card.live.length).toBeGreaterThanOrEqual(3);
});

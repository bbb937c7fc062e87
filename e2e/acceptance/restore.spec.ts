// Quitting the desktop during a class keeps the class open; the next start of
// the program finds it again, with its questions, from the kept local storage.
import { test, expect } from '@playwright/test';
import { waitUntil } from '../lib/env.mjs';
import { launchHost, makeProfile, clickText, waitForText, type Host } from '../lib/host.mjs';
import { findWindow, keyChord } from '../lib/x11.mjs';
import { Student } from '../lib/students.mjs';
import { query } from '../lib/db.mjs';
import { overlayCode, showControl, startClass, waitForCard, waitForStatus } from '../lib/teacher.mjs';
test.setTimeout(150_000);

let profile: ReturnType<typeof makeProfile>;
const hosts: Host[] = [];

test.afterAll(async () => {
  for (const h of hosts) await h.kill();
  profile?.remove();
});

test('quitting during a class keeps it open and the next start restores it', async () => {
  profile = makeProfile();
  const first = await launchHost({ profile });
  hosts.push(first);
  const control = await first.control();
  const overlay = await first.overlay();
  const code = await startClass(control, overlay);
  await waitForStatus(overlay, 'Live now');

  const student = await Student.create();
  await student.join(code);
  const before = 'Asked before the teacher quit: will this survive?';
  await student.ask(before);
  await waitForCard(overlay, (c) => c.live.some((q) => q.text === before), { what: 'the first question' });

  // The window manager's close (Alt+F4) on the control window asks instead of closing.
  const win = await findWindow('Quillora 1.6.4', { pid: first.child.pid });
  expect(win).not.toBeNull();
  await showControl(first);
  await keyChord('alt+F4');
  await waitForText(control, 'A class is in progress');
  expect(await control.evaluate(() => document.activeElement?.textContent?.trim())).toBe('Stay in Quillora');
  expect(first.exited).toBeNull();
  // The program ends under the click, so the click's own reply may never come.
  await clickText(control, 'button.aq-ip-btn', 'Quit and keep the class open', { exact: true }).catch((e) => {
    if (!/Target closed|Session closed|detached/i.test(String(e))) throw e;
  });
  expect(await first.waitForExit(15_000)).toEqual({ code: 0, signal: null });

  const [row] = await query("select status from public.sessions where id = :'sid'", { sid: student.sessionId });
  expect(row.status).toBe('active');
  // Students can still ask while the desktop is closed.
  const during = 'Asked while the desktop was closed: is anyone there?';
  await student.ask(during);

  const second = await launchHost({ profile });
  hosts.push(second);
  const control2 = await second.control();
  const overlay2 = await second.overlay();
  await waitForText(control2, 'Class in progress.', { timeout: 30_000 });
  await waitForText(control2, `with the code ${code}.`);
  expect(await overlayCode(overlay2)).toBe(code);
  await waitForStatus(overlay2, 'Live now');
  const card = await waitForCard(overlay2, (c) => c.live.length === 2, { what: 'both questions after the restart' });
  expect(card.live.map((q) => q.text)).toEqual([before, during]);
  await waitUntil(async () => (await findWindow('Quillora 1.6.4 Sidebar', { pid: second.child.pid }))?.viewable, {
    what: 'the overlay to show the restored class',
  });
  const after = 'Asked after the restart: still live?';
  await student.ask(after);
  await waitForCard(overlay2, (c) => c.live.some((q) => q.text === after), { what: 'a new question after restoring' });
  await student.close();
});

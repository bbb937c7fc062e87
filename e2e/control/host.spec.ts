// The control window's close request in the real host under the test display:
// no class quits at once; during a class the quit dialog asks, cannot be
// escaped, and "End the session and quit" ends the class before quitting.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { test, expect } from '@playwright/test';
import { waitUntil } from '../lib/env.mjs';
import { clickText, launchHost, makeProfile, waitForText, type Host } from '../lib/host.mjs';
import { findWindow, keyChord } from '../lib/x11.mjs';
import { query } from '../lib/db.mjs';
import { startClass } from '../lib/teacher.mjs';

const run = promisify(execFile);
test.setTimeout(120_000);

const profiles: Array<ReturnType<typeof makeProfile>> = [];
const hosts: Host[] = [];

test.afterAll(async () => {
  for (const host of hosts) await host.kill();
  for (const profile of profiles) profile.remove();
});

async function launch() {
  const profile = makeProfile();
  profiles.push(profile);
  const host = await launchHost({ profile });
  hosts.push(host);
  return host;
}

/** Brings the control window forward and asks the window manager to close it. */
async function closeControlWindow(host: Host) {
  const win = await waitUntil(() => findWindow('Quillora 1.6.4', { pid: host.child.pid }), {
    what: 'the control window',
  });
  await run('xdotool', ['windowactivate', '--sync', win.id]);
  await waitUntil(async () => (await findWindow('Quillora 1.6.4', { pid: host.child.pid }))?.viewable, {
    what: 'the control window to come forward',
  });
  await keyChord('alt+F4');
}

test('with no class running, closing the control window quits at once', async () => {
  const host = await launch();
  const control = await host.control();
  await waitForText(control, 'Ready when you are.', { timeout: 30_000 });
  await closeControlWindow(host);
  expect(await host.waitForExit(15_000)).toEqual({ code: 0, signal: null });
});

test('during a class the quit dialog holds, and "End the session and quit" ends the class first', async () => {
  const host = await launch();
  const control = await host.control();
  const overlay = await host.overlay();
  const code = await startClass(control, overlay);
  await waitUntil(async () => (await findWindow('Quillora 1.6.4 Sidebar', { pid: host.child.pid }))?.viewable, {
    what: 'the overlay to appear',
  });
  await waitUntil(async () => !(await findWindow('Quillora 1.6.4', { pid: host.child.pid }))?.viewable, {
    what: 'the control window to be minimised',
  });

  await closeControlWindow(host);
  await waitForText(control, 'A class is in progress');
  expect(await control.evaluate(() => document.activeElement?.textContent?.trim())).toBe('Stay in Quillora');

  // neither Escape nor a click beside the dialog lets the teacher out
  await control.keyboard.press('Escape');
  await control.mouse.click(5, 5);
  await waitForText(control, 'A class is in progress');
  expect(host.exited).toBeNull();

  await clickText(control, 'button.aq-ip-btn', 'Stay in Quillora', { exact: true });
  await control.waitForFunction(() => !document.querySelector('.aq-ip-dialog'), { timeout: 5000 });
  expect(host.exited).toBeNull();

  await closeControlWindow(host);
  await waitForText(control, 'A class is in progress');
  await clickText(control, 'button.aq-ip-btn', 'End the session and quit', { exact: true });
  expect(await host.waitForExit(20_000)).toEqual({ code: 0, signal: null });
  const rows = await query("select status from public.sessions where code = :'code' order by created_at desc limit 1", {
    code: code.replace('-', ''),
  });
  expect(rows[0]?.status).toBe('closed');
});

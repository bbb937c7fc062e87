// The desktop host's own screens in the real host under the test display: the
// control window during a class and the overlay's open panel pass axe, and the
// close options menu, which exists only here, is walked with the keyboard alone.
import { existsSync } from 'node:fs';
import { test, expect } from '@playwright/test';
import { HOST_BIN } from '../lib/env.mjs';
import { clickText, launchHost, makeProfile, waitForText, type Host } from '../lib/host.mjs';
import { overlayCode, showControl } from '../lib/teacher.mjs';
import { expectNoViolations } from './axe';

test.skip(!existsSync(HOST_BIN), 'the host is not built');
test.setTimeout(120_000);

let host: Host | undefined;
const profile = makeProfile();
test.afterAll(async () => {
  await host?.kill();
  profile.remove();
});

test('the close options menu is reached and used by keyboard, and the class screens pass axe', async () => {
  host = await launchHost({ profile });
  const control = await host.control();
  const overlay = await host.overlay();
  // A first sign-in on a busy machine can take a while: the class gets more time to start than usual.
  await waitForText(control, 'Ready when you are.', { timeout: 30_000 });
  await clickText(control, 'button.aq-pstart-btn', 'Start class');
  await overlayCode(overlay, { timeout: 60_000 });
  // Only the keyboard matters here, so the card is opened from the page itself.
  await overlay.evaluate(() => document.querySelector<HTMLElement>('.aq-widget')!.click());
  await overlay.waitForSelector('.aq-panel:not(.is-closed)', { timeout: 10_000 });

  const active = () =>
    overlay.evaluate(() => {
      const el = document.activeElement as HTMLElement | null;
      const pop = document.querySelector('.aq-close-pop');
      return {
        name: el?.getAttribute('aria-label') ?? el?.querySelector('.aq-close-label')?.textContent ?? '',
        role: el?.getAttribute('role') ?? '',
        menuShown: !!pop && getComputedStyle(pop).display !== 'none',
      };
    });

  // The overlay window is not the active one under the test display; focus styles need a page that has the focus.
  const cdp = await overlay.createCDPSession();
  await cdp.send('Emulation.setFocusEmulationEnabled', { enabled: true });
  // From the QR button, Tab walks the close button and then every menu item, with the menu on view.
  await overlay.evaluate(() => document.querySelector<HTMLElement>('.aq-qr-btn')!.focus());
  const walk = [];
  for (let i = 0; i < 4; i++) {
    await overlay.keyboard.press('Tab');
    walk.push(await active());
  }
  expect(walk).toEqual([
    { name: 'Close the questions', role: '', menuShown: true },
    { name: 'Hide the panel', role: 'menuitem', menuShown: true },
    { name: 'Quit Quillora', role: 'menuitem', menuShown: true },
    { name: 'End session and quit', role: 'menuitem', menuShown: true },
  ]);
  await expectNoViolations(overlay, 'the open panel with its close options');

  // Enter arms the last item; the arrows move; Escape returns to the close button.
  await overlay.keyboard.press('Enter');
  expect((await active()).name).toBe('Click again to confirm');
  await overlay.keyboard.press('ArrowUp');
  expect((await active()).name).toBe('Quit Quillora');
  await overlay.keyboard.press('Escape');
  expect((await active()).name).toBe('Close the questions');
  await overlay.keyboard.press('Tab');
  await overlay.keyboard.press('Enter');
  await overlay.waitForSelector('.aq-panel.is-closed', { timeout: 5000 });
  expect(host.exited).toBeNull();

  await showControl(host);
  await control.waitForSelector('.aq-pstart-title');
  expect(await control.$eval('.aq-pstart-title', (el) => el.textContent)).toBe('Class in progress.');
  await expectNoViolations(control, 'the class-in-progress screen in the host');
});

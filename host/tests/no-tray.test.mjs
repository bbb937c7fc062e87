// A desktop without a system tray: the host says so once and runs on.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { Host, makeHome, hostBin, hasDisplay, privateDisplay, waitFor } from './helpers.mjs';

const skip = !hasDisplay ? 'no X display' : !existsSync(hostBin) ? `${hostBin} is not built` : false;
const message = 'Quillora: this desktop has no system tray, so there is no tray icon; the app runs on without it\n';

describe('a desktop without a tray', { skip, concurrency: false }, () => {
  test("is reported once on stderr and in the control window's tip line; the shortcut and windows still work", async () => {
    const x = await privateDisplay();
    const box = makeHome();
    let host;
    try {
      host = await Host.start(box, { env: { DISPLAY: x.display } });
      await waitFor('tray message', () => host.stderr.includes(message));
      const tip = await waitFor('tip line', () =>
        host.pages.control.evaluate(() => document.querySelector('.aq-pstart-tip')?.textContent),
      );
      assert.match(
        tip,
        /^Tip: Ctrl\+Alt\+A shows or hides the panel during class\. This desktop has no system tray, so Quillora shows no tray icon\.$/,
      );
      assert.equal(await host.pages.control.evaluate(() => window.__QUILLORA_SHELL__.tray), false);
      assert.equal(host.stderr.split(message).length - 1, 1, host.stderr);
      assert.doesNotMatch(host.stderr, /could not register the global shortcut/);
      assert.equal(host.child.exitCode, null, 'still running');
    } finally {
      await host?.stop();
      box.cleanup();
      x.stop();
    }
  });
});

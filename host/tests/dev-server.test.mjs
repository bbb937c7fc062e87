// The development build of the host: its windows load the UI from the
// development server on port 1520 and still reach the host through the bridge.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { join, dirname } from 'node:path';
import { root, Host, makeHome, hostBin, hasDisplay, rawCalls, waitFor } from './helpers.mjs';

const devBin = process.env.QUILLORA_HOST_DEV_BIN ?? join(dirname(hostBin), 'quillora-sidebar-lab-dev');
const DEV_PORT = 1520;

const portFree = (port) =>
  new Promise((res) => {
    const probe = createServer();
    probe.once('error', () => res(false));
    probe.listen(port, 'localhost', () => probe.close(() => res(true)));
  });

const skip = !hasDisplay
  ? 'no X display'
  : !existsSync(devBin)
    ? `${devBin} is not built`
    : !(await portFree(DEV_PORT))
      ? `port ${DEV_PORT} is in use`
      : false;

describe('the development build', { skip, concurrency: false }, () => {
  let vite, box, host;

  before(async () => {
    vite = spawn(join(root, 'node_modules/.bin/vite'), ['--port', String(DEV_PORT), '--strictPort'], {
      cwd: join(root, 'ui'),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    vite.stdout.on('data', (d) => (output += d));
    vite.stderr.on('data', (d) => (output += d));
    await waitFor(
      'the development server',
      async () => {
        if (vite.exitCode !== null) throw new Error(`vite exited: ${output}`);
        return (await fetch(`http://localhost:${DEV_PORT}/`)).ok;
      },
      { timeout: 60000 },
    );
    box = makeHome();
    host = await Host.start(box, { bin: devBin });
  });
  after(async () => {
    await host?.stop();
    box?.cleanup();
    vite?.kill('SIGTERM');
  });

  test('both windows load the UI from the development server and render it', async () => {
    for (const label of ['control', 'overlay']) {
      const page = host.pages[label];
      assert.equal(page.url(), `http://localhost:${DEV_PORT}/index.html`);
      // Source modules, not the built bundle: the page really came from the development server.
      const loaded = await page.evaluate(() =>
        performance.getEntriesByType('resource').map((r) => new URL(r.name).pathname),
      );
      assert.ok(loaded.includes('/entry/main.tsx'), `modules loaded by ${label}: ${loaded.slice(0, 5).join(', ')}`);
    }
    const control = host.pages.control;
    const text = await waitFor(
      'the control page rendered',
      () => control.evaluate(() => document.getElementById('root')?.innerText.trim() || null),
      { timeout: 30000 },
    );
    assert.doesNotMatch(text, /App blocked/);
    assert.equal(await host.pages.overlay.evaluate(() => document.documentElement.classList.contains('overlay')), true);
    assert.match(host.stderr, /development build, pages come from http:\/\/localhost:1520/);
  });

  test('a page from the development server reaches the host through the bridge', async () => {
    const control = await host.withBridge('control');
    assert.equal(await control.evaluate(() => window.__bridge.appWindow.isVisible()), true);
    const refused = await rawCalls(control, [['windowOp', 1, 'close', {}]]);
    assert.deepEqual(refused[1], { ok: false, value: 'window operation `close` is not allowed' });
  });
});

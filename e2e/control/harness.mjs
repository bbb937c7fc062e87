// Serves the UI's screens harness (ui/test/harness/screens.html) from a Vite
// dev server of its own, for layout checks and screenshots without a backend.
import { spawn } from 'node:child_process';
import { resolve } from 'node:path';
import { freePort } from '../lib/host.mjs';

const root = resolve(import.meta.dirname, '../..');

/** Starts the dev server; resolves with the harness address and a stop function. */
export async function startHarness() {
  const port = await freePort();
  // Other people may run their own dev server for this project at the same time.
  const server = spawn(
    process.execPath,
    [
      resolve(root, 'node_modules/vite/bin/vite.js'),
      '--port',
      String(port),
      '--strictPort',
      '--host',
      '127.0.0.1',
      '--bypass-lock',
    ],
    { cwd: resolve(root, 'ui'), stdio: ['ignore', 'pipe', 'pipe'] },
  );
  // Never leave a dev server behind, even when the test run is cut short.
  const orphanGuard = () => server.kill();
  process.once('exit', orphanGuard);
  let log = '';
  const started = new Promise((ok, fail) => {
    const collect = (chunk) => {
      log += chunk;
      // the address is printed with colour codes between its parts
      // eslint-disable-next-line no-control-regex -- ESC starts each colour code
      if (log.replace(/\x1b\[[0-9;]*m/g, '').includes(`:${port}/`)) ok();
    };
    server.stdout.on('data', collect);
    server.stderr.on('data', collect);
    server.on('exit', (code) => fail(new Error(`vite dev server exited (${code}): ${log}`)));
    setTimeout(() => fail(new Error(`vite dev server not ready after 45 s: ${log}`)), 45_000).unref();
  });
  try {
    await started;
  } catch (error) {
    server.kill();
    throw error;
  }
  return {
    url: (screen, theme = 'dark') =>
      `http://127.0.0.1:${port}/test/harness/screens.html?screen=${screen}&theme=${theme}`,
    stop: () =>
      new Promise((done) => {
        process.off('exit', orphanGuard);
        if (server.exitCode !== null) return done();
        server.once('exit', done);
        server.kill();
      }),
  };
}

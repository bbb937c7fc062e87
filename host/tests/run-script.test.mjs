// `make run`'s script as a newcomer meets it: root with a display, the local
// backend already up (the test run's own), the real host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, chmodSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Host, makeHome, hasDisplay, root, waitFor } from './helpers.mjs';
import { startClass } from '../../e2e/lib/teacher.mjs';

const runScript = join(root, 'scripts/run.sh');
const asRoot = process.getuid?.() === 0;
const backendUp = () => spawnSync('bash', [join(root, 'scripts/backend.sh'), 'running']).status === 0;

test(
  'run.sh as root starts both windows with the sandbox off, a class starts, Ctrl+C ends it cleanly',
  {
    skip: !asRoot ? 'needs root' : !hasDisplay ? 'needs a display' : !backendUp() ? 'needs the local backend' : false,
  },
  async () => {
    const box = makeHome();
    let host;
    try {
      // Without the test harness's own switch, as a root shell has it.
      host = await Host.start(box, {
        bin: 'bash',
        args: [runScript],
        env: { QTWEBENGINE_DISABLE_SANDBOX: undefined },
        detached: true,
      });
      assert.match(host.stdout, /^running as root: the web engine's sandbox is off; run as a normal user to keep it$/m);
      assert.match(host.stdout, /run: using the local backend that is already running/);
      const control = host.pages.control;
      const code = await startClass(control, host.pages.overlay);
      assert.match(code, /^[A-Z0-9]{3}-[A-Z0-9]{3}$/);

      process.kill(-host.child.pid, 'SIGINT');
      const { code: exitCode, signal } = await host.exited;
      assert.ok(exitCode !== null || signal === 'SIGINT', `ended by ${signal ?? exitCode}`);
      assert.doesNotMatch(host.stderr, /the desktop host failed/);
      assert.ok(backendUp(), 'a backend the script did not start is left running');
    } finally {
      try {
        process.kill(-host?.child.pid, 'SIGKILL');
      } catch {}
      box.cleanup();
    }
  },
);

test(
  'run.sh names the failure and the log when the host exits with an error',
  { skip: !backendUp() && 'needs the local backend' },
  async () => {
    const dir = mkdtempSync(join(tmpdir(), 'quillora-run-'));
    try {
      const failing = join(dir, 'failing-host');
      writeFileSync(failing, '#!/bin/sh\necho "could not open display" >&2\nexit 3\n');
      chmodSync(failing, 0o755);
      const out = spawnSync('bash', [runScript], {
        env: { ...process.env, DISPLAY: process.env.DISPLAY || ':0', QUILLORA_HOST_BIN: failing },
        encoding: 'utf8',
        timeout: 60_000,
      });
      assert.equal(out.status, 3);
      assert.match(out.stderr, /run: the desktop host failed \(exit status 3\); its log is .*\.local\/logs\/host\.log/);
      assert.match(out.stdout, /could not open display/);
      await waitFor('the backend still up', () => backendUp());
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  },
);

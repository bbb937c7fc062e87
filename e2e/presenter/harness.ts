// Serves the presenter harness page from the UI's Vite dev server for the browser tests.
import { spawn, type ChildProcess } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { dirname, resolve } from 'node:path';

const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), '../../ui');
export const HARNESS_PORT = Number(process.env.QUILLORA_HARNESS_PORT ?? 1533);
export const harnessUrl = (query = '') =>
  `http://127.0.0.1:${HARNESS_PORT}/test/harness/presenter.html${query ? `?${query}` : ''}`;

export async function startHarness(): Promise<ChildProcess> {
  const vite = spawn(
    process.execPath,
    [
      resolve(uiDir, '../node_modules/vite/bin/vite.js'),
      '--port',
      String(HARNESS_PORT),
      '--strictPort',
      '--host',
      '127.0.0.1',
    ],
    { cwd: uiDir, stdio: ['ignore', 'pipe', 'pipe'] },
  );
  // keep the server's output for a failing run
  vite.stdout!.on('data', (chunk: Buffer) => process.env.QUILLORA_HARNESS_LOG && process.stdout.write(chunk));
  let exited: number | null | undefined;
  vite.on('exit', (code) => (exited = code));
  for (let i = 0; i < 300; i++) {
    if (exited !== undefined) throw new Error(`vite exited with ${exited}`);
    try {
      if ((await fetch(harnessUrl())).ok) return vite;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  vite.kill();
  throw new Error('vite dev server did not start');
}

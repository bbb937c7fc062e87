// Host speed, printed only: save_report of 20 MiB (as the report code sends it)
// and capture_backdrop 400x400 through the real bridge (medians), then cold
// start to first paint and the
// proportional memory of all engine processes, each beside Debian Chromium in
// app mode loading the same page in the same run.
import { spawn } from 'node:child_process';
import { readFileSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, extname } from 'node:path';
import puppeteer from 'puppeteer-core';
import { Host, makeHome, freePort, waitFor, root, sleep } from '../../host/tests/helpers.mjs';
import { CHROMIUM, CHROMIUM_ARGS } from '../../e2e/lib/chromium.mjs';
import { treePssKiB } from '../lib/proc.mjs';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function hostFigures() {
  const box = makeHome();
  const host = await Host.start(box);
  const control = await host.withBridge('control');
  await host.withBridge('overlay');
  await sleep(1500);
  const pss = treePssKiB(host.child.pid);
  const captures = [],
    saves = [],
    sheets = [];
  for (let i = 0; i < 9; i++) {
    captures.push(
      await control.evaluate(async () => {
        const t = performance.now();
        await window.__bridge.invoke('capture_backdrop', { width: 400, height: 400 });
        return performance.now() - t;
      }),
    );
  }
  for (let i = 0; i < 5; i++) {
    // As the report code calls it: the PDF's bytes as a byte array.
    saves.push(
      await control.evaluate(async () => {
        const bytes = new Uint8Array(20 * 1024 * 1024).fill(37);
        const t = performance.now();
        await window.__bridge.invoke('save_report', { fileName: 'bench', bytes });
        return performance.now() - t;
      }),
    );
    // The spreadsheet of 2,000 questions and 20 polls is about 200 KiB (the engine bench prints its size).
    sheets.push(
      await control.evaluate(async () => {
        const bytes = new TextEncoder().encode(
          '\uFEFF' + 'Question 1 about waves and light?,Open,3,1,0,0,0,2,,,\r\n'.repeat(3700),
        );
        const t = performance.now();
        await window.__bridge.invoke('save_spreadsheet', { fileName: 'bench', bytes });
        return performance.now() - t;
      }),
    );
  }
  await host.stop();
  box.cleanup();
  return { pss, save: median(saves), capture: median(captures), sheet: median(sheets) };
}

/** Wall time from spawn to the control page's first contentful paint, via the page's own clock. */
async function hostColdStart() {
  const box = makeHome();
  const spawnedAt = Date.now();
  const host = await Host.start(box);
  const fcp = await host.pages.control.evaluate(async () => {
    for (let i = 0; i < 100 && !performance.getEntriesByName('first-contentful-paint')[0]; i++)
      await new Promise((r) => setTimeout(r, 50));
    return (
      performance.timeOrigin +
      (performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? performance.now())
    );
  });
  await host.stop();
  box.cleanup();
  return fcp - spawnedAt;
}

/** The same UI served over loopback HTTP to Debian Chromium in app mode. */
async function chromiumFigures() {
  const dist = join(root, 'dist');
  const types = {
    '.html': 'text/html',
    '.js': 'text/javascript',
    '.css': 'text/css',
    '.woff2': 'font/woff2',
    '.woff': 'font/woff',
    '.svg': 'image/svg+xml',
  };
  const server = createServer((req, res) => {
    const path = join(
      dist,
      decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html',
    );
    if (!path.startsWith(dist) || !existsSync(path) || !extname(path)) {
      res.writeHead(200, { 'content-type': 'text/html' });
      return res.end(readFileSync(join(dist, 'index.html')));
    }
    res.writeHead(200, { 'content-type': types[extname(path)] ?? 'application/octet-stream' });
    res.end(readFileSync(path));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const url = `http://127.0.0.1:${server.address().port}/index.html`;
  const port = await freePort();
  const profile = mkdtempSync(join(tmpdir(), 'quillora-bench-chromium-'));
  const spawnedAt = Date.now();
  const child = spawn(
    CHROMIUM,
    [`--app=${url}`, `--user-data-dir=${profile}`, `--remote-debugging-port=${port}`, ...CHROMIUM_ARGS],
    { stdio: 'ignore' },
  );
  await waitFor('chromium', async () => (await fetch(`http://127.0.0.1:${port}/json/version`)).ok, { timeout: 30000 });
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  const page = await waitFor('app page', async () => (await browser.pages()).find((p) => p.url().startsWith(url)));
  const fcp = await page.evaluate(async () => {
    for (let i = 0; i < 100 && !performance.getEntriesByName('first-contentful-paint')[0]; i++)
      await new Promise((r) => setTimeout(r, 50));
    return (
      performance.timeOrigin +
      (performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? performance.now())
    );
  });
  await sleep(1500);
  const pss = treePssKiB(child.pid);
  await browser.disconnect();
  child.kill();
  server.close();
  await sleep(300);
  rmSync(profile, { recursive: true, force: true });
  return { start: fcp - spawnedAt, pss };
}

const host = await hostFigures();
const hostStart = median([await hostColdStart(), await hostColdStart(), await hostColdStart()]);
const chromium = await chromiumFigures();
const chromiumStart = median([chromium.start, (await chromiumFigures()).start, (await chromiumFigures()).start]);
console.log(
  `save_report 20 MiB as the report code sends it (a byte array), median of 5: ${host.save.toFixed(0)} ms (goal < 2000 ms)`,
);
console.log(`capture_backdrop 400x400, median of 9:  ${host.capture.toFixed(1)} ms (goal < 50 ms)`);
console.log(
  `save_spreadsheet of a 2,000-question class (~200 KiB), median of 9: ${host.sheet.toFixed(1)} ms (with the engine's build time: goal < 200 ms)`,
);
console.log(
  `cold start to first paint: host ${hostStart.toFixed(0)} ms, chromium --app ${chromiumStart.toFixed(0)} ms, ratio ${(hostStart / chromiumStart).toFixed(2)} (goal <= 1.0)`,
);
console.log(
  `PSS, both pages loaded: host ${(host.pss / 1024).toFixed(0)} MiB, chromium --app ${(chromium.pss / 1024).toFixed(0)} MiB, ratio ${(host.pss / chromium.pss).toFixed(2)} (goal <= 0.8)`,
);
const result = (name, value, unit, goal) => console.log(`RESULT ${JSON.stringify({ name, value, unit, goal })}`);
result('save_report 20 MiB median', host.save, 'ms', '< 2000 ms');
result('capture_backdrop 400x400 median', host.capture, 'ms', '< 50 ms');
result('save_spreadsheet of a 2,000-question class median', host.sheet, 'ms', '< 200 ms with its build');
result('cold start ratio host / chromium --app', hostStart / chromiumStart, '', '<= 1.0');
result('PSS ratio host / chromium --app', host.pss / chromium.pss, '', '<= 0.8');

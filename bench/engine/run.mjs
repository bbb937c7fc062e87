#!/usr/bin/env node
// Engine figures: merging one broadcast into a 500-question feed (node), and
// building the 500-question PDF report and the 2,000-question spreadsheet
// inside Chromium. Printed, never asserted.
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'vite';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_ARGS } from '../../e2e/lib/chromium.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const result = (name, value, unit, goal) => console.log(`RESULT ${JSON.stringify({ name, value, unit, goal })}`);

const out = mkdtempSync(join(tmpdir(), 'quillora-bench-engine-'));
try {
  await build({
    configFile: false,
    root: join(root, 'ui'),
    logLevel: 'warn',
    define: { 'process.env.NODE_ENV': '"production"' },
    build: {
      outDir: out,
      emptyOutDir: true,
      target: 'chrome102',
      minify: true,
      lib: { entry: join(here, 'entry.ts'), formats: ['es'], fileName: 'engine' },
    },
  });
  const entry = join(out, 'engine.js');

  const engine = await import(pathToFileURL(entry).href);
  const merge = await engine.mergeBench();
  console.log(
    `merge into 500 questions + next Snapshot: median ${merge.median.toFixed(4)} ms, p95 ${merge.p95.toFixed(4)} ms`,
  );
  result('merge one question_upserted into 500 + Snapshot (median)', merge.median, 'ms', '< 1 ms');

  // the report's fonts as the UI build holds them (make build copies them there)
  const fonts = join(root, 'dist');
  const server = createServer((req, res) => {
    const url = decodeURIComponent(req.url.split('?')[0]);
    const path = req.url === '/' ? null : url.startsWith('/report-fonts/') ? join(fonts, url) : join(out, url);
    if (!path) {
      res.setHeader('Content-Type', 'text/html');
      res.end('<!doctype html><title>bench</title>');
      return;
    }
    try {
      const body = readFileSync(path);
      res.setHeader('Content-Type', extname(path) === '.js' ? 'text/javascript' : 'application/octet-stream');
      res.end(body);
    } catch {
      res.statusCode = 404;
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
  try {
    const page = await browser.newPage();
    await page.goto(base + '/');
    const report = await page.evaluate(async (url) => {
      const engine = await import(url);
      return engine.reportBench();
    }, `${base}/engine.js`);
    console.log(`500-question report in Chromium: median ${report.median.toFixed(1)} ms, ${report.bytes} bytes`);
    result('PDF report of 500 questions in Chromium (median)', report.median, 'ms', '< 300 ms');

    const mixed = await page.evaluate(async (url) => {
      const engine = await import(url);
      return engine.mixedReportBench();
    }, `${base}/engine.js`);
    console.log(
      `500 questions in a dozen scripts in Chromium: first ${mixed.first.toFixed(0)} ms (fetching and reading ${(mixed.fontBytes / 1048576).toFixed(2)} MiB of fonts), ` +
        `then median ${mixed.median.toFixed(0)} ms, ${mixed.bytes} bytes`,
    );
    result('PDF report of 500 mixed-script questions, fonts fetched (first)', mixed.first, 'ms', '< 1000 ms');
    result('PDF report of 500 mixed-script questions (median after)', mixed.median, 'ms', '< 1000 ms');
    result('fonts fetched for the mixed-script report', mixed.fontBytes / 1048576, 'MiB', 'printed');

    // Chromium 102 is the host's engine: the same bytes the host saves with save_spreadsheet.
    const sheet = await page.evaluate(async (url) => {
      const engine = await import(url);
      return engine.exportBench();
    }, `${base}/engine.js`);
    console.log(
      `spreadsheet of 2,000 questions and 20 polls in Chromium: median ${sheet.median.toFixed(1)} ms, ${sheet.bytes} bytes`,
    );
    result(
      'spreadsheet of 2,000 questions + 20 polls built in Chromium (median)',
      sheet.median,
      'ms',
      '< 200 ms with the save',
    );
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}

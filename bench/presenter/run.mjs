#!/usr/bin/env node
// Presenter figures, printed only: render time after a one-vote Snapshot with 500
// questions held, the cost of an open panel where nothing happens, and the CPU
// cost of the hit-test loop with the cursor still.
// The harness page is built for production first, so React runs as it does in
// the product (the dev server's checks would dominate every figure).
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { dirname, extname, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import { CHROMIUM, CHROMIUM_ARGS } from '../../e2e/lib/chromium.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const uiDir = resolve(root, 'ui');
const outDir = resolve(root, 'bench/out/presenter-harness');

await build({
  configFile: false,
  root: uiDir,
  base: './',
  logLevel: 'warn',
  mode: 'production',
  build: {
    outDir,
    emptyOutDir: true,
    target: 'chrome102',
    cssTarget: 'chrome102',
    modulePreload: { polyfill: false },
    rollupOptions: { input: resolve(uiDir, 'test/harness/presenter.html') },
  },
});

const types = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
};
const server = createServer(async (req, res) => {
  const path = resolve(outDir, '.' + decodeURIComponent(new URL(req.url, 'http://x').pathname));
  if (!path.startsWith(outDir + sep)) return res.writeHead(403).end();
  try {
    const body = await readFile(path);
    res.writeHead(200, { 'content-type': types[extname(path)] ?? 'application/octet-stream' }).end(body);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const url = `http://127.0.0.1:${server.address().port}/test/harness/presenter.html?questions=500`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const result = (name, value, unit, goal) => console.log(`RESULT ${JSON.stringify({ name, value, unit, goal })}`);

const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
try {
  const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
  // auto-scroll would add its own per-frame work to both figures
  await page.addInitScript(() => localStorage.setItem('quillora-prototypes.autoscroll', 'off'));
  await page.goto(url);
  await page.locator('.aq-widget').click();
  // reactions on every fifth question, so badges take part in the render
  await page.evaluate(() => {
    const snap = window.__harness.snapshot();
    const reactions = {};
    snap.questions.forEach((q, i) => {
      if (i % 5 === 0) reactions[q.id] = { like: i % 7, love: 2, think: 1 };
    });
    window.__harness.set({ reactions });
  });
  await page.waitForTimeout(1000);

  // Each run hands the layer a Snapshot made of fresh records, as the overlay receives
  // it from the other window, with one vote changed. Timed: until React has committed
  // the new count, and until the page has also recomputed style and layout.
  const runs = await page.evaluate(async () => {
    const out = [];
    for (let run = 0; run < 60; run++) {
      const votes = 1000 + run;
      const snap = window.__harness.snapshot();
      const next = structuredClone({ questions: snap.questions, reactions: snap.reactions });
      next.questions.find((q) => q.id === 'q250').votes_count = votes;
      const t0 = performance.now();
      const times = await new Promise((done) => {
        const observer = new MutationObserver(() => {
          const pill = document.querySelector('[data-id="q250"] .aq-reaction');
          if (!pill || pill.textContent !== String(votes)) return;
          observer.disconnect();
          const commit = performance.now() - t0;
          void document.querySelector('.aq-chat.is-live').scrollHeight; // style + layout
          done({ commit, layout: performance.now() - t0 });
        });
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        window.__harness.set(next);
      });
      out.push(times);
      await new Promise((r) => setTimeout(r, 30));
    }
    return out.slice(5); // the first runs warm the code up
  });
  const commit = median(runs.map((r) => r.commit));
  const layout = median(runs.map((r) => r.layout));
  console.log(`render after a one-vote Snapshot, 500 questions (production build, ${runs.length} runs):`);
  console.log(`  median ${commit.toFixed(2)} ms to the commit, ${layout.toFixed(2)} ms with style and layout`);
  result('presenter render, one vote changed, 500 questions (median, with layout)', layout, 'ms', '< 16 ms');

  // Hit-test loop with the cursor still, against a window whose calls answer at once.
  // Idle and looping windows alternate in one run, so the machine's other load
  // weighs on both sides alike. Counted: the CPU time of the page's renderer
  // process and of all browser processes, and the page's main-thread task time
  // (wall clock, so it grows when other programs hold the cores).
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const bcdp = await browser.newBrowserCDPSession();
  const taskTime = async () =>
    (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  const processTimes = async () => {
    const all = (await bcdp.send('SystemInfo.getProcessInfo')).processInfo;
    const sum = (list) => list.reduce((total, p) => total + p.cpuTime, 0);
    return { renderer: sum(all.filter((p) => p.type === 'renderer')), cpu: sum(all) };
  };
  const sample = async () => ({ task: await taskTime(), ...(await processTimes()) });
  const seconds = 6;
  const window_ = async () => {
    const a = await sample();
    const t0 = Date.now();
    await page.waitForTimeout(seconds * 1000);
    const b = await sample();
    const s = (Date.now() - t0) / 1000;
    return { task: (b.task - a.task) / s, renderer: (b.renderer - a.renderer) / s, cpu: (b.cpu - a.cpu) / s };
  };
  const pct = (x) => `${(x * 100).toFixed(2)} %`;

  // An open panel with nothing happening: once the tip's entry has been seen, the
  // page should have no work at all (no endless animation, timer or layout read).
  const settleStart = Date.now();
  const settled = await page
    .waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'), null, {
      timeout: 20_000,
      polling: 250,
    })
    .then(() => true)
    .catch(() => false);
  const settleMs = Date.now() - settleStart;
  const quiet = [await window_(), await window_()];
  const quietAvg = (k) => quiet.reduce((sum, w) => sum + w[k], 0) / quiet.length;
  console.log(
    `open panel, 500 questions, nothing happening (${settled ? `animations done ${settleMs} ms after the render runs` : 'an animation still running after 20 s'}):`,
  );
  console.log(
    `  page main-thread tasks ${pct(quietAvg('task'))}, page renderer CPU ${pct(quietAvg('renderer'))}, all browser processes CPU ${pct(quietAvg('cpu'))}`,
  );
  result('idle open panel, page main-thread tasks', quietAvg('task') * 100, '% of a core', '< 0.5 %');
  result('idle open panel, page renderer CPU', quietAvg('renderer') * 100, '% of a core', '< 0.5 %');

  async function measure(label, cursor) {
    await page.evaluate((c) => {
      const ok = () => Promise.resolve();
      const win = {
        show: ok,
        hide: ok,
        setAlwaysOnTop: ok,
        setIgnoreCursorEvents: ok,
        setPosition: ok,
        setSize: ok,
        setVisibleOnAllWorkspaces: ok,
        outerPosition: () => Promise.resolve({ x: 0, y: 0 }),
        scaleFactor: () => Promise.resolve(1),
        currentMonitor: () => Promise.resolve(null),
        primaryMonitor: () => Promise.resolve(null),
      };
      window.__benchDriver = window.__harness.createOverlayDriver({
        win,
        cursorPosition: () => Promise.resolve(c),
        isMac: false,
        doc: document,
      });
    }, cursor);
    const idle = [];
    const loop = [];
    for (let round = 0; round < 3; round++) {
      idle.push(await window_());
      await page.evaluate(() => window.__benchDriver.show());
      loop.push(await window_());
      await page.evaluate(() => window.__benchDriver.hide());
    }
    const avg = (xs, k) => xs.reduce((s, x) => s + x[k], 0) / xs.length;
    const extra = {};
    console.log(`hit-test loop, cursor still, ${label}:`);
    for (const [key, name] of [
      ['renderer', 'page renderer CPU'],
      ['cpu', 'all browser processes CPU'],
      ['task', 'page main-thread tasks (wall)'],
    ]) {
      extra[key] = avg(loop, key) - avg(idle, key);
      console.log(
        `  ${name}: ${pct(avg(loop, key))} with the loop, ${pct(avg(idle, key))} without → ${pct(extra[key])}`,
      );
    }
    // The whole page with the loop running, as one reads it from outside; the
    // figures above the goals are the loop's own share (with minus without).
    extra.rendererWith = avg(loop, 'renderer');
    return extra;
  }

  await page.getByRole('button', { name: 'Close the questions' }).click();
  await page.waitForTimeout(3000); // the render runs' garbage goes first
  const collapsed = await measure('collapsed card with the remote tip, cursor on the transparent area', {
    x: 400,
    y: 400,
  });
  await page.locator('.aq-widget').click();
  await page.waitForTimeout(500);
  const box = await page.locator('.aq-chat.is-live').boundingBox();
  const expanded = await measure('open panel with 500 questions, cursor over the list', {
    x: Math.round(box.x + box.width / 2),
    y: Math.round(box.y + box.height / 2),
  });
  console.log("(the host bridge round trips are answered at once here; their cost is the host's)");
  result(
    'hit-test loop CPU, cursor still, collapsed card (page renderer)',
    Math.max(0, collapsed.renderer) * 100,
    '% of a core',
    '< 1 %',
  );
  result(
    'page renderer CPU with the hit-test loop running, collapsed card (whole page)',
    collapsed.rendererWith * 100,
    '% of a core',
    '',
  );
  result(
    'hit-test loop CPU, cursor still, open panel (page renderer)',
    Math.max(0, expanded.renderer) * 100,
    '% of a core',
    '< 2 %',
  );
} finally {
  await browser.close();
  server.close();
}

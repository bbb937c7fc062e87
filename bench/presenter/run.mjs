#!/usr/bin/env node
// Presenter figures, printed only: render time after a one-vote Snapshot with 500
// questions held, and the page-side CPU of the hit-test loop with the cursor still.
import { spawn } from 'node:child_process';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const port = Number(process.env.QUILLORA_BENCH_PORT ?? 1534);
const vite = spawn(process.execPath, [resolve(root, 'node_modules/vite/bin/vite.js'), '--port', String(port), '--strictPort', '--host', '127.0.0.1'], {
  cwd: resolve(root, 'ui'),
  stdio: 'ignore',
});
const url = `http://127.0.0.1:${port}/test/harness/presenter.html?questions=500`;
for (let i = 0; ; i++) {
  try {
    if ((await fetch(url)).ok) break;
  } catch {
    if (i > 300) throw new Error('vite did not start');
  }
  await new Promise((r) => setTimeout(r, 100));
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
  // auto-scroll would add its own per-frame work to both figures
  await page.addInitScript(() => localStorage.setItem('quillora-prototypes.autoscroll', 'off'));
  await page.goto(url);
  await page.locator('.aq-widget').waitFor();
  await page.waitForTimeout(3000); // let the dev server settle (dependency optimising may reload once)
  await page.goto(url);
  await page.locator('.aq-widget').click();
  await page.waitForTimeout(1000);

  const times = await page.evaluate(async () => {
    const out = [];
    for (let run = 0; run < 40; run++) {
      const snap = window.__harness.snapshot();
      const votes = 1000 + run;
      const questions = snap.questions.map((q) => (q.id === 'q250' ? { ...q, votes_count: votes } : { ...q }));
      const t0 = performance.now();
      window.__harness.set({ questions, reactions: { ...snap.reactions } });
      await new Promise((done) => {
        const check = () => {
          const pill = document.querySelector('[data-id="q250"] .aq-reaction');
          if (pill && pill.textContent === String(votes)) done();
          else requestAnimationFrame(check);
        };
        queueMicrotask(check);
        const observer = new MutationObserver(() => {
          const pill = document.querySelector('[data-id="q250"] .aq-reaction');
          if (pill && pill.textContent === String(votes)) {
            observer.disconnect();
            done();
          }
        });
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      out.push(performance.now() - t0);
      await new Promise((r) => setTimeout(r, 30));
    }
    return out;
  });
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(`render after a one-vote Snapshot, 500 questions: median ${median.toFixed(2)} ms over ${times.length} runs (dev build)`);
  console.log(`RESULT ${JSON.stringify({ name: 'presenter render, one vote changed, 500 questions (median)', value: median, unit: 'ms', goal: '< 16 ms' })}`);

  // Hit-test loop with the cursor still, against a window whose calls answer at once.
  await page.getByRole('button', { name: 'Close the questions' }).click();
  await page.waitForTimeout(500);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const seconds = 10;
  await page.evaluate(async () => {
    const { createOverlayDriver } = await import('/presenter/overlayDriver.ts');
    const ok = () => Promise.resolve();
    const win = {
      show: ok, hide: ok, setAlwaysOnTop: ok, setIgnoreCursorEvents: ok, setPosition: ok, setSize: ok, setVisibleOnAllWorkspaces: ok,
      outerPosition: () => Promise.resolve({ x: 0, y: 0 }),
      scaleFactor: () => Promise.resolve(1),
      currentMonitor: () => Promise.resolve(null),
      primaryMonitor: () => Promise.resolve(null),
    };
    window.__benchDriver = createOverlayDriver({ win, cursorPosition: () => Promise.resolve({ x: 400, y: 400 }), isMac: false, doc: document });
  });
  const metric = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  const idleStart = await metric();
  await page.waitForTimeout(seconds * 1000);
  const idle = (await metric()) - idleStart;
  await page.evaluate(() => window.__benchDriver.show());
  const start = await metric();
  await page.waitForTimeout(seconds * 1000);
  const busy = (await metric()) - start;
  await page.evaluate(() => window.__benchDriver.hide());
  const percent = (Math.max(0, busy - idle) / seconds) * 100;
  console.log(`hit-test loop, cursor still: page main-thread time ${((busy / seconds) * 100).toFixed(3)} % with the loop, ${((idle / seconds) * 100).toFixed(3)} % without`);
  console.log('(page side only: the host bridge round trips are answered at once here)');
  console.log(`RESULT ${JSON.stringify({ name: 'hit-test loop CPU, cursor still (page side)', value: percent, unit: '% of a core', goal: '< 2 %' })}`);
} finally {
  await browser.close();
  vite.kill();
}

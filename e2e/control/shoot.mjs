// Screenshots of every teacher screen from the harness page, in both themes
// and at the narrow window widths the styles react to. Output: screenshots/screens/.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { chromium } from '@playwright/test';
import { CHROMIUM, CHROMIUM_ARGS } from '../lib/chromium.mjs';
import { startHarness } from './harness.mjs';

const root = resolve(import.meta.dirname, '../..');
const out = resolve(root, 'screenshots/screens');

const screens = {
  start: [],
  'start-auth': [{ click: 'Start class' }],
  progress: [],
  'progress-remote': [],
  'progress-errors': [],
  'progress-replies': [{ clickStarting: 'Edit reply' }],
  quit: [],
  ended: [],
  past: [{ click: 'Past classes' }],
  'past-email': [{ click: 'Past classes' }, { clickNth: ['Email', 0] }],
  'past-empty': [{ click: 'Past classes' }],
  'past-delete': [{ click: 'Past classes' }, { clickStarting: 'Delete class of' }],
  'ended-delete': [{ click: 'Delete class' }],
  'web-start': [],
  'web-live': [],
  'web-poll': [{ click: 'Quick poll' }],
  'web-replies': [{ click: 'Replies and spreadsheet' }],
  'web-ended': [],
};
// Usage: node e2e/control/shoot.mjs [--widths=1366,600] [screen…]
const args = process.argv.slice(2);
const widthArg = args.find((a) => a.startsWith('--widths='));
const widths = widthArg ? widthArg.slice(9).split(',').map(Number) : [1366, 700, 640, 600, 560, 520, 420];
const only = args.filter((a) => !a.startsWith('--'));

const harness = await startHarness();

mkdirSync(out, { recursive: true });
const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
try {
  for (const [name, steps] of Object.entries(screens)) {
    if (only.length && !only.includes(name)) continue;
    for (const theme of ['dark', 'light']) {
      for (const width of widths) {
        const page = await browser.newPage({ viewport: { width, height: 860 } });
        page.on('pageerror', (error) => console.error(name, error.message));
        await page.goto(harness.url(name, theme));
        await page.waitForSelector('.aq, .web-slide');
        for (const step of steps) {
          if (step.click) await page.getByRole('button', { name: step.click, exact: true }).first().click();
          if (step.clickStarting)
            await page
              .getByRole('button', { name: new RegExp(`^${step.clickStarting}`) })
              .first()
              .click();
          if (step.clickNth)
            await page.getByRole('button', { name: step.clickNth[0], exact: true }).nth(step.clickNth[1]).click();
        }
        await page.waitForTimeout(400);
        await page.screenshot({ path: `${out}/${name}-${theme}-${width}.png`, fullPage: true });
        await page.close();
      }
    }
  }
} finally {
  await browser.close();
  await harness.stop();
}

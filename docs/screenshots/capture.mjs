#!/usr/bin/env node
// Retakes the README screenshots from the running product: the control window,
// the overlay over a slide, the student app on a phone and a report page.
// Needs what scripts/test.sh provides: an X display with a window manager and the
// local backend. Example, from the repository root with the backend started:
//   DISPLAY=:99 QUILLORA_PG="$(bash scripts/pg.sh env)" node docs/screenshots/capture.mjs
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import puppeteer from 'puppeteer-core';
import { API_URL, CHROMIUM, CHROMIUM_ARGS, sleep, waitUntil } from '../../e2e/lib/env.mjs';
import { clickText, launchHost, makeProfile, waitForText } from '../../e2e/lib/host.mjs';
import { createStudents } from '../../e2e/lib/students.mjs';
import { findWindow, keyChord, mouseMove, screenshotRoot } from '../../e2e/lib/x11.mjs';
import { openPanel, showControl, startClass, waitForCard, waitForStatus } from '../../e2e/lib/teacher.mjs';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(join(tmpdir(), 'quillora-shots-'));

const QUESTIONS = [
  'Why are most leaves green and not black, if black absorbs more light?',
  'Does photosynthesis still happen on a cloudy day?',
  'Where does the oxygen atom in O2 actually come from?',
  'Could we build artificial leaves to make fuel?',
  'Do plants also breathe at night?',
  'How fast is glucose made in one leaf?',
];

/** Shrinks a PNG for the README: width `width`, stripped, 256 colours. */
async function shrink(src, name, width) {
  const out = join(here, name);
  await run('convert', [
    src,
    '-resize',
    `${width}x`,
    '-strip',
    '-colors',
    '256',
    '-define',
    'png:compression-level=9',
    out,
  ]);
  console.log(`wrote docs/screenshots/${name}`);
}

async function main() {
  const profile = makeProfile('quillora-shots-');
  const host = await launchHost({ profile });
  let slide;
  try {
    const control = await host.control();
    const overlay = await host.overlay();
    const code = await startClass(control, overlay);
    await waitForStatus(overlay, 'Live now');

    const students = await createStudents(12, { code });
    for (const [i, body] of QUESTIONS.entries()) await students[i].ask(body);
    const qs = await students[0].questions();
    const id = (body) => qs.find((q) => q.body === body).id;
    await Promise.all(students.slice(0, 9).map((s) => s.vote(id(QUESTIONS[0]))));
    await Promise.all(students.slice(0, 5).map((s) => s.vote(id(QUESTIONS[2]))));
    await Promise.all(students.slice(0, 3).map((s) => s.vote(id(QUESTIONS[1]))));
    await Promise.all(
      students.slice(0, 4).map((s, i) => s.react(id(QUESTIONS[0]), ['love', 'think', 'love', 'wow'][i])),
    );
    await waitForCard(overlay, (c) => c.live.length === QUESTIONS.length, { what: 'the questions' });

    // A quick poll with some answers, shown on the control window and the card.
    await showControl(host);
    await control.type('.aq-pc input[placeholder="e.g. Is this clear so far?"]', 'Is this clear so far?');
    await clickText(control, '.aq-pc-chip', 'Yes / No');
    await clickText(control, 'button.aq-pc-launch', 'Launch poll');
    const poll = await waitUntil(() => students[0].currentPoll().then((p) => (p?.status === 'open' ? p : null)));
    await Promise.all(students.map((s, i) => s.votePoll(poll.id, i < 9 ? 0 : 1)));
    await waitForText(control, '12 votes');
    await clickText(control, 'button.aq-ip-remote-btn', 'Show the remote QR code');
    await control.waitForSelector('.aq-ip-remote-qr svg', { timeout: 15_000 });
    await control.evaluate(() => {
      for (const el of [document.scrollingElement, ...document.querySelectorAll('*')]) {
        if (el && el.scrollTop > 0) el.scrollTop = 0;
      }
    });
    await sleep(1000);
    await control.screenshot({ path: join(work, 'control.png') });
    await shrink(join(work, 'control.png'), 'control-window.png', 1280);
    const win = await findWindow('Quillora 1.6.4', { pid: host.child.pid });
    await run('xdotool', ['windowminimize', '--sync', win.id]);

    // The overlay over a full-screen slide. This display has no compositor, so
    // the overlay's transparent parts would show black: take the overlay page
    // with a transparent background and lay it over a shot of the slide, as a
    // compositing desktop shows it.
    await openPanel(overlay);
    await mouseMove(200, 900); // away from the card, no hover styles
    await sleep(1500);
    await overlay.screenshot({ path: join(work, 'layer.png'), omitBackground: true });
    await keyChord('ctrl+alt+a');
    await waitUntil(async () => !(await findWindow('Quillora 1.6.4 Sidebar', { pid: host.child.pid }))?.viewable, {
      what: 'the overlay to hide',
    });
    slide = spawn(
      CHROMIUM,
      [
        ...CHROMIUM_ARGS,
        `--user-data-dir=${join(work, 'slide-profile')}`,
        '--kiosk',
        `file://${join(here, 'slide.html')}`,
      ],
      { stdio: 'ignore', env: process.env },
    );
    // Kiosk mode fills the screen only once the window manager has placed it.
    const [screenWidth, screenHeight] = (await run('xdotool', ['getdisplaygeometry'])).stdout
      .trim()
      .split(' ')
      .map(Number);
    await waitUntil(
      async () => {
        const shown = await findWindow('Photosynthesis - Year 9 Biology - Chromium', { viewable: true });
        return shown && shown.width >= screenWidth && shown.height >= screenHeight;
      },
      { what: 'the slide to fill the screen', timeout: 30_000 },
    );
    await sleep(1500); // its first paint
    await screenshotRoot(join(work, 'slide.png'));
    slide.kill();
    slide = null;
    await run('convert', [join(work, 'slide.png'), join(work, 'layer.png'), '-composite', join(work, 'overlay.png')]);
    await shrink(join(work, 'overlay.png'), 'overlay-over-slide.png', 1280);
    await keyChord('ctrl+alt+a');

    // The student app on a phone.
    const browser = await puppeteer.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS, headless: true });
    const phone = await browser.newPage();
    await phone.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
    await phone.goto(`${API_URL}/s/${code.replace('-', '')}`);
    await waitForText(phone, QUESTIONS[0], { timeout: 20_000 });
    await sleep(800);
    await phone.screenshot({ path: join(work, 'student.png') });
    await browser.close();
    await shrink(join(work, 'student.png'), 'student-app.png', 390);

    // End the class and render the report's first page.
    await showControl(host);
    await clickText(control, 'button.aq-pc-close', 'Close poll');
    await clickText(control, 'button.aq-ip-end', 'End session');
    await clickText(control, 'button.aq-ip-end', 'Click again to end the session');
    await clickText(control, 'button.aq-ac-btn.is-primary', 'Download PDF report', { timeout: 20_000 });
    await waitForText(control, 'Saved ✓', { timeout: 30_000 });
    const [pdf] = profile.reports();
    await run('pdftoppm', [
      '-png',
      '-r',
      '80',
      '-f',
      '1',
      '-l',
      '1',
      '-singlefile',
      join(profile.downloads, pdf),
      join(work, 'report'),
    ]);
    await shrink(join(work, 'report.png'), 'report-page.png', 660);
    await Promise.all(students.map((s) => s.close()));
  } finally {
    slide?.kill();
    await host.kill();
    profile.remove();
    rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

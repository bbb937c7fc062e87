// Questions in every script, asked by real students, read on every screen and
// kept in the PDF report that Chromium builds (with fonts fetched from the
// build) and in the e-mailed report, against the real local backend.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test, expect, type Locator, type Page } from '@playwright/test';
import { OUTBOX, ROOT, waitUntil } from '../lib/env.mjs';
import { createStudents } from '../lib/students.mjs';
import { readsBack, SCRIPT_SAMPLES, stripBidiMarks } from '../../ui/lab/report/scriptSamples';
import { endFromPanel, openCardPanel } from './card';

test.describe.configure({ mode: 'serial' });

const ARABIC = SCRIPT_SAMPLES.find((s) => s.script === 'Arabic')!.body;
const LATIN = SCRIPT_SAMPLES.find((s) => s.script === 'Latin')!.body;
const OUT = join(ROOT, '.local/e2e-results/scripts');

const outbox = (): string[] => {
  try {
    return readdirSync(OUTBOX);
  } catch {
    return [];
  }
};

let teacher: Page;
let code = '';

/** Where a text sits inside its element, and the direction the element resolved. */
async function placement(text: Locator) {
  return text.evaluate((el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    const inner = range.getBoundingClientRect();
    const box = el.getBoundingClientRect();
    const style = getComputedStyle(el);
    return {
      direction: style.direction,
      gapLeft: inner.left - box.left - parseFloat(style.paddingLeft),
      gapRight: box.right - parseFloat(style.paddingRight) - inner.right,
    };
  });
}

async function expectAligned(text: Locator, direction: 'rtl' | 'ltr') {
  const p = await placement(text);
  expect(p.direction).toBe(direction);
  const [start, end] = direction === 'rtl' ? [p.gapRight, p.gapLeft] : [p.gapLeft, p.gapRight];
  expect(start).toBeLessThan(2);
  expect(end).toBeGreaterThan(8);
}

/** The text of a quoted-printable body. */
function quotedPrintable(body: string): string {
  const bytes: number[] = [];
  const flat = body.replace(/=\r?\n/g, '');
  for (let i = 0; i < flat.length; i++) {
    if (flat[i] === '=' && /^[0-9A-F]{2}$/i.test(flat.slice(i + 1, i + 3))) {
      bytes.push(parseInt(flat.slice(i + 1, i + 3), 16));
      i += 2;
    } else bytes.push(flat.charCodeAt(i));
  }
  return Buffer.from(bytes).toString('utf8').replace(/\r\n/g, '\n');
}

test.beforeAll(async ({ browser }) => {
  teacher = await browser.newPage({ viewport: { width: 1366, height: 900 }, acceptDownloads: true });
  await teacher.goto('/app/');
  await teacher.getByRole('button', { name: 'Start class' }).click({ timeout: 20_000 });
  code = ((await teacher.locator('.web-slide-line b').nth(1).textContent({ timeout: 20_000 })) ?? '').replace('-', '');
  const students = await createStudents(SCRIPT_SAMPLES.length, { code });
  for (const [i, sample] of SCRIPT_SAMPLES.entries()) await students[i].ask(sample.body);
});

test.afterAll(async () => {
  await teacher?.close();
});

test('an Arabic question reads right to left, aligned right, in the panel and in the student app', async ({
  browser,
}) => {
  await openCardPanel(teacher);
  const panelText = (body: string) => teacher.locator('.aq-chat .aq-msg-text', { hasText: body });
  await expect(panelText(ARABIC)).toBeVisible({ timeout: 20_000 });
  await expectAligned(panelText(ARABIC), 'rtl');
  await expectAligned(panelText(LATIN), 'ltr');

  const phone = await browser.newPage({ viewport: { width: 390, height: 844 } });
  await phone.goto(`/s/${code}`);
  const studentText = (body: string) => phone.locator('.sq-question-text', { hasText: body });
  await expect(studentText(ARABIC)).toBeVisible({ timeout: 20_000 });
  await expectAligned(studentText(ARABIC), 'rtl');
  await expectAligned(studentText(LATIN), 'ltr');
  mkdirSync(OUT, { recursive: true });
  await phone.screenshot({ path: join(OUT, 'student.png'), fullPage: true });
  await teacher.screenshot({ path: join(OUT, 'panel.png') });
  await phone.close();
});

test('the PDF made in the browser keeps every script, and the e-mailed report reads the same', async () => {
  await endFromPanel(teacher);
  await expect(teacher.getByRole('heading', { name: 'Class ended.' })).toBeVisible({ timeout: 20_000 });
  const [download] = await Promise.all([
    teacher.waitForEvent('download', { timeout: 30_000 }),
    teacher.getByRole('button', { name: 'Download PDF report' }).click(),
  ]);
  mkdirSync(OUT, { recursive: true });
  const file = join(OUT, 'report.pdf');
  await download.saveAs(file);
  const pdfLines = stripBidiMarks(execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' })).split('\n');
  for (const sample of SCRIPT_SAMPLES)
    expect(
      pdfLines.some((line) => readsBack(sample, line)),
      sample.script,
    ).toBe(true);
  execFileSync('pdftoppm', ['-png', '-r', '70', file, join(OUT, 'report-page')]);

  const before = new Set(outbox());
  const field = teacher.getByRole('textbox', { name: 'Email address' });
  await field.fill('scripts@school.org');
  await teacher.getByRole('button', { name: 'Send' }).click();
  await expect(teacher.locator('.aq-email .aq-ac-note')).toHaveText('Report sent to scripts@school.org.', {
    timeout: 20_000,
  });
  const mailFile = await waitUntil(
    () =>
      outbox().find(
        (name) =>
          !before.has(name) &&
          name.endsWith('.eml') &&
          readFileSync(join(OUTBOX, name), 'utf8').includes('scripts@school.org'),
      ),
    { what: 'the report e-mail' },
  );
  const raw = readFileSync(join(OUTBOX, mailFile), 'utf8');
  const mail = quotedPrintable(raw.slice(raw.indexOf('\r\n\r\n') + 4));
  writeFileSync(join(OUT, 'report.txt'), mail);
  // each question line of the e-mail ("n. text") is a line of the PDF, character for character
  const asked = [...mail.matchAll(/^\d+\. (.*)$/gm)].map((m) => m[1]);
  expect(asked).toHaveLength(SCRIPT_SAMPLES.length);
  for (const sample of SCRIPT_SAMPLES) {
    const line = asked.find((text) => text === sample.body);
    expect(line, sample.script).toBeDefined();
    if (!sample.mixed) expect(pdfLines, sample.script).toContain(line);
  }
});

// The teacher who presses "Start class" the moment the start screen appears, on
// a first run: the press lands before the anonymous sign-in has answered, and
// the class must start all the same, every time.
import { test, expect } from '@playwright/test';
import { launchHost, makeProfile, attachDiagnostics, type Host } from '../lib/host.mjs';
import { query } from '../lib/db.mjs';

test.setTimeout(240_000);

const RUNS = 10;

/**
 * Runs in the control page before its scripts: presses start as soon as the
 * start form exists. "submit" sends the form at once, as a queued Enter would,
 * even while the button still waits; "click" clicks the button the moment it
 * can be clicked.
 */
function pressAtOnce(mode: 'submit' | 'click') {
  const w = window as unknown as { __press?: { label: string; disabled: boolean; at: number } };
  const tryPress = () => {
    if (w.__press) return;
    const form = document.querySelector<HTMLFormElement>('form.aq-pstart');
    const button = form?.querySelector<HTMLButtonElement>('.aq-pstart-btn');
    if (!form || !button) return;
    if (mode === 'click' && button.disabled) return;
    w.__press = { label: (button.textContent ?? '').trim(), disabled: button.disabled, at: performance.now() };
    if (mode === 'submit') form.requestSubmit();
    else button.click();
  };
  new MutationObserver(tryPress).observe(document, { childList: true, subtree: true, attributes: true });
}

test(`"Start class" pressed as soon as it shows starts the class, ${RUNS} launches in a row`, async ({}, info) => {
  const outcomes: string[] = [];
  for (let run = 0; run < RUNS; run++) {
    const mode = run % 2 === 0 ? 'submit' : 'click';
    const profile = makeProfile();
    let host: Host | null = null;
    let control;
    try {
      host = await launchHost({ profile });
      control = await host.control();
      // A first run from here on: no saved sign-in, and the press armed before the page's own scripts.
      await control.evaluateOnNewDocument(pressAtOnce, mode);
      await control.evaluate(() => {
        localStorage.clear();
        location.reload();
      });
      const shown = await control.waitForFunction(
        () => {
          const alert = document.querySelector('[role="alert"]')?.textContent?.trim();
          if (alert) return `alert: ${alert}`;
          const heading = document.querySelector('h1')?.textContent?.trim();
          return heading === 'Class in progress.' ? heading : null;
        },
        { timeout: 30_000, polling: 50 },
      );
      const press = await control.evaluate(() => (window as unknown as { __press?: unknown }).__press);
      const outcome = (await shown.jsonValue()) as string;
      outcomes.push(`${mode}: ${outcome} (pressed on ${JSON.stringify(press)})`);
      expect(press, 'the press happened').toBeTruthy();
      expect(outcome).toBe('Class in progress.');
    } catch (error) {
      await attachDiagnostics(info, host, control);
      console.log(outcomes.join('\n'));
      throw error;
    } finally {
      await host?.kill();
      profile.remove();
    }
  }
  // every press was made while the screen still waited for sign-in or the restore, or just after
  console.log(outcomes.join('\n'));
  const codes = await query(
    "select count(*)::int as n from public.sessions where status = 'active' and created_at > now() - interval '4 minutes'",
  );
  expect(codes[0].n).toBeGreaterThanOrEqual(RUNS);
});

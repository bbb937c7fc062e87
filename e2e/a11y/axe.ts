// axe-core run inside a page, limited to the WCAG 2.1 A and AA rules. The engine
// goes in through the debugging protocol, so the pages' content policy does not
// stand in its way.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { expect } from '@playwright/test';

const require = createRequire(import.meta.url);
export const AXE_SOURCE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
export const WCAG_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

/** Anything that can evaluate a script text in a page: a Playwright page or a puppeteer one. */
export interface Evaluator {
  evaluate<T>(fn: string | ((...args: never[]) => T), ...args: unknown[]): Promise<unknown>;
}

interface Violation {
  id: string;
  help: string;
  nodes: Array<{ target: unknown[]; failureSummary?: string }>;
}

/** The violations on the page as short lines: rule, help, and where. */
export async function axeViolations(page: Evaluator): Promise<string[]> {
  const loaded = await page.evaluate('typeof window.axe === "object"');
  if (!loaded) await page.evaluate(AXE_SOURCE);
  // A menu still fading in reads as text on its own background: let finite animations and
  // transitions end first (never the endless ones, and never longer than two seconds).
  await page.evaluate(
    `Promise.race([
      Promise.all(document.getAnimations()
        .filter((a) => a.playState === 'running' && a.effect && a.effect.getComputedTiming().endTime !== Infinity)
        .map((a) => a.finished.catch(() => {}))),
      new Promise((r) => setTimeout(r, 2000)),
    ])`,
  );
  const violations = (await page.evaluate(
    `axe.run(document, { runOnly: { type: 'tag', values: ${JSON.stringify(WCAG_TAGS)} }, resultTypes: ['violations'] })
      .then((r) => r.violations.map((v) => ({ id: v.id, help: v.help, nodes: v.nodes.map((n) => ({ target: n.target, failureSummary: n.failureSummary })) })))`,
  )) as Violation[];
  return violations.flatMap((v) =>
    v.nodes.map(
      (n) =>
        `${v.id}: ${v.help} at ${n.target.join(' ')}${n.failureSummary ? ` (${n.failureSummary.replace(/\s+/g, ' ').trim()})` : ''}`,
    ),
  );
}

/**
 * Fails with every violation listed, named after the screen it was found on. A soft
 * check lets a walk go on, so that one run reports every screen's findings.
 */
export async function expectNoViolations(page: Evaluator, where: string, { soft = false } = {}): Promise<void> {
  const check = soft ? expect.soft : expect;
  check(await axeViolations(page), `axe violations on ${where}`).toEqual([]);
}

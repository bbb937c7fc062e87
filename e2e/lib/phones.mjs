// Students' phones in a browser: phone-sized contexts on the student app.
import { expect } from '@playwright/test';

export const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true };

/**
 * Opens `path` of the student app on a new phone.
 * @param {import('@playwright/test').Browser} browser
 * @param {string} path
 */
export async function openPhone(browser, path) {
  const page = await (await browser.newContext(PHONE)).newPage();
  await page.goto(path);
  return page;
}

/**
 * A student's phone in class `code` ("ABC-DEF" or "ABCDEF"), once its page says it is live.
 * @param {import('@playwright/test').Browser} browser
 * @param {string} code
 */
export async function joinOnPhone(browser, code) {
  const page = await openPhone(browser, `/s/${code.replace('-', '')}`);
  await expect(page.getByText('Live', { exact: true })).toBeVisible({ timeout: 20_000 });
  return page;
}

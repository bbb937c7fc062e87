// The presenter card inside a browser tab: the shell's page is the card's page,
// so plain page clicks reach it (no overlay window in between).
import type { Page } from '@playwright/test';

/** Opens the question panel by clicking the collapsed card, if it is collapsed. */
export async function openCardPanel(page: Page): Promise<void> {
  if ((await page.locator('.aq-panel:not(.is-closed)').count()) === 0) await page.locator('.aq-widget').click();
  await page.locator('.aq-panel:not(.is-closed)').waitFor({ timeout: 5000 });
}

/** Ends the class from the panel's foot, confirming in its dialog. */
export async function endFromPanel(page: Page): Promise<void> {
  await openCardPanel(page);
  await page.locator('.aq-foot .aq-end').click();
  await page.getByRole('alertdialog').getByRole('button', { name: 'End session' }).click();
}

// Where an element is on the page, for the layout checks.
import type { Page } from '@playwright/test';

export type Rect = { left: number; right: number; top: number; bottom: number };

/** The first element of `selector`, as its box on the page. */
export const rect = (page: Page, selector: string) =>
  page
    .locator(selector)
    .first()
    .evaluate((el): Rect => {
      const r = el.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    });

// A teacher whose system speaks Japanese, in the real host under the test display: the host
// passes the system's languages to its pages, and the control window and the overlay show
// Japanese from the first screen, with `lang` set on both, through a started class.
import { expect, test } from '@playwright/test';
import { attachDiagnostics, clickText, launchHost, makeProfile, waitForText, type Host } from '../lib/host.mjs';
import { cardState, openPanel, overlayCode } from '../lib/teacher.mjs';

test.setTimeout(120_000);

let profile: ReturnType<typeof makeProfile> | undefined;
let host: Host | undefined;

test.afterEach(async ({}, info) => {
  if (host && info.status !== info.expectedStatus) await attachDiagnostics(info, host, await host.control());
  await host?.kill();
  profile?.remove();
});

const pageLanguage = (page: { evaluate: (fn: () => unknown) => Promise<unknown> }) =>
  page.evaluate(() => ({ lang: document.documentElement.lang, dir: document.documentElement.dir }));

test('a teacher with a Japanese system starts a class: the control window and the overlay are in Japanese', async () => {
  profile = makeProfile();
  // Qt reads the system's languages from the environment, as on a Japanese desktop.
  host = await launchHost({ profile, env: { LANGUAGE: 'ja_JP:ja', LANG: 'ja_JP.UTF-8', LC_ALL: '', LC_MESSAGES: '' } });
  const control = await host.control();
  const overlay = await host.overlay();

  await waitForText(control, '準備ができたら始めましょう。', { timeout: 30_000 });
  expect(await pageLanguage(control)).toEqual({ lang: 'ja', dir: 'ltr' });
  await clickText(control, 'button.aq-pstart-btn', '授業を開始');
  const code = await overlayCode(overlay);
  expect(code).toMatch(/^[A-Z0-9]{3}-[A-Z0-9]{3}$/);
  await waitForText(control, '授業中です。');

  expect(await pageLanguage(overlay)).toEqual({ lang: 'ja', dir: 'ltr' });
  const card = await overlay.evaluate(() => ({
    title: document.querySelector('.aq-widget-title')?.textContent,
    status: document.querySelector('.aq-widget .aq-status')?.textContent?.trim(),
    label: document.querySelector('.aq-widget')?.getAttribute('aria-label'),
  }));
  expect(card).toEqual({
    title: 'ライブ Q&A',
    status: 'ライブ中',
    label: `ライブ Q&A、ライブ中、${code}: 未回答の質問 0 件。ライブの質問を開く`,
  });

  await openPanel(overlay);
  const panel = await overlay.evaluate(() => ({
    tabs: [...document.querySelectorAll('.aq-tabs [role="tab"]')].map((t) => t.firstChild?.textContent?.trim()),
    empty: document.querySelector('.aq-chat.is-live .aq-empty')?.textContent,
    end: document.querySelector('.aq-foot .aq-end')?.textContent?.trim(),
  }));
  expect(panel).toEqual({
    tabs: ['ライブ', '回答済み'],
    empty: '未回答の質問はありません。参加者からの新しい質問がここにライブで表示されます。',
    end: '授業を終了',
  });
  expect((await cardState(overlay)).expanded).toBe(true);
});

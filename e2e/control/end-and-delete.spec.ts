// "End and delete" in the real host under the test display: the control
// window's confirmation names the running class, the class ends on the
// student's phone, every row of it is gone from the database, and the control
// window goes back to the start screen with no report of a class that is gone.
import { expect, test } from '@playwright/test';
import { attachDiagnostics, clickText, launchHost, makeProfile, waitForText, type Host } from '../lib/host.mjs';
import { classId } from '../lib/backendControl.mjs';
import { query } from '../lib/db.mjs';
import { openPhone } from '../lib/phones.mjs';
import { showControl, startClass } from '../lib/teacher.mjs';

test.setTimeout(120_000);

let profile: ReturnType<typeof makeProfile> | undefined;
let host: Host | undefined;

test.afterAll(async () => {
  await host?.kill();
  profile?.remove();
});

/** Rows that still belong to the class, table by table; the closing broadcast stays for the phones. */
async function rowsOf(sessionId: string) {
  const [row] = await query(
    `select (select count(*) from public.sessions where id = :'sid') as sessions,
            (select count(*) from public.participants where session_id = :'sid') as participants,
            (select count(*) from public.questions where session_id = :'sid') as questions,
            (select count(*) from public.remote_tokens where session_id = :'sid') as remote_tokens,
            (select count(*) from realtime.messages
              where topic like '%:' || :'sid' and event is distinct from 'session_closed') as broadcasts`,
    { sid: sessionId },
  );
  return row;
}

test('ends and deletes the running class in one step after a confirmation that names it', async ({ browser }, info) => {
  profile = makeProfile();
  host = await launchHost({ profile });
  const control = await host.control();
  const overlay = await host.overlay();
  try {
    const code = await startClass(control, overlay);
    const sessionId = await classId(code);
    const phone = await openPhone(browser, `/s/${code.replace('-', '')}`);
    await phone.getByLabel('Ask a question').fill('Will this be deleted too?');
    await phone.getByRole('button', { name: 'Send' }).click();
    await expect(phone.getByRole('list', { name: 'Open questions, most voted first' })).toContainText(
      'Will this be deleted too?',
    );
    await waitForText(control, '1 open question.');
    expect(await rowsOf(sessionId)).toMatchObject({ sessions: 1, participants: 1, questions: 1 });

    await showControl(host);
    await clickText(control, 'button.aq-ip-end-delete', 'End and delete');
    const named = await control.$eval('[role="alertdialog"]', (el: Element) => ({
      title: el.querySelector('h2')?.textContent,
      name: el.querySelector('.aq-del-name')?.textContent,
    }));
    expect(named.title).toBe('End and delete this class?');
    expect(named.name).toContain(`code ${code}`);
    expect(named.name).toContain('1 question');
    await clickText(control, '[role="alertdialog"] button', 'End and delete', { exact: true });

    await expect(phone.getByText('This class has ended. Thanks for taking part!')).toBeVisible({ timeout: 15_000 });
    await waitForText(control, 'Ready when you are.', { timeout: 15_000 });
    expect(await control.evaluate(() => document.body.innerText)).not.toContain('saved.');
    expect(await rowsOf(sessionId)).toEqual({
      sessions: 0,
      participants: 0,
      questions: 0,
      remote_tokens: 0,
      broadcasts: 0,
    });
    await phone.context().close();
  } catch (error) {
    await attachDiagnostics(info, host, control);
    throw error;
  }
});

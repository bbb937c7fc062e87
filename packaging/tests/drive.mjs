// Drives the installed program as an ordinary user, from its desktop entry's
// Exec line, under a display of its own; run by scripts/test-package.sh inside
// a network namespace of its own, so its 127.0.0.1:54321 is the installed
// backend's alone. Phases:
//   first <user>        start, prepare the database, start a class, a phone asks,
//                       the backend dies and comes back, the class ends, quit
//   past <user> <code>  start again and find the class in past classes, quit
//   room <user>         "Let phones on this network join" opens the server to the
//                       room's address (10.77.0.1, made by the caller) and closes it again
//   start <user>        start and quit (the benchmark's cold start)
// Prints one JSON line with what it found.
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, statSync, existsSync, mkdirSync, chownSync } from 'node:fs';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { chromium } from 'playwright-core';
import { bridgeSource, freePort, sleep, waitFor } from '../../host/tests/helpers.mjs';

const [phase, user, code] = process.argv.slice(2);
const DISPLAY_NUMBER = process.env.QUILLORA_TEST_DISPLAY ?? '116';
const API = 'http://127.0.0.1:54321';
const home = execFileSync('getent', ['passwd', user], { encoding: 'utf8' }).split(':')[5];
const uid = Number(execFileSync('id', ['-u', user], { encoding: 'utf8' }));
const gid = Number(execFileSync('id', ['-g', user], { encoding: 'utf8' }));
const data = join(home, '.local/share/quillora');
const check = (ok, what) => {
  if (!ok) throw new Error(`package test: ${what}`);
};

/** The Exec line of the installed desktop entry, without field codes. */
function execLine() {
  const entry = readFileSync('/usr/share/applications/quillora.desktop', 'utf8');
  const line = /^Exec=(.+)$/m.exec(entry)?.[1];
  check(line, 'the desktop entry has no Exec line');
  return line.replace(/ ?%[fFuUik]/g, '');
}

function asUser(command, args, env = {}) {
  return spawn(
    'runuser',
    ['-u', user, '--', 'env', '-i', ...Object.entries(env).map(([k, v]) => `${k}=${v}`), command, ...args],
    {
      stdio: ['ignore', 'pipe', 'pipe'],
    },
  );
}

/** Processes of the user whose command line contains `text`. */
function userProcesses(text) {
  let out = '';
  try {
    out = execFileSync('pgrep', ['-u', user, '-a', '-f', text], { encoding: 'utf8' });
  } catch {
    return [];
  }
  return out
    .trim()
    .split('\n')
    .filter(Boolean)
    .map((l) => ({ pid: Number(l.split(' ')[0]), cmd: l }));
}

const runtime = `/tmp/quillora-pkg-runtime-${uid}`;
mkdirSync(runtime, { recursive: true, mode: 0o700 });
chownSync(runtime, uid, gid);
const display = `:${DISPLAY_NUMBER}`;
const xvfb = asUser('/usr/bin/Xvfb', [display, '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
  PATH: '/usr/bin:/bin',
});
await waitFor('the display', () => existsSync(`/tmp/.X11-unix/X${DISPLAY_NUMBER}`), { timeout: 20000 });

const port = await freePort();
const env = {
  HOME: home,
  USER: user,
  LOGNAME: user,
  PATH: '/usr/local/bin:/usr/bin:/bin',
  DISPLAY: display,
  XDG_RUNTIME_DIR: runtime,
  QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
};
const startedAt = Date.now();
const host = asUser('/bin/sh', ['-c', execLine()], env);
let hostLog = '';
host.stdout.on('data', (d) => (hostLog += d));
host.stderr.on('data', (d) => (hostLog += d));
const hostExit = new Promise((r) => host.on('exit', (c) => r(c)));

const result = { phase };
let phone;
try {
  await waitFor(
    "the host's pages",
    async () => (await (await fetch(`http://127.0.0.1:${port}/json/list`)).json()).length >= 2,
    {
      timeout: 60000,
    },
  );
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  const pages = {};
  await waitFor('labelled pages', async () => {
    for (const page of await browser.pages()) {
      const label = await page.evaluate(() => window.__QUILLORA_SHELL__?.label ?? null);
      if (label) pages[label] = page;
    }
    return pages.control && pages.overlay;
  });
  const control = pages.control;
  const text = () => control.evaluate(() => document.body.innerText);

  // Until "Start class" is enabled, note what the start screen said.
  let sawPreparing = false;
  await waitFor(
    '"Start class" enabled',
    async () => {
      const t = await text();
      if (t.includes('Preparing the class database…')) sawPreparing = true;
      check(!t.includes('could not prepare'), `the start screen reports a failure: ${t}`);
      return control.evaluate(() =>
        [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Start class' && !b.disabled),
      );
    },
    { timeout: 120000, interval: 50 },
  );
  result.startClassEnabledMs = Date.now() - startedAt;
  result.sawPreparing = sawPreparing;

  // Who runs what: the user, with the web engine's sandbox on.
  const engines = userProcesses('QtWebEngineProcess');
  check(engines.length > 0, 'no web engine process runs as the user');
  check(!engines.some((p) => p.cmd.includes('--no-sandbox')), 'the web engine runs without its sandbox');
  const backends = userProcesses('/usr/libexec/quillora/quillora-backend');
  check(backends.length === 1, `one backend of the user's should run: ${JSON.stringify(backends)}`);
  check(userProcesses('/usr/lib/postgresql/15/bin/postgres').length > 0, "the user's PostgreSQL is not running");
  for (const [path, mode] of [
    [data, 0o700],
    [join(data, 'pg/data'), 0o700],
    [join(data, 'pg/run'), 0o700],
    [join(data, 'backend/secrets.json'), 0o600],
  ]) {
    const st = statSync(path);
    check(
      st.uid === uid && (st.mode & 0o777) === mode,
      `${path} is not the user's alone (${(st.mode & 0o777).toString(8)})`,
    );
  }

  if (phase === 'first') {
    check(sawPreparing, 'the start screen never said "Preparing the class database…"');
    await control.evaluate(() =>
      [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Start class').click(),
    );
    const joined = await waitFor('the class code', async () => /with the code ([A-Z0-9-]+)\./.exec(await text())?.[1]);
    result.code = joined.replace(/-/g, '');

    // A phone joins through the installed backend and asks.
    phone = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
    const student = await phone.newPage();
    const ask = async (question) => {
      await student.getByLabel('Ask a question').fill(question);
      await student.getByRole('button', { name: 'Send' }).click();
      await waitFor(
        `"${question}" on the teacher's screens`,
        async () =>
          (await pages.overlay.evaluate(() => document.body.innerText)).includes(question) ||
          (await text()).includes('1 open question') ||
          false,
      );
    };
    await student.goto(`${API}/s/${result.code}`);
    await student.getByLabel('Ask a question').waitFor();
    await ask('Why is the sky blue?');

    // The backend dies mid-class: the host starts it again and the class goes on.
    const before = userProcesses('/usr/libexec/quillora/quillora-backend')[0].pid;
    process.kill(before, 'SIGKILL');
    const after = await waitFor(
      'a new backend',
      async () => {
        const next = userProcesses('/usr/libexec/quillora/quillora-backend')[0]?.pid;
        return next && next !== before && (await fetch(`${API}/auth/v1/health`)).ok ? next : null;
      },
      { timeout: 60000 },
    );
    result.restartedBackend = after !== before;
    await student.reload();
    await student.getByLabel('Ask a question').waitFor();
    await student.getByLabel('Ask a question').fill('And why are sunsets red?');
    await student.getByRole('button', { name: 'Send' }).click();
    await waitFor('both questions counted', async () => (await text()).includes('2 open questions'), {
      timeout: 60000,
    });

    // End the class (two clicks), then quit.
    for (let i = 0; i < 2; i++) {
      await control.evaluate(() => document.querySelector('button.aq-ip-end').click());
      await sleep(300);
    }
    await waitFor('"Class ended."', async () => (await text()).includes('Class ended.'), { timeout: 30000 });
  } else if (phase === 'room') {
    const ROOM = 'http://10.77.0.1:54321';
    const reachable = () =>
      fetch(`${ROOM}/join`, { signal: AbortSignal.timeout(2000) }).then(
        (r) => r.ok,
        () => false,
      );
    check(!(await reachable()), 'the server is open to the network before the setting is on');
    const setting = async () =>
      control.evaluate(() => {
        const box = [...document.querySelectorAll('label')]
          .find((l) => l.textContent.includes('Let phones on this network join'))
          ?.querySelector('input');
        if (!box || box.disabled) return null;
        return box.checked ? 'on' : 'off';
      });
    const flip = async (want) => {
      await waitFor('the room setting', async () => (await setting()) !== null, { timeout: 30000 });
      await control.evaluate(() =>
        [...document.querySelectorAll('label')]
          .find((l) => l.textContent.includes('Let phones on this network join'))
          .querySelector('input')
          .click(),
      );
      // The page loads again; a fresh one reads the setting from the host.
      await waitFor(`the setting ${want}`, async () => (await setting()) === want, { timeout: 60000 });
    };
    await flip('on');
    await waitFor('the room address shown', async () => (await text()).includes(`Phones join at ${ROOM}/join`), {
      timeout: 30000,
    });
    check(await reachable(), 'the room address does not answer with the setting on');
    result.roomAddressShown = true;
    await flip('off');
    await waitFor('the server back on loopback', async () => !(await reachable()), { timeout: 30000 });
    result.backOnLoopback = true;
  } else if (phase === 'past') {
    await control.evaluate(() =>
      [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Past classes').click(),
    );
    const formatted = `${code.slice(0, 3)}-${code.slice(3)}`;
    await waitFor(
      `class ${formatted} in past classes`,
      async () => {
        const t = await text();
        return t.includes('Past classes') && t.includes(formatted) && t.includes('2 questions');
      },
      { timeout: 30000 },
    );
    result.foundClass = code;
  }

  // Quit as the page does, then nothing of the user's may be left running.
  await control.evaluate(`${await bridgeSource()}; __bridge.invoke('quit_app')`).catch(() => {});
  await browser.disconnect().catch(() => {});
  const exitCode = await Promise.race([hostExit, sleep(30000).then(() => 'timeout')]);
  check(exitCode === 0, `the host did not quit cleanly (${exitCode})`);
  await waitFor(
    'the backend and PostgreSQL stopped',
    () =>
      userProcesses('/usr/libexec/quillora/quillora-backend').length === 0 &&
      userProcesses('/usr/lib/postgresql/15/bin/postgres').length === 0,
    { timeout: 30000 },
  );
  result.stoppedOnQuit = true;
  console.log(JSON.stringify(result));
} catch (error) {
  console.error(`host output:\n${hostLog}`);
  if (existsSync(join(data, 'quillora.log')))
    console.error(`quillora.log:\n${readFileSync(join(data, 'quillora.log'), 'utf8').slice(-4000)}`);
  throw error;
} finally {
  await phone?.close().catch(() => {});
  if (host.exitCode === null) host.kill('SIGKILL');
  // Whatever a failed run left: the user's processes in this test.
  for (const p of [...userProcesses('quillora'), ...userProcesses('postgres')]) process.kill(p.pid, 'SIGKILL');
  xvfb.kill();
}

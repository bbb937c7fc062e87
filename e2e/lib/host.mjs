// Launches the real desktop host under the current X display and drives its two
// pages over the DevTools protocol (puppeteer-core: this engine refuses
// Playwright's connectOverCDP).
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { HOST_BIN, sleep, waitUntil } from './env.mjs';

/**
 * A private user profile: its own HOME, XDG folders and temp folder, so that the
 * host's data folder (local storage), its Downloads folder and its single-instance
 * socket belong to this test only. Pass the same profile to two launches to keep
 * local storage across a restart.
 */
export function makeProfile(prefix = 'quillora-e2e-') {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  const home = join(dir, 'home');
  const downloads = join(home, 'Downloads');
  const config = join(home, '.config');
  const runtime = join(dir, 'runtime');
  const tmp = join(dir, 'tmp');
  for (const d of [downloads, config, join(home, '.local/share'), join(home, '.cache'), runtime, tmp]) {
    mkdirSync(d, { recursive: true, mode: 0o700 });
  }
  writeFileSync(
    join(config, 'user-dirs.dirs'),
    'XDG_DOWNLOAD_DIR="$HOME/Downloads"\nXDG_DESKTOP_DIR="$HOME/Desktop"\n',
  );
  mkdirSync(join(home, 'Desktop'), { recursive: true });
  return {
    dir,
    home,
    downloads,
    env: {
      HOME: home,
      XDG_CONFIG_HOME: config,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_RUNTIME_DIR: runtime,
      TMPDIR: tmp,
      XDG_DOWNLOAD_DIR: downloads,
      XDG_DESKTOP_DIR: join(home, 'Desktop'),
      // Revealing a saved report must not start a browser or file manager on the test display.
      BROWSER: 'true',
    },
    /** PDF files currently in Downloads. */
    reports() {
      return existsSync(downloads) ? readdirSync(downloads).filter((f) => f.endsWith('.pdf')) : [];
    },
    remove() {
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function devtoolsReady(port) {
  const res = await fetch(`http://127.0.0.1:${port}/json/version`);
  return res.ok;
}

/**
 * Starts the host with `profile` and connects to it.
 * Resolves once the DevTools endpoint answers; pages are looked up on demand.
 */
export async function launchHost({ profile, env = {}, bin = HOST_BIN, connect = true, startTimeout = 30_000 } = {}) {
  if (!process.env.DISPLAY) throw new Error('launchHost needs an X display (scripts/test.sh provides one)');
  if (!existsSync(bin)) throw new Error(`host executable not found: ${bin}`);
  const port = await freePort();
  const childEnv = {
    ...process.env,
    ...profile.env,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    ...env,
  };
  if (process.getuid?.() === 0) childEnv.QTWEBENGINE_DISABLE_SANDBOX = '1';
  const child = spawn(bin, [], { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  const host = new Host(child, port, profile);
  if (connect) {
    try {
      await waitUntil(() => host.exited === null && devtoolsReady(port), {
        timeout: startTimeout,
        what: 'the host DevTools endpoint',
      });
      if (host.exited) throw new Error(`host exited early (${JSON.stringify(host.exited)}): ${host.stderr}`);
      host.browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
    } catch (error) {
      await host.kill();
      throw error;
    }
  }
  return host;
}

export class Host {
  constructor(child, port, profile) {
    this.child = child;
    this.port = port;
    this.profile = profile;
    this.browser = null;
    this.stdout = '';
    this.stderr = '';
    /** null while running, then { code, signal }. */
    this.exited = null;
    child.stdout.on('data', (d) => (this.stdout += d));
    child.stderr.on('data', (d) => (this.stderr += d));
    this.exitPromise = new Promise((resolve) => {
      child.on('exit', (code, signal) => {
        this.exited = { code, signal };
        resolve(this.exited);
      });
    });
  }

  /** The page whose shell label is `label` ("control" or "overlay"), once its app has rendered. */
  async page(label, { timeout = 20_000 } = {}) {
    return waitUntil(
      async () => {
        for (const target of this.browser.targets()) {
          if (target.type() !== 'page') continue;
          const page = await target.page();
          if (!page) continue;
          const found = await page.evaluate(() => window.__QUILLORA_SHELL__?.label ?? null).catch(() => null);
          if (found === label) return page;
        }
        return null;
      },
      { timeout, what: `the ${label} page` },
    );
  }

  control(opts) {
    return this.page('control', opts);
  }

  overlay(opts) {
    return this.page('overlay', opts);
  }

  /** Resolves with { code, signal } when the process ends, or throws after `timeout`. */
  async waitForExit(timeout = 15_000) {
    let timer;
    const limit = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`host still running after ${timeout} ms`)), timeout);
    });
    try {
      return await Promise.race([this.exitPromise, limit]);
    } finally {
      clearTimeout(timer);
    }
  }

  /** Ends the process if it still runs: SIGTERM, then SIGKILL. */
  async kill() {
    try {
      this.browser?.disconnect();
    } catch {
      /* already gone */
    }
    if (this.exited) return this.exited;
    this.child.kill('SIGTERM');
    const done = await Promise.race([this.exitPromise, sleep(5000).then(() => null)]);
    if (done) return done;
    this.child.kill('SIGKILL');
    return this.exitPromise;
  }
}

/**
 * Waits until the text under `selector` contains `text` (a string or a RegExp).
 * Reads the document's text, not its rendering, so style-only changes such as
 * upper-case labels do not matter; runs of white space count as one space.
 */
export async function waitForText(page, text, { timeout = 15_000, selector = 'body' } = {}) {
  const isRegex = text instanceof RegExp;
  await page.waitForFunction(
    (sel, t, re) => {
      const el = document.querySelector(sel);
      if (!el) return false;
      const body = (el.textContent ?? '').replace(/\s+/g, ' ');
      return re ? new RegExp(t).test(body) : body.includes(t);
    },
    { timeout, polling: 100 },
    selector,
    isRegex ? text.source : text.replace(/\s+/g, ' '),
    isRegex,
  );
}

/** Waits until the page's text content (hidden parts included) under `selector` contains `text`. */
export async function waitForContent(page, text, { timeout = 15_000, selector = 'body' } = {}) {
  await page.waitForFunction(
    (sel, t) => [...document.querySelectorAll(sel)].some((el) => (el.textContent ?? '').includes(t)),
    { timeout, polling: 100 },
    selector,
    text,
  );
}

/** Clicks the first element matching `selector` whose text contains `text` (exact match when `exact`). */
export async function clickText(page, selector, text, { exact = false, timeout = 10_000 } = {}) {
  const handle = await page.waitForFunction(
    (sel, t, ex) =>
      [...document.querySelectorAll(sel)].find((el) => {
        const s = (el.textContent ?? '').trim();
        return (ex ? s === t : s.includes(t)) && !el.disabled;
      }) ?? null,
    { timeout, polling: 100 },
    selector,
    text,
    exact,
  );
  await handle.asElement().click();
}

/** Texts of every element matching `selector`. */
export function texts(page, selector) {
  return page.$$eval(selector, (els) => els.map((el) => (el.textContent ?? '').trim()));
}

/** After a failure: what the control page shows and what the pages logged, for the report. */
export async function attachDiagnostics(info, host, control) {
  if (!host) return;
  const shown = control ? await control.evaluate(() => document.body.innerText).catch((e) => `unreadable: ${e}`) : '';
  const logged = host.stderr
    .split('\n')
    .filter((l) => l.startsWith('js:'))
    .slice(-40)
    .join('\n');
  await info.attach('host', {
    body: `exited: ${JSON.stringify(host.exited)}\n--- control page ---\n${shown}\n--- page logs ---\n${logged}`,
    contentType: 'text/plain',
  });
  console.log(`--- control page ---\n${shown}\n--- page logs ---\n${logged}`);
}

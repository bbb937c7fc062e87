// Runs the real host under the test display and drives its pages over CDP.
/* global QWebChannel, qt -- page globals in code evaluated inside the host's pages */
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, chmodSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'node:net';
import puppeteer from 'puppeteer-core';
import { build } from 'rolldown';

const here = dirname(fileURLToPath(import.meta.url));
export const root = process.env.QUILLORA_ROOT ?? resolve(here, '../..');
export const hostBin = process.env.QUILLORA_HOST_BIN ?? join(root, 'build/host/quillora-sidebar-lab');
export const grabChordBin = process.env.QUILLORA_GRAB_CHORD_BIN ?? join(dirname(hostBin), 'grab-chord');
export const dragSourceBin = join(dirname(hostBin), 'drag-source');
export const hasDisplay = Boolean(process.env.DISPLAY);

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(what, check, { timeout = 15000, interval = 100 } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
}

export function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
    srv.on('error', rej);
  });
}

/** A private home: own Downloads, own web storage, own single-instance socket. */
export function makeHome() {
  const dir = mkdtempSync(join(tmpdir(), 'quillora-host-'));
  for (const sub of ['home', 'tmp', 'runtime', 'bin']) mkdirSync(join(dir, sub), { recursive: true, mode: 0o700 });
  // The file manager is replaced by a recorder, so saving never opens a real window.
  writeFileSync(join(dir, 'bin/dbus-send'), '#!/bin/sh\nexit 1\n');
  writeFileSync(join(dir, 'bin/xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> "${join(dir, 'xdg-open.log')}"\n`);
  chmodSync(join(dir, 'bin/dbus-send'), 0o755);
  chmodSync(join(dir, 'bin/xdg-open'), 0o755);
  return { dir, home: join(dir, 'home'), cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

export function hostEnv(box, port, extra = {}) {
  const env = { ...process.env };
  for (const k of Object.keys(env)) if (k.startsWith('XDG_') || k === 'QTWEBENGINE_CHROMIUM_FLAGS') delete env[k];
  Object.assign(env, {
    HOME: box.home,
    TMPDIR: join(box.dir, 'tmp'),
    XDG_RUNTIME_DIR: join(box.dir, 'runtime'),
    PATH: `${join(box.dir, 'bin')}:${process.env.PATH}`,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
  });
  if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  // An extra set to undefined removes the variable.
  for (const [key, value] of Object.entries(extra)) {
    if (value === undefined) delete env[key];
    else env[key] = value;
  }
  return env;
}

export class Host {
  constructor(box, port, child) {
    this.box = box;
    this.port = port;
    this.child = child;
    this.stderr = '';
    this.stdout = '';
    child.stderr.on('data', (d) => (this.stderr += d));
    child.stdout.on('data', (d) => (this.stdout += d));
    this.exited = new Promise((res) => child.on('exit', (code, signal) => res({ code, signal })));
  }

  static async start(box, { port, env = {}, bin = hostBin, args = [], detached = false } = {}) {
    port ??= await freePort();
    const child = spawn(bin, args, { env: hostEnv(box, port, env), stdio: ['ignore', 'pipe', 'pipe'], detached });
    const host = new Host(box, port, child);
    let gone = false;
    host.exited.then(() => (gone = true));
    await waitFor(
      'both pages',
      async () => {
        if (gone) throw new Error(`host exited early: ${host.stderr}`);
        const res = await fetch(`http://127.0.0.1:${port}/json/list`);
        const list = await res.json();
        return list.filter((t) => t.type === 'page').length >= 2;
      },
      { timeout: 30000 },
    );
    host.browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
    host.pages = {};
    await waitFor('labelled pages', async () => {
      for (const page of await host.browser.pages()) {
        const label = await page.evaluate(() =>
          document.readyState === 'complete' && typeof QWebChannel === 'function'
            ? window.__QUILLORA_SHELL__?.label
            : null,
        );
        if (label) host.pages[label] = page;
      }
      return host.pages.control && host.pages.overlay;
    });
    return host;
  }

  /** Loads the page bridge module into a page as window.__bridge. */
  async withBridge(label) {
    const page = this.pages[label];
    await page.evaluate(`${await bridgeSource()}; window.__bridge = __bridge; true`);
    return page;
  }

  async stop() {
    try {
      await this.browser?.disconnect();
    } catch {}
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGTERM');
    return this.exited;
  }
}

/**
 * A host in a private home with the page bridge in both windows, for a suite's
 * before(); the returned stop() ends the host and removes the home.
 */
export async function startBridgedHost() {
  const box = makeHome();
  let host;
  const stop = async () => {
    await host?.stop();
    box.cleanup();
  };
  try {
    host = await Host.start(box);
    return { host, control: await host.withBridge('control'), overlay: await host.withBridge('overlay'), stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

/**
 * Sends `calls` ([method, id, name, args] for the channel object's invoke or
 * windowOp) on a raw channel, past the page bridge module, for operations it
 * has no helper for; resolves to the replies by id, as {ok, value}. The raw
 * channel takes over the page's transport: withBridge gives it back.
 */
export function rawCalls(page, calls) {
  return page.evaluate(
    (calls) =>
      new Promise((resolve) => {
        new QWebChannel(qt.webChannelTransport, (ch) => {
          const o = ch.objects.quillora;
          const out = {};
          o.reply.connect((id, ok, json) => {
            out[id] = { ok, value: JSON.parse(json) };
            if (Object.keys(out).length === calls.length) resolve(out);
          });
          for (const [method, id, name, args] of calls) o[method](id, name, args);
        });
      }),
    calls,
  );
}

let bridgeCode;
export async function bridgeSource() {
  if (!bridgeCode) {
    const out = await build({
      input: join(root, 'ui/shell/bridge.ts'),
      output: { format: 'iife', name: '__bridge' },
      write: false,
    });
    bridgeCode = out.output[0].code;
  }
  return bridgeCode;
}

/** X11 facts about a top-level window of the host, by title. */
export function xWindow(title) {
  let found = '';
  try {
    found = execFileSync('xdotool', ['search', '--name', `^${title.replace(/\./g, '\\.')}$`], { encoding: 'utf8' });
  } catch {
    return null; // no such window (a widget never shown has no X window yet)
  }
  const ids = found.trim().split('\n').filter(Boolean);
  // The frame window of a top-level carries the title; prefer the one with WM_STATE.
  for (const id of ids) {
    const props = execFileSync('xprop', ['-id', id], { encoding: 'utf8' });
    if (props.includes('WM_STATE'))
      return { id, props, info: execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' }) };
  }
  const id = ids[0];
  if (!id) return null;
  return {
    id,
    props: execFileSync('xprop', ['-id', id], { encoding: 'utf8' }),
    info: execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' }),
  };
}

/** Every named window on screen with its rectangle, to say what covered a picture. */
export function visibleWindows() {
  let ids = [];
  try {
    ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '.'], { encoding: 'utf8' }).trim().split('\n');
  } catch {
    return [];
  }
  return ids.filter(Boolean).map((id) => {
    const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' });
    const field = (name) => info.match(new RegExp(`${name}:\\s+(-?\\d+)`))?.[1];
    const name = info.match(/"(.*)"/)?.[1] ?? '';
    return `${name} ${field('Width')}x${field('Height')}+${field('Absolute upper-left X')}+${field('Absolute upper-left Y')}`;
  });
}

export function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8' });
}

/** A display of its own (no window manager, no tray); stop() ends it. */
export async function privateDisplay(extraArgs = []) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', ...extraArgs], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let out = '';
    xvfb.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(`:${out.trim()}`);
    });
    xvfb.once('exit', (c) => reject(new Error(`Xvfb exited ${c}`)));
  });
  return { display, stop: () => xvfb.kill() };
}

/** Runs `expr` in a bridged page, where `b` is its bridge; a throw becomes { ok: false }. */
export const callBridge = (page, expr) =>
  page.evaluate(async (source) => {
    // eslint-disable-next-line @typescript-eslint/no-unused-vars -- the evaluated source calls it
    const b = window.__bridge;
    try {
      return { ok: true, value: (await eval(source)) ?? null };
    } catch (e) {
      return { ok: false, error: String(e?.message ?? e) };
    }
  }, expr);

/** Starts (or restarts) collecting a host event heard by the page through the bridge. */
export async function collect(page, event) {
  await page.evaluate(async (name) => {
    window.__heard ??= {};
    window.__heard[name] = [];
    window.__unlisten ??= {};
    window.__unlisten[name]?.();
    window.__unlisten[name] = await window.__bridge.listen(name, (p) => window.__heard[name].push(p));
  }, event);
}

/** What collect() has gathered for an event so far. */
export const heard = (page, event) => page.evaluate((name) => window.__heard?.[name] ?? [], event);

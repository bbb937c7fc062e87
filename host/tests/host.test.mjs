// The real host under the test display (Xvfb + openbox + trayer), driven over CDP.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import {
  root,
  Host,
  makeHome,
  startBridgedHost,
  hostBin,
  grabChordBin,
  hasDisplay,
  sleep,
  waitFor,
  xWindow,
  visibleWindows,
  xdotool,
  hostEnv,
  collect,
  heard,
  rawCalls,
} from './helpers.mjs';

const skip = !hasDisplay ? 'no X display' : !existsSync(hostBin) ? `${hostBin} is not built` : false;

/** Calls the bridge inside a page; resolves to {ok, value} or {ok:false, error}. */
async function call(page, expr) {
  return page.evaluate(async (source) => {
    // eslint-disable-next-line @typescript-eslint/no-unused-vars -- the evaluated source calls it
    const b = window.__bridge;
    try {
      const value = await eval(source);
      return {
        ok: true,
        value:
          value instanceof Uint8Array
            ? {
                bytes: value.length,
                sample: Array.from(value.slice(0, 8)),
                alphaAll255: value.every((v, i) => i % 4 !== 3 || v === 255),
              }
            : (value ?? null),
      };
    } catch (e) {
      return { ok: false, error: String(e?.message ?? e) };
    }
  }, expr);
}

/** Opens the tray menu with a right click and clicks its n-th item (three items of equal height). */
async function chooseFromTrayMenu(tray, n) {
  xdotool('mousemove', String(tray.x), String(tray.y), 'click', '3');
  const menu = await waitFor('tray menu', () => {
    let ids = '';
    try {
      ids = execFileSync('xdotool', ['search', '--onlyvisible', '--classname', 'quillora-sidebar-lab'], {
        encoding: 'utf8',
      });
    } catch {
      return null;
    }
    for (const id of ids.trim().split('\n')) {
      const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' });
      const w = Number(info.match(/Width: (\d+)/)[1]),
        h = Number(info.match(/Height: (\d+)/)[1]);
      const x = Number(info.match(/Absolute upper-left X:\s+(-?\d+)/)[1]),
        y = Number(info.match(/Absolute upper-left Y:\s+(-?\d+)/)[1]);
      if (w > 60 && h > 30 && h < 300) return { x, y, w, h };
    }
    return null;
  });
  await sleep(600);
  xdotool(
    'mousemove',
    String(menu.x + Math.floor(menu.w / 2)),
    String(menu.y + Math.floor(((2 * n + 1) * menu.h) / 6)),
    'click',
    '1',
  );
  return menu;
}

describe('the desktop host', { skip, concurrency: false }, () => {
  let host, control, overlay, stop;

  before(async () => {
    ({ host, control, overlay, stop } = await startBridgedHost());
  });
  after(() => stop?.());

  test('windows carry their titles; control is maximised, overlay hidden, frameless and kept out of the taskbar', async () => {
    const c = await waitFor('maximised control', () => {
      const w = xWindow('Quillora 1.6.4');
      return (
        w && w.props.includes('_NET_WM_STATE_MAXIMIZED_VERT') && w.props.includes('_NET_WM_STATE_MAXIMIZED_HORZ') && w
      );
    });
    assert.match(c.info, /Map State: IsViewable/);
    const o = xWindow('Quillora 1.6.4 Sidebar');
    if (o) assert.match(o.info, /Map State: IsUnMapped/);
    assert.equal(await overlay.evaluate(() => window.__QUILLORA_SHELL__.label), 'overlay', 'the overlay page exists');
    assert.deepEqual(await call(overlay, 'b.appWindow.isVisible()'), { ok: true, value: false });
    // The hidden window starts loading only once the visible one has loaded.
    const loadedAt = await control.evaluate(
      () => performance.timeOrigin + performance.getEntriesByType('navigation')[0].loadEventStart,
    );
    const overlayStartedAt = await overlay.evaluate(() => performance.timeOrigin);
    assert.ok(
      overlayStartedAt >= loadedAt,
      `overlay started ${overlayStartedAt - loadedAt} ms after the control page loaded`,
    );
    assert.deepEqual(await call(control, 'b.appWindow.isVisible()'), { ok: true, value: true });
    assert.equal(await control.evaluate(() => document.title), 'Quillora Prototypes');
    // This desktop has a tray: nothing is said about a missing one.
    assert.equal(await control.evaluate(() => window.__QUILLORA_SHELL__.tray), true);
    assert.doesNotMatch(host.stderr, /no system tray/);
  });

  test(
    'without a graphics device the host draws in software and loads no OpenGL emulation',
    { skip: existsSync('/dev/dri') || existsSync('/dev/nvidiactl') ? 'this machine has a graphics device' : false },
    async () => {
      const maps = readFileSync(`/proc/${host.child.pid}/maps`, 'utf8');
      assert.doesNotMatch(maps, /libLLVM|swrast_dri|libGLX_mesa/);
      // ...and the pages are still painted: a known colour shows up on the screen.
      await control.evaluate(() => {
        const cover = document.createElement('div');
        cover.id = 'paint-check';
        cover.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:rgb(200,30,140)';
        document.documentElement.appendChild(cover);
      });
      await waitFor(
        'painted in software',
        async () => {
          const px = await control.evaluate(async () =>
            Array.from((await window.__bridge.invoke('capture_backdrop', { width: 4, height: 4 })).slice(20, 24)),
          );
          return px[0] === 200 && px[1] === 30 && px[2] === 140;
        },
        { timeout: 8000 },
      );
      await control.evaluate(() => document.getElementById('paint-check').remove());
    },
  );

  test('the overlay page is marked as overlay by the bundled entry; the control page is not', async () => {
    assert.equal(await overlay.evaluate(() => document.documentElement.classList.contains('overlay')), true);
    assert.equal(await control.evaluate(() => document.documentElement.classList.contains('overlay')), false);
    assert.equal(await overlay.evaluate(() => window.__QUILLORA_SHELL__.label), 'overlay');
  });

  test('only the bundled scripts run: inline and foreign scripts are refused', async () => {
    const foreign = createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'text/javascript', 'access-control-allow-origin': '*' });
      res.end('window.__foreignRan = true;');
    });
    await new Promise((r) => foreign.listen(0, '127.0.0.1', r));
    const foreignUrl = `http://127.0.0.1:${foreign.address().port}/x.js`;
    try {
      const result = await control.evaluate(async (url) => {
        const load = (el) =>
          new Promise((res) => {
            el.onload = () => res('loaded');
            el.onerror = () => res('refused');
            document.head.appendChild(el);
          });
        const violations = [];
        document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
        const inline = document.createElement('script');
        inline.textContent = 'window.__inlineRan = true;';
        document.head.appendChild(inline);
        const ext = document.createElement('script');
        ext.src = url;
        const foreignResult = await load(ext);
        const own = [...document.querySelectorAll('script[src]')].map((s) => s.src).find((s) => s.includes('/assets/'));
        // The page's own module, already evaluated: importing it again is allowed and runs nothing twice.
        const ownResult = await import(own).then(
          () => 'loaded',
          () => 'refused',
        );
        await new Promise((r) => setTimeout(r, 200));
        return {
          inline: window.__inlineRan ?? false,
          foreign: window.__foreignRan ?? false,
          foreignResult,
          ownResult,
          violations,
        };
      }, foreignUrl);
      assert.equal(result.inline, false);
      assert.equal(result.foreign, false);
      assert.equal(result.foreignResult, 'refused');
      assert.equal(result.ownResult, 'loaded');
      assert.ok(
        result.violations.some((v) => v.startsWith('script-src')),
        JSON.stringify(result.violations),
      );
      const policy = await control.evaluate(
        () => document.querySelector('meta[http-equiv="Content-Security-Policy"]').content,
      );
      assert.match(policy, /^default-src 'self'; connect-src 'self' ipc: http:\/\/ipc\.localhost /);
      assert.match(policy, /script-src 'self'( 'sha256-[A-Za-z0-9+/]+=*')+$/);
    } finally {
      foreign.close();
    }
  });

  test('the overlay may show, move, size and hide itself; close, maximise and set title are refused', async () => {
    assert.deepEqual(await call(overlay, 'b.appWindow.show()'), { ok: true, value: null });
    await waitFor('overlay mapped', () => /IsViewable/.test(xWindow('Quillora 1.6.4 Sidebar').info));
    const props = xWindow('Quillora 1.6.4 Sidebar').props;
    assert.match(props, /_NET_WM_STATE_ABOVE/);
    assert.match(props, /_NET_WM_STATE_SKIP_TASKBAR/);
    assert.deepEqual(await call(overlay, 'b.appWindow.setPosition({ x: 130, y: 170 })'), { ok: true, value: null });
    assert.deepEqual(await call(overlay, 'b.appWindow.setSize({ width: 300, height: 200 })'), {
      ok: true,
      value: null,
    });
    await waitFor('overlay moved', async () => {
      const p = await call(overlay, 'b.appWindow.outerPosition()');
      return p.value?.x === 130 && p.value?.y === 170;
    });
    assert.deepEqual((await call(overlay, 'b.appWindow.outerSize()')).value, { width: 300, height: 200 });
    assert.deepEqual(await call(overlay, 'b.appWindow.setAlwaysOnTop(true)'), { ok: true, value: null });
    assert.deepEqual(await call(overlay, 'b.appWindow.setIgnoreCursorEvents(true)'), { ok: true, value: null });
    assert.deepEqual(await call(overlay, 'b.appWindow.setIgnoreCursorEvents(false)'), { ok: true, value: null });
    const scale = await call(overlay, 'b.appWindow.scaleFactor()');
    assert.equal(scale.value, 1);
    const monitor = await call(overlay, 'b.appWindow.currentMonitor()');
    assert.deepEqual(monitor.value.size, { width: 1920, height: 1080 });
    assert.equal(typeof (await call(overlay, 'b.cursorPosition()')).value.x, 'number');

    // The bridge module has no helpers for them; a page can still send them.
    const refused = await rawCalls(overlay, [
      ['windowOp', 9101, 'close', {}],
      ['windowOp', 9102, 'maximize', {}],
      ['windowOp', 9103, 'setTitle', { title: 'x' }],
    ]);
    await host.withBridge('overlay');
    for (const [id, word] of [
      [9101, 'close'],
      [9102, 'maximize'],
      [9103, 'setTitle'],
    ])
      assert.deepEqual(refused[id], { ok: false, value: `window operation \`${word}\` is not allowed` });
    assert.match(xWindow('Quillora 1.6.4 Sidebar').info, /IsViewable/, 'still open after refused close');
    assert.equal(xWindow('Quillora 1.6.4 Sidebar') !== null, true);

    assert.deepEqual(await call(overlay, 'b.appWindow.hide()'), { ok: true, value: null });
    await waitFor('overlay hidden', () => /IsUnMapped/.test(xWindow('Quillora 1.6.4 Sidebar').info));
  });

  test('malformed window operations are rejected with a message and nothing breaks', async () => {
    const cases = [
      ['b.appWindow.setPosition({ x: "1", y: 2 })', /`x`.*32-bit integer/],
      ['b.appWindow.setPosition({ x: 1.5, y: 2 })', /`x`.*32-bit integer/],
      ['b.appWindow.setPosition(null)', /missing the argument `x`/],
      ['b.appWindow.setSize({ width: 0, height: 10 })', /positive/],
      ['b.appWindow.setAlwaysOnTop("yes")', /true or false/],
      ['b.appWindow.setIgnoreCursorEvents(1)', /true or false/],
    ];
    for (const [expr, pattern] of cases) {
      const r = await call(overlay, expr);
      assert.equal(r.ok, false, expr);
      assert.match(r.error, pattern, expr);
    }
    // Operations the bridge module has no helper for, sent on the raw channel.
    const raw = await rawCalls(overlay, [
      ['windowOp', 9001, 'frobnicate', {}],
      ['windowOp', 9002, 'setDecorations', { decorations: true }],
      ['windowOp', 9003, 'registerShortcut', {}],
      ['invoke', 9004, 'open_calculator', {}],
    ]);
    assert.deepEqual(raw[9001], { ok: false, value: 'unknown window operation `frobnicate`' });
    assert.deepEqual(raw[9002], { ok: false, value: 'window operation `setDecorations` is not allowed' });
    assert.deepEqual(raw[9003], { ok: false, value: 'window operation `registerShortcut` is not allowed' });
    assert.deepEqual(raw[9004], { ok: false, value: 'unknown command `open_calculator`' });
    // The raw channel took over the page's transport; a fresh bridge takes it back.
    await host.withBridge('overlay');
    assert.deepEqual(await call(overlay, 'b.appWindow.isVisible()'), { ok: true, value: false });
  });

  test('pages reach each other: lab:state to the overlay, lab:command to the control window', async () => {
    await collect(overlay, 'lab:state');
    await collect(control, 'lab:command');
    const snapshot = { session: null, questions: [{ id: 'q1', body: 'Why?' }], overlayVisible: true };
    assert.deepEqual(await call(control, `b.emitTo('overlay', 'lab:state', ${JSON.stringify(snapshot)})`), {
      ok: true,
      value: null,
    });
    assert.deepEqual(await call(overlay, `b.emitTo('control', 'lab:command', { type: 'overlay-ready' })`), {
      ok: true,
      value: null,
    });
    await waitFor('lab:state', async () => (await heard(overlay, 'lab:state')).length === 1);
    assert.deepEqual(await heard(overlay, 'lab:state'), [snapshot]);
    await waitFor('lab:command', async () => (await heard(control, 'lab:command')).length === 1);
    assert.deepEqual(await heard(control, 'lab:command'), [{ type: 'overlay-ready' }]);
    assert.deepEqual(await heard(control, 'lab:state'), []);
  });

  test('Control+Alt+A sends toggle-chat and restores a minimised overlay; with Shift it does nothing', async () => {
    await collect(control, 'toggle-chat');
    await call(overlay, 'b.appWindow.show()');
    await waitFor('overlay mapped', () => /IsViewable/.test(xWindow('Quillora 1.6.4 Sidebar').info));
    assert.deepEqual(await call(overlay, 'b.appWindow.minimize()'), { ok: true, value: null });
    await waitFor('overlay minimised', async () => (await call(overlay, 'b.appWindow.isMinimized()')).value === true);

    xdotool('key', 'ctrl+alt+shift+a');
    await sleep(700);
    assert.deepEqual(await heard(control, 'toggle-chat'), []);
    assert.equal((await call(overlay, 'b.appWindow.isMinimized()')).value, true);

    xdotool('key', 'ctrl+alt+a');
    await waitFor('toggle-chat', async () => (await heard(control, 'toggle-chat')).length === 1).catch((e) => {
      throw new Error(`${e.message}\n${host.stderr.slice(-3000)}`);
    });
    await waitFor('overlay restored', async () => (await call(overlay, 'b.appWindow.isMinimized()')).value === false);
    await sleep(400);
    assert.deepEqual(await heard(control, 'toggle-chat'), [null], 'one event per press, none on release');
    await call(overlay, 'b.appWindow.hide()');
    // a restore the window manager handles late must not map it again over the next test's picture
    await sleep(300);
    await waitFor('overlay hidden', () => /IsUnMapped/.test(xWindow('Quillora 1.6.4 Sidebar').info));
  });

  test('capture_backdrop returns the colour under the window, alpha 255, 640,000 bytes at 400 x 400', async () => {
    // The control window is maximised below its title bar; its page is painted one known colour.
    await control.evaluate(() => {
      const cover = document.createElement('div');
      cover.id = 'capture-cover';
      cover.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:rgb(10,200,30)';
      document.documentElement.appendChild(cover);
    });
    const measure = () =>
      control.evaluate(async () => {
        const frame = await window.__bridge.appWindow.outerSize();
        const px = await window.__bridge.invoke('capture_backdrop', { width: 400, height: 400 });
        // Rows inside the frame: the window manager's title bar and bottom handle
        // are part of the window's rectangle, and so of the picture.
        const firstRow = Math.ceil((40 * 400) / frame.height);
        const lastRow = 400 - Math.ceil((16 * 400) / frame.height);
        let other = 0;
        const box = { left: 400, top: 400, right: -1, bottom: -1 };
        for (let y = firstRow; y < lastRow; y++)
          for (let x = 0; x < 400; x++) {
            const i = (y * 400 + x) * 4;
            if (px[i] === 10 && px[i + 1] === 200 && px[i + 2] === 30) continue;
            other++;
            Object.assign(box, {
              left: Math.min(box.left, x),
              top: Math.min(box.top, y),
              right: Math.max(box.right, x),
              bottom: Math.max(box.bottom, y),
            });
          }
        let alpha = true;
        for (let i = 3; i < px.length; i += 4) alpha = alpha && px[i] === 255;
        return { bytes: px.length, other, box: other ? box : null, alpha, firstRow, frame };
      });
    const result = await waitFor(
      'painted colour',
      async () => {
        const r = await measure();
        return r.other === 0 && r;
      },
      { timeout: 8000 },
    ).catch(async (e) => {
      const windows = visibleWindows().join('\n');
      throw new Error(`${e.message}: ${JSON.stringify(await measure())}\nwindows on screen:\n${windows}`);
    });
    assert.equal(result.bytes, 640000);
    assert.equal(result.alpha, true);
    assert.ok(result.firstRow < 40, `title bar rows ${result.firstRow}`);
    await control.evaluate(() => document.getElementById('capture-cover').remove());
    const small = await call(overlay, "b.invoke('capture_backdrop', { width: 1, height: 3 })");
    assert.equal(small.value.bytes, 12);

    for (const [args, message] of [
      ['{ width: 0, height: 10 }', 'invalid capture size'],
      ['{ width: 401, height: 10 }', 'invalid capture size'],
      ['{ width: 10, height: -1 }', 'invalid capture size'],
    ])
      assert.deepEqual(await call(overlay, `b.invoke('capture_backdrop', ${args})`), { ok: false, error: message });
    for (const args of ['{ width: 2.5, height: 10 }', '{ width: "10", height: 10 }', '{ height: 10 }']) {
      const r = await call(overlay, `b.invoke('capture_backdrop', ${args})`);
      assert.equal(r.ok, false);
      assert.match(r.error, /width/);
      assert.notEqual(r.error, 'invalid capture size');
    }
  });

  test('set_capture_excluded: this system cannot exclude a window, including it works', async () => {
    assert.deepEqual(await call(overlay, "b.invoke('set_capture_excluded', { excluded: true })"), {
      ok: false,
      error: 'could not change the capture setting',
    });
    assert.deepEqual(await call(overlay, "b.invoke('set_capture_excluded', { excluded: false })"), {
      ok: true,
      value: null,
    });
    const wrong = await call(overlay, "b.invoke('set_capture_excluded', { excluded: 'yes' })");
    assert.equal(wrong.ok, false);
    assert.match(wrong.error, /excluded/);
  });

  test('save_report writes into Downloads, numbers repeats, reveals the file and checks its arguments', async () => {
    const downloads = join(host.box.home, 'Downloads');
    const first = await call(
      control,
      "b.invoke('save_report', { fileName: 'Class 7B.pdf', bytes: [37, 80, 68, 70, 0, 255] })",
    );
    assert.deepEqual(first, { ok: true, value: join(downloads, 'Class 7B.pdf') });
    assert.deepEqual([...readFileSync(first.value)], [37, 80, 68, 70, 0, 255]);
    const second = await call(
      control,
      "b.invoke('save_report', { fileName: 'Class 7B', bytes: new Uint8Array([1, 2, 3]) })",
    );
    assert.equal(second.value, join(downloads, 'Class 7B (2).pdf'));
    const hostile = await call(control, "b.invoke('save_report', { fileName: '../../escape/..', bytes: [1] })");
    assert.equal(hostile.value, join(downloads, 'escape.pdf'));
    await waitFor(
      'file manager asked',
      () =>
        existsSync(join(host.box.dir, 'xdg-open.log')) &&
        readFileSync(join(host.box.dir, 'xdg-open.log'), 'utf8').split('\n').filter(Boolean).length >= 3,
    );
    assert.equal(readFileSync(join(host.box.dir, 'xdg-open.log'), 'utf8').split('\n')[0], downloads);

    assert.deepEqual(await call(control, "b.invoke('save_report', { fileName: 'x', bytes: [] })"), {
      ok: false,
      error: 'invalid report size',
    });
    for (const args of [
      "{ fileName: 'x', bytes: [1, 256] }",
      "{ fileName: 'x', bytes: [1.5] }",
      "{ fileName: 'x', bytes: 'AAA' }",
      '{ fileName: 3, bytes: [1] }',
      '{ bytes: [1] }',
    ]) {
      const r = await call(control, `b.invoke('save_report', ${args})`);
      assert.equal(r.ok, false, args);
      assert.notEqual(r.error, 'invalid report size', args);
    }
    assert.deepEqual(readdirSync(downloads).sort(), ['Class 7B (2).pdf', 'Class 7B.pdf', 'escape.pdf']);
  });

  test("set_language: the host's own failure texts follow the teacher's language, others pass as they are", async () => {
    const emptyReport = "b.invoke('save_report', { fileName: 'x', bytes: [] })";
    try {
      assert.equal((await call(control, "b.invoke('set_language', { language: 'de' })")).ok, true);
      assert.deepEqual(await call(control, emptyReport), { ok: false, error: 'ungültige Berichtsgröße' });
      assert.equal((await call(control, "b.invoke('set_language', { language: 'ja' })")).ok, true);
      assert.deepEqual(await call(control, emptyReport), { ok: false, error: 'レポートのサイズが無効です' });
      // the bridge's own argument check is not one of the host's catalogue texts
      const refused = await call(control, "b.invoke('set_language', { language: 3 })");
      assert.equal(refused.ok, false);
      assert.match(refused.error, /language/);
    } finally {
      await call(control, "b.invoke('set_language', { language: 'en' })");
    }
    assert.deepEqual(await call(control, emptyReport), { ok: false, error: 'invalid report size' });
  });

  test('save_spreadsheet writes a new .csv into Downloads by the same name rule, reveals it and refuses an empty one', async () => {
    const downloads = join(host.box.home, 'Downloads');
    const log = join(host.box.dir, 'xdg-open.log');
    const asked = () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean).length : 0);
    const before = asked();
    const csv = [0xef, 0xbb, 0xbf, 0x61, 0x2c, 0x62, 0x0d, 0x0a];
    const first = await call(
      control,
      `b.invoke('save_spreadsheet', { fileName: 'Quillora spreadsheet 7B.csv', bytes: ${JSON.stringify(csv)} })`,
    );
    assert.deepEqual(first, { ok: true, value: join(downloads, 'Quillora spreadsheet 7B.csv') });
    assert.deepEqual([...readFileSync(first.value)], csv);
    const second = await call(
      control,
      "b.invoke('save_spreadsheet', { fileName: 'Quillora spreadsheet 7B', bytes: [1] })",
    );
    assert.equal(second.value, join(downloads, 'Quillora spreadsheet 7B (2).csv'));
    assert.deepEqual([...readFileSync(first.value)], csv, 'the first file is never replaced');
    const hostile = await call(control, "b.invoke('save_spreadsheet', { fileName: '../../up.csv', bytes: [1] })");
    assert.equal(hostile.value, join(downloads, 'up.csv'));
    assert.deepEqual(await call(control, "b.invoke('save_spreadsheet', { fileName: 'x', bytes: [] })"), {
      ok: false,
      error: 'invalid spreadsheet size',
    });
    await waitFor('file manager asked for the spreadsheets', () => asked() >= before + 3);
  });

  test('save_report takes exactly 20 MiB as the report code sends it, byte for byte, and refuses one byte more', async () => {
    const saved = await control.evaluate(async () => {
      const bytes = new Uint8Array(20971520);
      for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 2654435761) >>> 24;
      return window.__bridge.invoke('save_report', { fileName: 'Largest', bytes: Array.from(bytes) });
    });
    assert.equal(saved, join(host.box.home, 'Downloads', 'Largest.pdf'));
    const written = readFileSync(saved);
    assert.equal(written.length, 20971520);
    for (const i of [0, 1, 2, 3, 12345, 20971517, 20971518, 20971519])
      assert.equal(written[i], (i * 2654435761) >>> 24, `byte ${i}`);
    const tooLarge = await call(
      control,
      "b.invoke('save_report', { fileName: 'Too large', bytes: new Uint8Array(20971521).fill(9) })",
    );
    assert.deepEqual(tooLarge, { ok: false, error: 'invalid report size' });
    // A bad value far into a long list, after parts of it have already gone to the host.
    const badInTheMiddle = await call(
      control,
      "b.invoke('save_report', { fileName: 'Bad', bytes: Object.assign(Array(3000000).fill(1), { 2000001: 256 }) })",
    );
    assert.equal(badInTheMiddle.ok, false);
    assert.match(badInTheMiddle.error, /bytes/);
    assert.notEqual(badInTheMiddle.error, 'invalid report size');
    assert.ok(
      !existsSync(join(host.box.home, 'Downloads', 'Too large.pdf')) &&
        !existsSync(join(host.box.home, 'Downloads', 'Bad.pdf')),
    );
    // Nothing of the refused calls lingers: the next long report arrives whole.
    const after = await control.evaluate(async () => {
      const bytes = new Uint8Array(3000001);
      for (let i = 0; i < bytes.length; i++) bytes[i] = i % 251;
      return window.__bridge.invoke('save_report', { fileName: 'After', bytes });
    });
    const again = readFileSync(after);
    assert.equal(again.length, 3000001);
    assert.ok(again.every((v, i) => v === i % 251));
  });

  test('closing the control window is held back and handed to its page', async () => {
    await collect(control, 'close-requested');
    const w = xWindow('Quillora 1.6.4');
    xdotool('windowactivate', '--sync', w.id);
    xdotool('key', '--clearmodifiers', 'alt+F4');
    await waitFor('close-requested', async () => (await heard(control, 'close-requested')).length === 1);
    await sleep(300);
    assert.match(xWindow('Quillora 1.6.4').info, /IsViewable/);
    assert.equal(host.child.exitCode, null, 'still running');
  });

  test('tray: left click brings the control window back; the menu toggles and quits', async () => {
    await collect(control, 'toggle-chat');
    await collect(control, 'close-requested');
    const tray = await waitFor('tray icon', () => {
      const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
      const line = tree
        .split('\n')
        .find(
          (l) =>
            /"app\.quillora\.prototypes14": \("quillora-sidebar-lab"/.test(l) &&
            /\b\d+x\d+\+\d+\+\d+\s+\+(\d+)\+(\d+)/.test(l) &&
            !/Quillora 1\.6\.4/.test(l),
        );
      if (!line) return null;
      const m = line.match(/(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/);
      return { x: Number(m[3]) + Math.floor(Number(m[1]) / 2), y: Number(m[4]) + Math.floor(Number(m[2]) / 2) };
    });
    await call(control, 'b.appWindow.minimize()');
    await waitFor('control minimised', async () => (await call(control, 'b.appWindow.isMinimized()')).value === true);
    xdotool('mousemove', String(tray.x), String(tray.y), 'click', '1');
    await waitFor('control restored', async () => (await call(control, 'b.appWindow.isMinimized()')).value === false);

    const menu = await chooseFromTrayMenu(tray, 1);
    await waitFor('toggle from menu', async () => (await heard(control, 'toggle-chat')).length === 1).catch((e) => {
      execFileSync('import', ['-window', 'root', join(root, 'screenshots/host-tray-menu-failure.png')]);
      throw new Error(`${e.message} ${JSON.stringify({ menu, tray })}`);
    });
    await chooseFromTrayMenu(tray, 2);
    await waitFor('quit from menu', async () => (await heard(control, 'close-requested')).length === 1);
    assert.equal(host.child.exitCode, null, 'the page decides; the host keeps running');
  });

  test('a second launch exits 0 and brings the control window forward', async () => {
    await call(control, 'b.appWindow.minimize()');
    await waitFor('control minimised', async () => (await call(control, 'b.appWindow.isMinimized()')).value === true);
    const second = spawn(hostBin, ['--ignored-argument'], { env: hostEnv(host.box, host.port + 1), stdio: 'ignore' });
    const code = await new Promise((r) => second.on('exit', (c) => r(c)));
    assert.equal(code, 0);
    await waitFor('control restored', async () => (await call(control, 'b.appWindow.isMinimized()')).value === false);
    const titles = execFileSync('xdotool', ['search', '--name', '^Quillora 1\\.6\\.4$'], { encoding: 'utf8' })
      .trim()
      .split('\n');
    assert.equal(titles.length, 1, 'still one control window');
  });

  test('a close that no page can hear ends the program with exit code 0', async () => {
    // A crashed page hears nothing.
    const cdp = await control.createCDPSession();
    cdp.send('Page.crash').catch(() => {});
    await sleep(1500);
    const w = xWindow('Quillora 1.6.4');
    xdotool('windowactivate', '--sync', w.id);
    xdotool('key', '--clearmodifiers', 'alt+F4');
    const { code } = await host.exited;
    assert.equal(code, 0);
  });
});

describe('the host across runs', { skip, concurrency: false }, () => {
  test('with the chord held by another client the host starts and says so; storage survives a restart; quit_app exits 0', async () => {
    const box = makeHome();
    const grabber = spawn(grabChordBin, [], { stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      await new Promise((resolve, reject) => {
        grabber.stdout.once('data', resolve);
        grabber.once('exit', (c) => reject(new Error(`grab-chord exited ${c}`)));
      });
      const first = await Host.start(box);
      try {
        await waitFor('shortcut message', () =>
          first.stderr.includes('Quillora: could not register the global shortcut: '),
        );
        assert.match(
          first.stderr,
          /Quillora: could not register the global shortcut: Control\+Alt\+A is already grabbed by another X11 client\n/,
        );
        const page = await first.withBridge('control');
        await page.evaluate(() => localStorage.setItem('quillora-prototypes.theme', 'light-from-run-1'));
        // The program ends right away; the page need not wait for the answer.
        await page.evaluate(() => {
          window.__bridge.invoke('quit_app');
        });
        assert.equal((await first.exited).code, 0);
      } finally {
        await first.stop();
      }
      grabber.kill();
      const second = await Host.start(box);
      try {
        assert.equal(
          await second.pages.control.evaluate(() => localStorage.getItem('quillora-prototypes.theme')),
          'light-from-run-1',
        );
        assert.equal(
          await second.pages.overlay.evaluate(() => localStorage.getItem('quillora-prototypes.theme')),
          'light-from-run-1',
        );
        assert.doesNotMatch(second.stderr, /could not register/);
      } finally {
        await second.stop();
      }
    } finally {
      grabber.kill();
      box.cleanup();
    }
  });
});

describe('capture on a display that offers no shared memory', { skip, concurrency: false }, () => {
  test('the picture comes over the X connection instead, with the same colour, size and alpha', async () => {
    // A display of its own, without the MIT-SHM extension (as over a forwarded connection).
    const xvfb = spawn(
      'Xvfb',
      ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-extension', 'MIT-SHM'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] },
    );
    const display = await new Promise((resolve, reject) => {
      let out = '';
      xvfb.stdio[3].on('data', (d) => {
        out += d;
        if (out.includes('\n')) resolve(`:${out.trim()}`);
      });
      xvfb.once('exit', (c) => reject(new Error(`Xvfb exited ${c}`)));
    });
    const box = makeHome();
    let host;
    try {
      const extensions = execFileSync('xdpyinfo', ['-display', display], { encoding: 'utf8' });
      assert.doesNotMatch(extensions, /MIT-SHM/);
      host = await Host.start(box, { env: { DISPLAY: display } });
      const control = await host.withBridge('control');
      await control.evaluate(() => {
        const cover = document.createElement('div');
        cover.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:rgb(40,90,220)';
        document.documentElement.appendChild(cover);
      });
      // No window manager here: the window's rectangle is its page, all of it painted.
      const measure = () =>
        control.evaluate(async () => {
          const px = await window.__bridge.invoke('capture_backdrop', { width: 400, height: 300 });
          let other = 0,
            alpha = true;
          for (let i = 0; i < px.length; i += 4) {
            if (px[i] !== 40 || px[i + 1] !== 90 || px[i + 2] !== 220) other++;
            alpha = alpha && px[i + 3] === 255;
          }
          return { bytes: px.length, other, alpha, first: Array.from(px.slice(0, 4)) };
        });
      const picture = await waitFor(
        'painted colour',
        async () => {
          const r = await measure();
          return r.other === 0 && r;
        },
        { timeout: 10000 },
      ).catch(async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify(await measure())}`);
      });
      assert.deepEqual(picture, { bytes: 480000, other: 0, alpha: true, first: [40, 90, 220, 255] });
    } finally {
      await host?.stop();
      box.cleanup();
      xvfb.kill();
    }
  });
});

// What a teacher's hands can do to the real host: hold the chord down, close
// the overlay with Alt+F4, drop files and links on a window, or have a page
// try to leave the app.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import {
  startBridgedHost,
  hostBin,
  dragSourceBin,
  hasDisplay,
  sleep,
  waitFor,
  xWindow,
  xdotool,
  callBridge,
  collect,
  heard,
} from './helpers.mjs';

const skip = !hasDisplay ? 'no X display' : !existsSync(hostBin) ? `${hostBin} is not built` : false;

const call = callBridge;

/** Holds keys down for `ms` the way a hand does, with the keyboard repeating. */
async function hold(keys, ms) {
  xdotool('keydown', keys);
  try {
    await sleep(ms);
  } finally {
    xdotool('keyup', keys);
  }
}

/** A loopback server that records every request, standing in for a foreign site. */
async function foreignSite() {
  const hits = [];
  const server = createServer((req, res) => {
    hits.push(req.url);
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<title>foreign</title>');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${server.address().port}`, hits, close: () => server.close() };
}

describe("the host under a teacher's hands", { skip, concurrency: false }, () => {
  let host, control, overlay, stop;

  before(async () => {
    ({ host, control, overlay, stop } = await startBridgedHost());
  });
  after(async () => {
    execFileSync('xset', ['r', 'rate', '660', '25']);
    await stop?.();
  });

  test('a held Control+Alt+A toggles exactly once, whatever the repeat rate', async () => {
    execFileSync('xset', ['r', 'on']);
    for (const [delay, rate] of [
      ['660', '25'],
      ['150', '40'],
    ]) {
      execFileSync('xset', ['r', 'rate', delay, rate]);
      // The keyboard really repeats: a held key reaches a focused page many times.
      xdotool('windowactivate', '--sync', xWindow('Quillora 1.6.4').id);
      await control.evaluate(() => {
        window.__keys = 0;
        window.__countKeys ??= (addEventListener('keydown', (e) => e.key === 'x' && window.__keys++), true);
      });
      await hold('x', 1200);
      const keydowns = await control.evaluate(() => window.__keys);
      assert.ok(keydowns > 5, `the key repeated only ${keydowns} times at ${delay} ms / ${rate} Hz`);

      await collect(control, 'toggle-chat');
      await hold('ctrl+alt+a', 1500);
      await sleep(700);
      assert.deepEqual(
        await heard(control, 'toggle-chat'),
        [null],
        `one toggle for one hold at ${delay} ms / ${rate} Hz`,
      );
      await hold('ctrl+alt+a', 900);
      await sleep(500);
      assert.deepEqual(await heard(control, 'toggle-chat'), [null, null], 'a second hold is a second toggle');
    }
  });

  test('Alt+F4 on the overlay hides it; the shortcut and the page bring it back', async () => {
    await collect(control, 'toggle-chat');
    await collect(overlay, 'lab:state');
    for (const op of [
      'b.appWindow.setPosition({ x: 200, y: 200 })',
      'b.appWindow.setSize({ width: 420, height: 400 })',
      'b.appWindow.show()',
    ])
      assert.equal((await call(overlay, op)).ok, true, op);
    await waitFor('overlay mapped', () => /IsViewable/.test(xWindow('Quillora 1.6.4 Sidebar')?.info ?? ''));
    xdotool('windowactivate', '--sync', xWindow('Quillora 1.6.4 Sidebar').id);
    xdotool('key', '--clearmodifiers', 'alt+F4');
    await waitFor('overlay hidden', async () => (await call(overlay, 'b.appWindow.isVisible()')).value === false);
    await waitFor('control told', async () => (await heard(control, 'toggle-chat')).length === 1);

    // The window and its page are still there: events reach it, and it shows again.
    assert.deepEqual(await call(control, "b.emitTo('overlay', 'lab:state', { after: 'close' })"), {
      ok: true,
      value: null,
    });
    await waitFor('event delivered', async () => (await heard(overlay, 'lab:state')).length === 1);
    assert.deepEqual(await heard(overlay, 'lab:state'), [{ after: 'close' }]);
    xdotool('key', 'ctrl+alt+a');
    await waitFor('shortcut still heard', async () => (await heard(control, 'toggle-chat')).length === 2);
    assert.deepEqual(await call(overlay, 'b.appWindow.show()'), { ok: true, value: null });
    await waitFor('overlay shown again', () => /IsViewable/.test(xWindow('Quillora 1.6.4 Sidebar')?.info ?? ''));
    assert.equal(host.child.exitCode, null);
    await call(overlay, 'b.appWindow.hide()');
  });

  // Both windows share the page settings and the navigation guard; the drag is
  // made onto the control window, where Xvfb and openbox deliver it reliably.
  test('a file or a link dropped on a window never takes it away from the app', async () => {
    const site = await foreignSite();
    const file = join(host.box.dir, 'dropped.html');
    writeFileSync(file, '<title>dropped</title><p>not the app</p>');
    const drags = [
      ['a file', 'control', control, 1400, 800, file],
      ['a link', 'control', control, 1400, 800, `${site.url}/dropped-link`],
    ];
    try {
      for (const [what, label, page, x, y, payload] of drags) {
        const source = spawn(dragSourceBin, [payload], { stdio: ['ignore', 'pipe', 'inherit'] });
        let out = '';
        source.stdout.on('data', (d) => (out += d));
        try {
          await waitFor('drag source', () => out.includes('ready'));
          await sleep(300);
          const before = await page.evaluate(() => {
            window.__dragged = 0;
            window.__watchDrag ??= (addEventListener('dragenter', () => window.__dragged++), true);
            return { href: location.href, title: document.title };
          });
          // The window manager may still be settling a window just shown: a
          // drag that never reached the page proves nothing, so it is made again.
          for (let attempt = 0; attempt < 3 && !(await page.evaluate(() => window.__dragged)); attempt++) {
            out = out.replace(/dropped \d+\n/g, '');
            xdotool('mousemove', '60', '60');
            await sleep(300);
            xdotool('mousedown', '1');
            for (let i = 1; i <= 10; i++) {
              xdotool(
                'mousemove',
                String(60 + Math.round(((x - 60) * i) / 10)),
                String(60 + Math.round(((y - 60) * i) / 10)),
              );
              await sleep(60);
            }
            // A few moves over the target, as a hand makes them, before letting go.
            for (const [dx, dy] of [
              [8, 6],
              [-6, 4],
              [0, 0],
            ]) {
              xdotool('mousemove', String(x + dx), String(y + dy));
              await sleep(150);
            }
            xdotool('mouseup', '1');
            await waitFor(`the drag of ${what} over ${label} ends`, () => /dropped \d+/.test(out));
            await sleep(1500);
          }
          assert.ok((await page.evaluate(() => window.__dragged)) > 0, `the drag of ${what} reached the ${label} page`);
          const afterDrop = await page.evaluate(() => ({ href: location.href, title: document.title }));
          assert.deepEqual(afterDrop, before, `the ${label} window stays on the app after ${what} is dropped`);
          assert.equal(await page.evaluate(() => window.__QUILLORA_SHELL__.label), label);
        } finally {
          source.kill();
        }
      }
      assert.deepEqual(site.hits, [], 'the dropped link was never opened');
    } finally {
      site.close();
    }
  });

  test('a page cannot navigate either window away from the app', async () => {
    const site = await foreignSite();
    try {
      for (const page of [control, overlay]) {
        const before = await page.evaluate(() => location.href);
        for (const target of [`${site.url}/away`, 'file:///etc/hostname', 'data:text/html,<title>away</title>']) {
          await page.evaluate((url) => {
            window.__stillHere = true;
            location.href = url;
          }, target);
          await sleep(800);
          assert.equal(await page.evaluate(() => location.href), before, target);
          assert.equal(await page.evaluate(() => window.__stillHere), true, `the page was not replaced by ${target}`);
        }
      }
      assert.deepEqual(site.hits, []);
      assert.match(host.stderr, /Quillora: refused to leave the app for http:\/\/127\.0\.0\.1:\d+\/away/);
    } finally {
      site.close();
    }
  });

  test('a window sent to a blank page comes back to the app', async () => {
    const before = await control.evaluate(() => location.href);
    await control.evaluate(() => {
      location.href = 'about:blank';
    });
    await waitFor('back on the app', async () => {
      const state = await control.evaluate(() => ({
        href: location.href,
        root: Boolean(document.getElementById('root')?.childElementCount),
      }));
      return state.href === before && state.root;
    });
    assert.equal(await control.evaluate(() => window.__QUILLORA_SHELL__.label), 'control');
  });
});

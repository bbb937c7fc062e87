// Window states that must survive the round trips a teacher makes in class:
// minimise and restore, hide and show.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import {
  startBridgedHost,
  hostBin,
  hasDisplay,
  waitFor,
  xWindow,
  xdotool,
  hostEnv,
  sleep,
  callBridge,
} from './helpers.mjs';

const skip = !hasDisplay ? 'no X display' : !existsSync(hostBin) ? `${hostBin} is not built` : false;

const call = callBridge;

const maximised = (props) =>
  props.includes('_NET_WM_STATE_MAXIMIZED_VERT') && props.includes('_NET_WM_STATE_MAXIMIZED_HORZ');

describe('window states across minimise and hide', { skip, concurrency: false }, () => {
  let host, control, overlay, stop;

  before(async () => {
    ({ host, control, overlay, stop } = await startBridgedHost());
    await waitFor('maximised control', () => maximised(xWindow('Quillora 1.6.4')?.props ?? ''));
  });
  after(() => stop?.());

  const restoreRoutes = [
    ['the page un-minimises it', async () => assert.equal((await call(control, 'b.appWindow.unminimize()')).ok, true)],
    [
      'a second launch brings it forward',
      async () => {
        const second = spawn(hostBin, [], { env: hostEnv(host.box, host.port + 1), stdio: 'ignore' });
        assert.equal(await new Promise((r) => second.on('exit', r)), 0);
      },
    ],
  ];
  for (const [route, restore] of restoreRoutes) {
    test(`the control window comes back maximised when ${route}`, async () => {
      assert.equal((await call(control, 'b.appWindow.minimize()')).ok, true);
      await waitFor('control minimised', async () => (await call(control, 'b.appWindow.isMinimized()')).value === true);
      await restore();
      await waitFor('control restored', async () => (await call(control, 'b.appWindow.isMinimized()')).value === false);
      // Give the window manager time to settle on the final geometry.
      await sleep(500);
      const w = xWindow('Quillora 1.6.4');
      assert.ok(maximised(w.props), `not maximised after restore: ${w.props.match(/_NET_WM_STATE\(ATOM\).*/)?.[0]}`);
      const [width, height] = [Number(w.info.match(/Width: (\d+)/)[1]), Number(w.info.match(/Height: (\d+)/)[1])];
      assert.ok(width > 1180 && height > 760, `restored at ${width}x${height}, the defined size`);
    });
  }

  test('the overlay keeps click-through and always-on-top when it is hidden and shown again', async () => {
    // The control page records clicks that reach it.
    await control.evaluate(() => {
      window.__clicks = [];
      addEventListener('mousedown', (e) => window.__clicks.push([e.screenX, e.screenY]), true);
    });
    for (const op of [
      'b.appWindow.setPosition({ x: 300, y: 300 })',
      'b.appWindow.setSize({ width: 420, height: 400 })',
      'b.appWindow.show()',
      'b.appWindow.setIgnoreCursorEvents(true)',
      'b.appWindow.hide()',
      'b.appWindow.show()',
    ]) {
      const result = await call(overlay, op);
      assert.equal(result.ok, true, `${op}: ${result.error}`);
    }
    await waitFor('overlay visible', async () => (await call(overlay, 'b.appWindow.isVisible()')).value === true);
    await sleep(300);
    assert.match(xWindow('Quillora 1.6.4 Sidebar').props, /_NET_WM_STATE_ABOVE/);
    xdotool('mousemove', '500', '500', 'click', '1');
    await waitFor('click passed through to the control window', () =>
      control.evaluate(() => window.__clicks.length > 0),
    );

    // Taking clicks again also survives a hide and show.
    for (const op of ['b.appWindow.setIgnoreCursorEvents(false)', 'b.appWindow.hide()', 'b.appWindow.show()']) {
      assert.equal((await call(overlay, op)).ok, true);
    }
    await sleep(300);
    await overlay.evaluate(() => {
      window.__clicks = [];
      addEventListener('mousedown', () => window.__clicks.push(1), true);
    });
    await control.evaluate(() => (window.__clicks = []));
    xdotool('mousemove', '500', '500', 'click', '1');
    await waitFor('click taken by the overlay', () => overlay.evaluate(() => window.__clicks.length > 0));
    assert.equal(await control.evaluate(() => window.__clicks.length), 0);
    await call(overlay, 'b.appWindow.hide()');
  });
});

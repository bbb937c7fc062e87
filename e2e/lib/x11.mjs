// The X side of the desktop: windows as the window manager sees them, key chords
// and clicks through XTEST, and screenshots of the whole screen.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

async function tool(cmd, args) {
  const { stdout } = await run(cmd, args, { env: process.env, timeout: 15_000 });
  return stdout;
}

/** X window ids whose name is exactly `name` (top-level client windows). */
export async function windowsByName(name, { pid } = {}) {
  const args = ['search', '--all'];
  if (pid) args.push('--pid', String(pid));
  args.push('--name', `^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);
  try {
    const out = await tool('xdotool', args);
    return out.split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

/** Geometry and map state of one window, from xwininfo. */
export async function windowInfo(id) {
  const out = await tool('xwininfo', ['-id', id, '-stats']);
  const num = (label) => Number(out.match(new RegExp(`${label}:\\s+(-?\\d+)`))?.[1]);
  return {
    id,
    x: num('Absolute upper-left X'),
    y: num('Absolute upper-left Y'),
    width: num('Width'),
    height: num('Height'),
    mapState: out.match(/Map State:\s+(\w+)/)?.[1] ?? 'unknown',
    viewable: /Map State:\s+IsViewable/.test(out),
  };
}

/** The one window called `name` whose state matches `viewable` (any when undefined). */
export async function findWindow(name, { pid, viewable } = {}) {
  const infos = [];
  for (const id of await windowsByName(name, { pid })) {
    try {
      infos.push(await windowInfo(id));
    } catch {
      /* gone meanwhile */
    }
  }
  const wanted = viewable === undefined ? infos : infos.filter((i) => i.viewable === viewable);
  // Toolkits may create helper windows with the same name; the largest is the client window.
  wanted.sort((a, b) => b.width * b.height - a.width * a.height);
  return wanted[0] ?? null;
}

/** Sends a key chord such as "ctrl+alt+a" to whatever holds the keyboard grab or focus. */
export async function keyChord(chord) {
  await tool('xdotool', ['key', '--clearmodifiers', chord]);
}

export async function clickAt(x, y, button = 1) {
  await tool('xdotool', ['mousemove', String(x), String(y), 'click', String(button)]);
}

export async function mouseMove(x, y) {
  await tool('xdotool', ['mousemove', String(x), String(y)]);
}

/** Asks the window manager to restore, raise and focus a window. */
export async function activateWindow(id) {
  await tool('xdotool', ['windowactivate', id]).catch(() => {});
}

/** The whole screen as a PNG file (ImageMagick's import). */
export async function screenshotRoot(file) {
  await tool('import', ['-window', 'root', file]);
  return file;
}

/** Name of the window that has the input focus. */
export async function activeWindowName() {
  try {
    return (await tool('xdotool', ['getactivewindow', 'getwindowname'])).trim();
  } catch {
    return null;
  }
}

// A small network made for one test and removed after it: two network
// namespaces joined by a veth pair, with private addresses that exist only
// there. The "teacher" namespace has its own loopback (so a backend may take
// port 54321 there) and a default route over the pair; the "phone" namespace
// reaches the teacher only by the pair's address.
import { execFile, spawn } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));

export const TEACHER_ADDRESS = '10.213.0.1';
export const PHONE_ADDRESS = '10.213.0.2';

/** Why this machine cannot make namespaces, or null when it can. */
export async function namespaceProblem() {
  if (process.getuid?.() !== 0) return 'making network namespaces needs root';
  const probe = `qprobe${process.pid}`;
  try {
    await run('ip', ['netns', 'add', probe]);
  } catch (error) {
    return `this machine cannot make network namespaces: ${String(error.stderr || error.message).trim()}`;
  }
  await run('ip', ['netns', 'del', probe]).catch(() => {});
  return null;
}

export class RoomNetwork {
  static async create() {
    const id = `${process.pid % 100000}`;
    const net = new RoomNetwork(`qt${id}`, `qp${id}`, `vt${id}`, `vp${id}`);
    try {
      await net.#ip('netns', 'add', net.teacher);
      await net.#ip('netns', 'add', net.phone);
      await net.#ip(
        'link',
        'add',
        net.teacherLink,
        'netns',
        net.teacher,
        'type',
        'veth',
        'peer',
        'name',
        net.phoneLink,
        'netns',
        net.phone,
      );
      for (const [ns, link, address] of [
        [net.teacher, net.teacherLink, TEACHER_ADDRESS],
        [net.phone, net.phoneLink, PHONE_ADDRESS],
      ]) {
        await net.#ip('-n', ns, 'addr', 'add', `${address}/24`, 'dev', link);
        await net.#ip('-n', ns, 'link', 'set', link, 'up');
        await net.#ip('-n', ns, 'link', 'set', 'lo', 'up');
      }
      // The interface that holds the default route is the one a school's Wi-Fi would be.
      await net.#ip('-n', net.teacher, 'route', 'add', 'default', 'via', PHONE_ADDRESS, 'dev', net.teacherLink);
    } catch (error) {
      await net.remove();
      throw error;
    }
    return net;
  }

  constructor(teacher, phone, teacherLink, phoneLink) {
    this.teacher = teacher;
    this.phone = phone;
    this.teacherLink = teacherLink;
    this.phoneLink = phoneLink;
    this.dir = mkdtempSync(join(tmpdir(), 'quillora-room-'));
  }

  #ip(...args) {
    return run('ip', args);
  }

  /** An executable that runs `program` inside namespace `ns` (for tools that take a path). */
  wrapper(ns, program) {
    const file = join(this.dir, `${ns}-${program.split('/').pop()}`);
    writeFileSync(file, `#!/bin/sh\nexec ip netns exec ${ns} ${program} "$@"\n`);
    chmodSync(file, 0o755);
    return file;
  }

  /** Starts `program` inside namespace `ns`. */
  spawn(ns, program, args, options = {}) {
    return spawn('ip', ['netns', 'exec', ns, program, ...args], options);
  }

  /** Runs `program` inside namespace `ns` and returns its output. */
  exec(ns, program, args) {
    return run('ip', ['netns', 'exec', ns, program, ...args]);
  }

  /**
   * A DevTools connection (puppeteer's transport) to a browser that listens on
   * `port` of namespace `ns`'s loopback, carried over a relay's standard streams.
   */
  devtools(ns, port) {
    const relay = this.spawn(ns, process.execPath, [join(here, 'cdp-relay.mjs'), String(port)], {
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    const transport = {
      onmessage: undefined,
      onclose: undefined,
      send: (message) => relay.stdin.write(`${message}\n`),
      close: () => relay.kill(),
    };
    createInterface({ input: relay.stdout }).on('line', (line) => transport.onmessage?.(line));
    relay.on('exit', () => transport.onclose?.());
    return transport;
  }

  async remove() {
    for (const ns of [this.teacher, this.phone]) await run('ip', ['netns', 'del', ns]).catch(() => {});
    rmSync(this.dir, { recursive: true, force: true });
  }
}

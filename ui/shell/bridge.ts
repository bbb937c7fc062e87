// The page side of the desktop host: commands, events and window operations
// over the host's web channel. Outside the host every call rejects and
// `inDesktopHost` is false.

declare global {
  interface Window {
    __QUILLORA_SHELL__?: { label: string; tray?: boolean; languages?: string[] };
    QWebChannel?: new (transport: unknown, ready: (channel: { objects: Record<string, unknown> }) => void) => unknown;
    qt?: { webChannelTransport?: unknown };
  }
}

export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface PhysicalSize {
  width: number;
  height: number;
}
export interface Monitor {
  name: string | null;
  position: PhysicalPosition;
  size: PhysicalSize;
  scaleFactor: number;
}

export const inDesktopHost: boolean =
  typeof window !== 'undefined' && typeof window.__QUILLORA_SHELL__ === 'object' && window.__QUILLORA_SHELL__ !== null;

export function windowLabel(): string | null {
  return inDesktopHost ? window.__QUILLORA_SHELL__!.label : null;
}

/** False only inside the host on a desktop that has no system tray for its icon. */
export function hostHasTray(): boolean {
  return !inDesktopHost || window.__QUILLORA_SHELL__!.tray !== false;
}

interface Signal<A extends unknown[]> {
  connect(fn: (...args: A) => void): void;
}
interface HostObject {
  hello(document: string): void;
  invoke(id: number, command: string, args: Record<string, unknown>): void;
  windowOp(id: number, op: string, args: Record<string, unknown>): void;
  emitTo(id: number, label: unknown, event: unknown, payload: unknown): void;
  listen(event: string): void;
  unlisten(event: string): void;
  stage(id: number, part: string): void;
  reply: Signal<[number, boolean, string]>;
  hostEvent: Signal<[string, string]>;
}

const notInHost = () => Promise.reject(new Error('not running inside the desktop host'));

let host: Promise<HostObject> | null = null;
let nextId = 1;
const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
const handlers = new Map<string, Set<(payload: unknown) => void>>();

const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
// Two base64 characters for every 12-bit value, as one 16-bit word in memory order.
let pairTable: Uint16Array | null = null;

function pairs(): Uint16Array {
  if (pairTable) return pairTable;
  const table = new Uint16Array(4096);
  const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
  for (let i = 0; i < 4096; i++) {
    const first = BASE64.charCodeAt(i >> 6),
      second = BASE64.charCodeAt(i & 63);
    table[i] = littleEndian ? first | (second << 8) : (first << 8) | second;
  }
  return (pairTable = table);
}

let sextets: Int8Array | null = null;

/** Strict base64 of text[start, end) to bytes, or null when it is not base64. */
export function bytesFromBase64(text: string, start: number, end: number): Uint8Array | null {
  const n = end - start;
  if (n < 0 || n % 4 !== 0) return null;
  if (!sextets) {
    sextets = new Int8Array(65536).fill(-1); // every UTF-16 code unit
    for (let i = 0; i < 64; i++) sextets[BASE64.charCodeAt(i)] = i;
  }
  const table = sextets;
  const pad = n === 0 || text.charCodeAt(end - 1) !== 61 ? 0 : text.charCodeAt(end - 2) === 61 ? 2 : 1;
  const out = new Uint8Array((n / 4) * 3 - pad);
  const whole = pad ? end - 4 : end;
  let o = 0;
  for (let i = start; i < whole; i += 4) {
    const a = table[text.charCodeAt(i)],
      b = table[text.charCodeAt(i + 1)];
    const c = table[text.charCodeAt(i + 2)],
      d = table[text.charCodeAt(i + 3)];
    if (!((a | b | c | d) >= 0)) return null;
    const t = (a << 18) | (b << 12) | (c << 6) | d;
    out[o++] = t >> 16;
    out[o++] = (t >> 8) & 255;
    out[o++] = t & 255;
  }
  if (pad) {
    const a = table[text.charCodeAt(whole)],
      b = table[text.charCodeAt(whole + 1)];
    const c = pad === 1 ? table[text.charCodeAt(whole + 2)] : 0;
    if (!((a | b | c) >= 0)) return null;
    const t = (a << 18) | (b << 12) | (c << 6);
    out[o++] = t >> 16;
    if (pad === 1) out[o++] = (t >> 8) & 255;
  }
  return out;
}

/**
 * Base64 of a list of byte values in one pass, or null when an item is not a
 * whole number from 0 to 255. Writing ASCII codes and decoding them once is
 * far cheaper than building the text from character codes and btoa.
 */
export function base64Bytes(bytes: ArrayLike<number>, start = 0, end = bytes.length): string | null {
  const n = end - start;
  const whole = end - (n % 3);
  const words = new Uint16Array((Math.ceil(n / 3) * 4) / 2);
  const table = pairs();
  const typed = bytes instanceof Uint8Array;
  let w = 0;
  for (let i = start; i < whole; i += 3) {
    const a = bytes[i],
      b = bytes[i + 1],
      c = bytes[i + 2];
    // x & 255 equals x only for the numbers 0 to 255 (not for 1.5, -1, '7' or undefined).
    if (!typed && (a !== (a & 255) || b !== (b & 255) || c !== (c & 255))) return null;
    const t = (a << 16) | (b << 8) | c;
    words[w++] = table[t >>> 12];
    words[w++] = table[t & 4095];
  }
  const out = new Uint8Array(words.buffer);
  if (end > whole) {
    const a = bytes[whole],
      b = end - whole === 2 ? bytes[whole + 1] : 0;
    if (!typed && (a !== (a & 255) || b !== (b & 255))) return null;
    const t = (a << 16) | (b << 8);
    const o = w * 2;
    out[o] = BASE64.charCodeAt(t >>> 18);
    out[o + 1] = BASE64.charCodeAt((t >>> 12) & 63);
    out[o + 2] = end - whole === 2 ? BASE64.charCodeAt((t >>> 6) & 63) : 61; // '='
    out[o + 3] = 61;
  }
  return new TextDecoder().decode(out);
}

/** Binary results travel as {"$bytes": base64}. */
function unpack(value: unknown): unknown {
  if (value && typeof value === 'object' && !Array.isArray(value)) {
    const keys = Object.keys(value);
    const packed = (value as Record<string, unknown>).$bytes;
    if (keys.length === 1 && typeof packed === 'string') return bytesFromBase64(packed, 0, packed.length) ?? value;
  }
  return value;
}

const PACKED_START = '{"$bytes":"';
const PACKED_END = '"}';

function decode(json: string): unknown {
  try {
    return json === '' ? null : JSON.parse(json);
  } catch {
    return null;
  }
}

/** A command's result. A picture is mostly base64: read in place rather than parsed as JSON first. */
function result(json: string): unknown {
  if (json.startsWith(PACKED_START) && json.endsWith(PACKED_END)) {
    const bytes = bytesFromBase64(json, PACKED_START.length, json.length - PACKED_END.length);
    if (bytes) return bytes;
  }
  return unpack(decode(json));
}

// Bytes in one part of a large list: a multiple of three, so the parts' base64
// texts join up, and about 512 KiB, so that the host decodes one part while the
// page encodes the next, and no single message grows large.
const PART_BYTES = 3 * 174_762;

/**
 * A list of byte values goes over the channel as base64, far cheaper than a
 * JSON list; a large one in parts sent ahead of the call. Anything else is
 * left as it is, and the host refuses it with its own message.
 */
function sendBytes(obj: HostObject, id: number, value: unknown): unknown {
  if (!(value instanceof Uint8Array) && !Array.isArray(value)) return value;
  const n = value.length;
  if (n <= PART_BYTES) {
    const text = base64Bytes(value);
    return text === null ? value : { $bytes: text };
  }
  let parts = 0;
  for (let at = 0; at < n; at += PART_BYTES) {
    const text = base64Bytes(value, at, Math.min(n, at + PART_BYTES));
    if (text === null) return value; // the parts already sent are dropped with the call
    obj.stage(id, text);
    parts++;
  }
  return { $staged: parts };
}

function connect(): Promise<HostObject> {
  if (!inDesktopHost) return notInHost();
  host ??= new Promise<HostObject>((resolve, reject) => {
    const transport = window.qt?.webChannelTransport;
    if (!window.QWebChannel || !transport) {
      reject(new Error('the desktop host channel is missing'));
      return;
    }
    new window.QWebChannel(transport, (channel) => {
      const obj = channel.objects.quillora as HostObject | undefined;
      if (!obj) {
        reject(new Error('the desktop host channel is missing'));
        return;
      }
      obj.reply.connect((id, ok, json) => {
        const call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        if (ok) return call.resolve(result(json));
        const message = decode(json);
        call.reject(new Error(typeof message === 'string' ? message : 'the desktop host refused the call'));
      });
      obj.hostEvent.connect((name, json) => {
        const payload = decode(json);
        for (const handler of [...(handlers.get(name) ?? [])]) {
          try {
            handler(payload);
          } catch (error) {
            console.error(error);
          }
        }
      });
      obj.hello(String(performance.timeOrigin));
      resolve(obj);
    });
  });
  return host;
}

function call<T>(send: (obj: HostObject, id: number) => void): Promise<T> {
  return connect().then(
    (obj) =>
      new Promise<T>((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
        send(obj, id);
      }),
  );
}

function plainArgs(args: unknown): args is Record<string, unknown> {
  return typeof args === 'object' && args !== null && !Array.isArray(args);
}

export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  if (!inDesktopHost) return notInHost();
  if (typeof command !== 'string') return Promise.reject(new Error('a command name must be a string'));
  if (args !== undefined && !plainArgs(args)) return Promise.reject(new Error('command arguments must be an object'));
  const sent: Record<string, unknown> = { ...(args ?? {}) };
  return call<T>((obj, id) => {
    if ((command === 'save_report' || command === 'save_spreadsheet') && 'bytes' in sent)
      sent.bytes = sendBytes(obj, id, sent.bytes);
    obj.invoke(id, command, sent);
  });
}

export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  if (!inDesktopHost) return notInHost();
  if (typeof event !== 'string' || typeof handler !== 'function')
    return Promise.reject(new Error('listen needs an event name and a handler'));
  return connect().then((obj) => {
    const own = (payload: unknown) => handler(payload as T);
    let set = handlers.get(event);
    if (!set) handlers.set(event, (set = new Set()));
    set.add(own);
    obj.listen(event);
    let active = true;
    return () => {
      if (!active) return;
      active = false;
      set!.delete(own);
      obj.unlisten(event);
    };
  });
}

export function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  if (!inDesktopHost) return notInHost();
  return call<void>((obj, id) => obj.emitTo(id, label, event, payload === undefined ? null : payload));
}

function windowOp<T = void>(op: string, args: Record<string, unknown> = {}): Promise<T> {
  if (!inDesktopHost) return notInHost();
  return call<T>((obj, id) => obj.windowOp(id, op, args));
}

export function cursorPosition(): Promise<PhysicalPosition> {
  return windowOp<PhysicalPosition>('cursorPosition');
}

export const appWindow = {
  show: (): Promise<void> => windowOp('show'),
  hide: (): Promise<void> => windowOp('hide'),
  minimize: (): Promise<void> => windowOp('minimize'),
  unminimize: (): Promise<void> => windowOp('unminimize'),
  setFocus: (): Promise<void> => windowOp('setFocus'),
  setAlwaysOnTop: (on: boolean): Promise<void> => windowOp('setAlwaysOnTop', { alwaysOnTop: on }),
  setIgnoreCursorEvents: (ignore: boolean): Promise<void> => windowOp('setIgnoreCursorEvents', { ignore }),
  setPosition: (p: PhysicalPosition): Promise<void> => windowOp('setPosition', { x: p?.x, y: p?.y }),
  setSize: (s: PhysicalSize): Promise<void> => windowOp('setSize', { width: s?.width, height: s?.height }),
  setVisibleOnAllWorkspaces: (on: boolean): Promise<void> =>
    windowOp('setVisibleOnAllWorkspaces', { visibleOnAllWorkspaces: on }),
  outerPosition: (): Promise<PhysicalPosition> => windowOp<PhysicalPosition>('outerPosition'),
  outerSize: (): Promise<PhysicalSize> => windowOp<PhysicalSize>('outerSize'),
  scaleFactor: (): Promise<number> => windowOp<number>('scaleFactor'),
  isMinimized: (): Promise<boolean> => windowOp<boolean>('isMinimized'),
  isVisible: (): Promise<boolean> => windowOp<boolean>('isVisible'),
  currentMonitor: (): Promise<Monitor | null> => windowOp<Monitor | null>('currentMonitor'),
  primaryMonitor: (): Promise<Monitor | null> => windowOp<Monitor | null>('primaryMonitor'),
};

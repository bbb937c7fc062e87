// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';

// What a window loads from the built UI: the entry chunk with everything it
// imports statically, then its application's chunk with everything that one
// imports, statically or when it runs (the chunks name each other by relative
// path in their import statements).

const dist = resolve(import.meta.dirname, '../../dist');
const assets = join(dist, 'assets');
const built = existsSync(join(dist, 'index.html'));

const read = (file: string) => readFileSync(join(assets, file), 'utf8');
const staticImports = (code: string) =>
  [...code.matchAll(/(?:\bfrom\s*|\bimport\s*)["'`]\.\/([^"'`]+\.js)["'`]/g)].map((m) => m[1]);
const dynamicImports = (code: string) =>
  [...code.matchAll(/\bimport\(\s*["'`]\.\/([^"'`]+\.js)["'`]\s*\)/g)].map((m) => m[1]);

function closure(start: string[], follow: (file: string, code: string) => string[]): Set<string> {
  const seen = new Set<string>();
  const queue = [...start];
  while (queue.length) {
    const file = queue.shift()!;
    if (seen.has(file)) continue;
    seen.add(file);
    queue.push(...follow(file, read(file)));
  }
  return seen;
}

function loadedBy(app: string): Set<string> {
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const entry = html.match(/<script[^>]*type="module"[^>]*src="\.\/assets\/([^"]+\.js)"/)![1];
  const chunk = readdirSync(assets).find((f) => f.startsWith(`${app}-`) && f.endsWith('.js'));
  expect(chunk, `${app}'s chunk`).toBeDefined();
  const withEntry = closure([entry], (_file, code) => staticImports(code));
  // The entry's own dynamic imports are the three applications: only the chosen one is loaded.
  const ofApp = closure([chunk!], (file, code) => [
    ...staticImports(code),
    ...(file === entry ? [] : dynamicImports(code)),
  ]);
  return new Set([...withEntry, ...ofApp]);
}

// Marks of the backend client library and of the lab controller's backend calls.
const marks = {
  'the backend client': (file: string, code: string) => file.startsWith('supabase-') || code.includes('GoTrueClient'),
  'the lab controller': (_file: string, code: string) =>
    /["'`]create_session["'`]/.test(code) && /["'`]end_session["'`]/.test(code),
};

function holding(files: Set<string>): string[] {
  return Object.entries(marks)
    .filter(([, has]) => [...files].some((f) => has(f, read(f))))
    .map(([name]) => name);
}

describe.skipIf(!built)('the built UI', () => {
  it('loads neither the lab controller nor the backend client into the overlay window', () => {
    const files = loadedBy('OverlayApp');
    expect(files.size).toBeGreaterThan(2);
    expect(holding(files)).toEqual([]);
  });

  it('does load both into the control window, so the marks above find them', () => {
    expect(holding(loadedBy('ControlApp'))).toEqual(['the backend client', 'the lab controller']);
  });
});

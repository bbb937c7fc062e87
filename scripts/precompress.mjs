#!/usr/bin/env node
// Writes brotli and gzip copies of a build folder's compressible files into
// <folder>/.precompressed/, so the local backend sends phones compressed files
// without compressing anything while a room loads.
//   node scripts/precompress.mjs <build folder>
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, extname, join, relative } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const DIR = '.precompressed';
const COMPRESSIBLE = new Set(['.html', '.js', '.mjs', '.css', '.json', '.svg', '.webmanifest', '.txt', '.ttf', '.ico']);
// Brotli's best setting takes seconds a megabyte; the large files (report
// fonts) are fetched rarely and get a faster one.
const LARGE = 1 << 20;

function* files(dir) {
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    if (e.name.startsWith('.')) continue;
    const p = join(dir, e.name);
    if (e.isDirectory()) yield* files(p);
    else if (e.isFile()) yield p;
  }
}

export function precompress(folder) {
  const out = join(folder, DIR);
  rmSync(out, { recursive: true, force: true });
  let before = 0,
    after = 0;
  for (const file of files(folder)) {
    if (!COMPRESSIBLE.has(extname(file).toLowerCase())) continue;
    const raw = readFileSync(file);
    const br = brotliCompressSync(raw, {
      params: {
        [constants.BROTLI_PARAM_QUALITY]: raw.length > LARGE ? 9 : constants.BROTLI_MAX_QUALITY,
        [constants.BROTLI_PARAM_SIZE_HINT]: raw.length,
        [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_TEXT,
      },
    });
    const gz = gzipSync(raw, { level: 9 });
    const target = join(out, relative(folder, file));
    mkdirSync(dirname(target), { recursive: true });
    // A copy that saves nothing is left out: the server then sends the file itself.
    if (br.length < raw.length) writeFileSync(`${target}.br`, br);
    if (gz.length < raw.length) writeFileSync(`${target}.gz`, gz);
    before += raw.length;
    after += Math.min(raw.length, br.length);
  }
  return { before, after };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const folder = process.argv[2];
  if (!folder) {
    console.error('usage: precompress.mjs <build folder>');
    process.exit(2);
  }
  const { before, after } = precompress(folder);
  console.log(
    `precompressed ${folder}: ${(before / 1024).toFixed(0)} KiB -> ${(after / 1024).toFixed(0)} KiB with brotli`,
  );
}

// Languages in the student app: what each catalogue adds to the first load (gzip and brotli of
// the chunks the join page fetches in that language beyond English; the texts of rarely opened
// pages, fetched by those pages, are printed beside them) and how long a switch takes in Chromium, from the change in
// the switcher to the page reading the new language, first (catalogue fetched) and again (cached).
// Needs a built student app (npm run build -w student).
import { createServer } from 'node:http';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, gzipSync } from 'node:zlib';
import { chromium } from 'playwright';
import { CHROMIUM, CHROMIUM_ARGS } from '../../e2e/lib/chromium.mjs';

const root = fileURLToPath(new URL('../..', import.meta.url));
const dist = join(root, 'student/dist');
const result = (name, value, unit, goal = '') => console.log(`RESULT ${JSON.stringify({ name, value, unit, goal })}`);

if (!existsSync(join(dist, 'index.html'))) {
  console.log('student/dist is missing: run npm run build -w student first');
  process.exit(1);
}

const locales = JSON.parse(
  readFileSync(join(root, 'model/src/i18n/locales.ts'), 'utf8')
    .match(/LOCALES = (\[[\s\S]*?\]) as const/)[1]
    .replace(/(\w+):/g, '"$1":')
    .replace(/'/g, '"')
    .replace(/,\s*]/g, ']'),
).map((l) => l.code);

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
};
const server = createServer((req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
  let file = join(dist, path);
  if (!file.startsWith(dist) || !existsSync(file) || !extname(file)) file = join(dist, 'index.html');
  res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}`;

const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
// A language's chunks are named after its catalogue files; which of them the first load fetches,
// the join page shows.
const assets = readdirSync(join(dist, 'assets'));
const compressed = (files) => {
  const bytes = files.map((f) => readFileSync(join(dist, 'assets', f)));
  const gz = bytes.reduce((n, b) => n + gzipSync(b, { level: 9 }).length, 0) / 1024;
  const br = bytes.reduce((n, b) => n + brotliCompressSync(b).length, 0) / 1024;
  return { gz, br };
};

/** The script files a fresh visit to the join page in `locale` fetches. */
async function scriptsOfJoin(locale) {
  const context = await browser.newContext({ locale: 'en-US', viewport: { width: 360, height: 640 } });
  const visit = await context.newPage();
  const seen = new Set();
  visit.on('request', (r) => {
    if (r.resourceType() === 'script') seen.add(new URL(r.url()).pathname.replace(/^\/assets\//, ''));
  });
  await visit.goto(`${base}/join?lang=${locale}`);
  await visit.waitForFunction((l) => document.documentElement.lang === l, locale);
  await visit.waitForLoadState('networkidle');
  await context.close();
  return seen;
}

const english = await scriptsOfJoin('en');
let worstGzip = 0;
let worstBrotli = 0;
for (const locale of locales.filter((l) => l !== 'en')) {
  const first = [...(await scriptsOfJoin(locale))].filter((f) => !english.has(f));
  const later = assets.filter((f) => f.startsWith(`${locale}-`) && f.endsWith('.js') && !first.includes(f));
  const { gz, br } = compressed(first);
  const rest = compressed(later);
  console.log(
    `${locale}: ${first.length} chunks, ${gz.toFixed(2)} KiB gzip, ${br.toFixed(2)} KiB brotli` +
      ` (later, by the pages that need them: ${later.length} chunks, ${rest.br.toFixed(2)} KiB brotli)`,
  );
  worstGzip = Math.max(worstGzip, gz);
  worstBrotli = Math.max(worstBrotli, br);
}
result('largest language added to the first load, gzip', worstGzip, 'KiB', '<= 4 KiB');
result('largest language added to the first load, brotli', worstBrotli, 'KiB', '<= 4 KiB');

const page = await browser.newPage({ locale: 'en-US', viewport: { width: 360, height: 640 } });
await page.goto(`${base}/join`);
await page.waitForSelector('select.sq-language-select');

/** Milliseconds from the switcher's change to the page's lang attribute reading the new language. */
async function switchTo(locale) {
  return page.evaluate(
    (next) =>
      new Promise((resolve) => {
        const select = document.querySelector('select.sq-language-select');
        const start = performance.now();
        const done = new MutationObserver(() => {
          if (document.documentElement.lang !== next) return;
          done.disconnect();
          // one frame, so the new texts are on screen
          requestAnimationFrame(() => resolve(performance.now() - start));
        });
        done.observe(document.documentElement, { attributes: true, attributeFilter: ['lang'] });
        select.value = next;
        select.dispatchEvent(new Event('change', { bubbles: true }));
      }),
    locale,
  );
}

const first = [];
const again = [];
const others = locales.filter((l) => l !== 'en');
for (const locale of others) {
  first.push(await switchTo(locale));
  await switchTo('en');
}
for (const locale of others) {
  again.push(await switchTo(locale));
  await switchTo('en');
}
await browser.close();
server.close();

const p = (list, q) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(q * list.length))];
console.log(`first switches (ms): ${first.map((v) => v.toFixed(1)).join(' ')}`);
console.log(`cached switches (ms): ${again.map((v) => v.toFixed(1)).join(' ')}`);
result('language switch, catalogue fetched, p50', p(first, 0.5), 'ms', '< 100 ms');
result('language switch, catalogue fetched, max', Math.max(...first), 'ms', '< 100 ms');
result('language switch, catalogue cached, max', Math.max(...again), 'ms', '< 100 ms');

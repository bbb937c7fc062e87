import { defineConfig } from 'vitest/config';
import { resolve } from 'node:path';
import { visualizer } from 'rollup-plugin-visualizer';
import { icuCatalogues, PARSER_FREE_ALIAS } from '../model/src/i18n/vitePlugin';

const here = import.meta.dirname;

// Served by the backend at the site root for every route, so assets use absolute paths.
// `ANALYZE=1 npm run build -w student` also writes what each chunk holds to
// student/bundle-stats.txt (sizes raw, gzip and brotli, per module).
const analyzer = visualizer({
  filename: resolve(here, 'bundle-stats.txt'),
  template: 'list',
  gzipSize: true,
  brotliSize: true,
});

// The phone's build renders with Preact's React-compatible layer: the same
// components at a fraction of the bytes a room of phones downloads at once.
const PREACT = [
  { find: /^react-dom\/client$/, replacement: 'preact/compat/client' },
  { find: /^react-dom$/, replacement: 'preact/compat' },
  { find: /^react\/jsx-(dev-)?runtime$/, replacement: 'preact/jsx-runtime' },
  { find: /^react$/, replacement: 'preact/compat' },
];

export default defineConfig(({ command }) => ({
  root: here,
  plugins: process.env.ANALYZE ? [icuCatalogues(), analyzer] : [icuCatalogues()],
  resolve: { alias: command === 'build' ? [PARSER_FREE_ALIAS, ...PREACT] : [] },
  base: '/',
  envDir: here,
  build: {
    outDir: resolve(here, 'dist'),
    emptyOutDir: true,
    target: ['chrome100', 'safari15', 'firefox100'],
    assetsInlineLimit: 0,
  },
  server: { port: 1530, strictPort: true },
  test: {
    environment: 'jsdom',
    setupFiles: [resolve(here, 'src/test/setup.ts')],
    include: ['src/**/*.test.{ts,tsx}'],
    globals: true,
  },
}));

import { defineConfig } from 'vitest/config';
import { resolve } from 'node:path';
import { visualizer } from 'rollup-plugin-visualizer';

const here = import.meta.dirname;

// Served by the backend at the site root for every route, so assets use absolute paths.
// `ANALYZE=1 npm run build -w student` also writes what each chunk holds to
// student/bundle-stats.txt (sizes raw, gzip and brotli, per module).

export default defineConfig(() => ({
  root: here,
  base: '/',
  envDir: here,
  plugins: process.env.ANALYZE
    ? [
        visualizer({
          filename: resolve(here, 'bundle-stats.txt'),
          template: 'list',
          gzipSize: true,
          brotliSize: true,
        }),
      ]
    : [],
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

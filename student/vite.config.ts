import { defineConfig } from 'vitest/config';
import { resolve } from 'node:path';

const here = import.meta.dirname;

// Served by the backend at the site root for every route, so assets use absolute paths.
export default defineConfig({
  root: here,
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
});

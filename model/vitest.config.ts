import { defineConfig } from 'vitest/config';
import { resolve } from 'node:path';
import { icuCatalogues } from './src/i18n/vitePlugin';

const here = import.meta.dirname;

export default defineConfig({
  root: here,
  plugins: [icuCatalogues()],
  test: {
    environment: 'jsdom',
    setupFiles: [resolve(here, 'src/testing/setup.ts')],
    include: ['src/**/*.test.{ts,tsx}'],
  },
});

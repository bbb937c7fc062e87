import { defineConfig } from 'vitest/config';
import { resolve } from 'node:path';

const here = import.meta.dirname;

export default defineConfig({
  root: here,
  test: {
    environment: 'jsdom',
    setupFiles: [resolve(here, 'src/testing/setup.ts')],
    include: ['src/**/*.test.{ts,tsx}'],
  },
});

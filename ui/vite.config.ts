import { defineConfig, loadEnv, type Plugin } from 'vite';
import { writeFileSync, mkdirSync } from 'node:fs';
import { resolve } from 'node:path';

const here = import.meta.dirname;
const outDir = resolve(here, '../dist');

/** Tells the host which addresses the pages may connect to (its connect-src). */
function buildInfo(env: Record<string, string>): Plugin {
  return {
    name: 'quillora-build-info',
    apply: 'build',
    closeBundle() {
      mkdirSync(outDir, { recursive: true });
      writeFileSync(
        resolve(outDir, '.quillora-build.json'),
        JSON.stringify({ supabaseUrl: env.VITE_SUPABASE_URL ?? '', studentUrl: env.VITE_STUDENT_URL ?? '' }) + '\n',
      );
    },
  };
}

// Only libraries that several applications share get a chunk of their own;
// everything else follows the dynamic imports, so the overlay never loads the
// backend client and no window loads the PDF writer until a report is made.
function chunkFor(id: string): string | undefined {
  if (/node_modules\/(react|react-dom|scheduler)\//.test(id)) return 'react';
  if (id.includes('node_modules/@supabase/')) return 'supabase';
  return undefined;
}

export default defineConfig(({ mode }) => {
  const env = loadEnv(mode, here, 'VITE_');
  return {
    root: here,
    base: './',
    envDir: here,
    plugins: [buildInfo(env)],
    build: {
      outDir,
      emptyOutDir: true,
      target: 'chrome102',
      cssTarget: 'chrome102',
      modulePreload: { polyfill: false },
      assetsInlineLimit: 0,
      rollupOptions: { output: { manualChunks: chunkFor } },
    },
    server: { port: 1520, strictPort: true },
    test: {
      environment: 'jsdom',
      setupFiles: [resolve(here, 'test/setup.ts')],
      include: ['**/*.test.{ts,tsx}'],
      exclude: ['node_modules/**'],
    },
  };
});

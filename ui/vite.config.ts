import { defineConfig, loadEnv, type Plugin } from 'vite';
import { createReadStream, existsSync, readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { REPORT_FONTS, REPORT_FONTS_DIR } from './lab/report/fonts/catalogue';
import { icuCatalogues, PARSER_FREE_ALIAS } from '../model/src/i18n/vitePlugin';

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

/**
 * Copies the report's fonts from the Debian packages into the build (they are
 * too large to keep in the repository) and serves them to the dev server.
 */
function reportFonts(): Plugin {
  const missing = () => REPORT_FONTS.filter((f) => !existsSync(f.source));
  return {
    name: 'quillora-report-fonts',
    buildStart() {
      const absent = missing();
      if (absent.length) {
        this.error(
          `report fonts missing: ${absent.map((f) => `${f.source} (${f.debianPackage})`).join(', ')}; run scripts/setup.sh`,
        );
      }
    },
    generateBundle() {
      for (const font of REPORT_FONTS) {
        this.emitFile({
          type: 'asset',
          fileName: `${REPORT_FONTS_DIR}/${font.file}`,
          source: readFileSync(font.source),
        });
      }
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const name = req.url?.split('?')[0].match(new RegExp(`/${REPORT_FONTS_DIR}/([^/]+)$`))?.[1];
        const font = REPORT_FONTS.find((f) => f.file === name);
        if (!font) return next();
        res.setHeader('Content-Type', 'font/ttf');
        createReadStream(font.source).pipe(res);
      });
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

export default defineConfig(({ mode, command }) => {
  const env = loadEnv(mode, here, 'VITE_');
  return {
    root: here,
    base: './',
    envDir: here,
    plugins: [icuCatalogues(), buildInfo(env), reportFonts()],
    resolve: { alias: command === 'build' ? [PARSER_FREE_ALIAS] : [] },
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

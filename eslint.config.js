// Lint rules for every workspace's JavaScript and TypeScript. Formatting is
// Prettier's job (.prettierrc.json); this config only looks for faults.
import js from '@eslint/js';
import globals from 'globals';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  {
    ignores: [
      '**/node_modules/',
      '**/dist/',
      'build/',
      '.local/',
      '**/test-results/',
      '**/playwright-report/',
      'bench/out/',
    ],
  },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ['model/**/*.{ts,tsx}', 'ui/**/*.{ts,tsx}', 'student/**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  {
    files: ['**/*.{js,mjs,cjs}', 'e2e/**/*.ts', '**/vite.config.ts'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: ['e2e/**'],
    rules: {
      // Playwright fixtures are declared by destructuring, an empty pattern when a test takes none.
      'no-empty-pattern': 'off',
      // Handles on pages and their globals are untyped.
      '@typescript-eslint/no-explicit-any': 'off',
    },
  },
  {
    rules: {
      // Unused arguments keep a callback's documented shape; a leading _ marks them.
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none' },
      ],
      // A failure that does not matter (cleanup, a probe) is ignored with an empty catch.
      'no-empty': ['error', { allowEmptyCatch: true }],
      // Flags the first value of a variable that a try block then assigns, a pattern used on purpose.
      'no-useless-assignment': 'off',
    },
  },
);

// ESLint for the web application and its tests: the recommended rules, plus
// the habits the code keeps (strict equality, const where nothing is
// reassigned, no var). Run by scripts/run-tests.sh as `npx eslint`.
const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  { ignores: ['webapp/vendor/', 'build*/', 'node_modules/'] },
  {
    files: ['webapp/js/**/*.js', 'tests/webapp/**/*.mjs', 'tests/webapp/**/*.js'],
    ...js.configs.recommended,
  },
  {
    files: ['webapp/js/**/*.js', 'tests/webapp/**/*.mjs', 'tests/webapp/**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: globals.browser },
    rules: {
      eqeqeq: ['error', 'always', { null: 'ignore' }],
      'no-var': 'error',
      'prefer-const': 'error',
      'no-unused-vars': ['error', { args: 'after-used', caughtErrors: 'none' }],
    },
  },
  {
    // Loaded as classic scripts, not modules.
    files: ['webapp/js/lib/lang-loader.js', 'tests/webapp/preview/stub-host.js'],
    languageOptions: { sourceType: 'script' },
  },
  {
    files: ['tests/webapp/**/*.mjs'],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    files: ['eslint.config.js'],
    languageOptions: { sourceType: 'commonjs', globals: globals.node },
  },
];

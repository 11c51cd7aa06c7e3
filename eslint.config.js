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
    // The engine keeps memory behind every toLocale…String call and every new
    // Intl formatter; a page calling them on each update grows without end.
    // Pages format through lib/formatters.js, which makes each formatter once.
    files: ['webapp/js/**/*.js'],
    ignores: ['webapp/js/lib/formatters.js'],
    rules: {
      'no-restricted-properties': ['error',
        ...['toLocaleString', 'toLocaleTimeString', 'toLocaleDateString'].map((property) => ({
          property, message: 'Format through lib/formatters.js: the engine leaks memory on each call.',
        }))],
      'no-restricted-syntax': ['error', {
        selector: ":matches(NewExpression, CallExpression)[callee.object.name='Intl']",
        message: 'Take the formatter from lib/formatters.js: each new Intl formatter costs the engine memory it keeps.',
      }],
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

// The web application's folders and what may import what
// (docs/ARCHITECTURE.md, "The web application's folders"). A module that
// names a file that is not there leaves its page blank in the program, so
// every path a page or a module names is checked here too.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, existsSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const WEBAPP = resolve(dirname(fileURLToPath(import.meta.url)), '../../webapp');
const JS = join(WEBAPP, 'js');

// Folders each folder may import besides itself. The shared libraries
// (lib, dashboard) import no page's folder; pages reuse each other's parts
// only downwards in this order, so no two folders import each other.
const MAY_IMPORT = {
  lib: [],
  dashboard: ['lib'],
  commissioning: ['lib', 'dashboard'],
  bus: ['lib'],
  listen: ['lib'],
  site: ['lib', 'dashboard', 'commissioning'],
  device: ['lib', 'dashboard', 'site'],
  connections: ['lib', 'site'],
};
// Built by tools/build-webapp.sh from npm; any folder may import it.
const VENDOR = 'vendor';

const IMPORT = /(?:\bfrom\s*|\bimport\s*\(\s*|^\s*import\s+)'([^']+)'/gm;

function modulesUnder(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return modulesUnder(path);
    return entry.name.endsWith('.js') ? [path] : [];
  });
}

/** The folder of `path` under webapp/js ("" for a module at the top). */
function roomOf(path) {
  const parts = relative(JS, path).split(sep);
  return parts.length > 1 ? parts[0] : '';
}

/** Each import of each module: {from, name, target} with target absolute. */
function imports(modules) {
  return modules.flatMap((from) => [...readFileSync(from, 'utf8').matchAll(IMPORT)]
    .map(([, name]) => ({ from, name, target: resolve(dirname(from), name) })));
}

/** The reason `from` may not import `target`, or null. */
function refusal(from, target) {
  const here = roomOf(from);
  const outside = relative(WEBAPP, target).split(sep)[0];
  if (outside === VENDOR) return null;
  if (relative(JS, target).startsWith('..')) return 'names a file outside webapp/js';
  const there = roomOf(target);
  if (there === here) return null;
  if (!(there in MAY_IMPORT)) return `imports from "${there}", which is no folder of the table`;
  return MAY_IMPORT[here]?.includes(there) ? null : `${here}/ may not import ${there}/`;
}

test('every module lives in a folder of the table', () => {
  const strays = modulesUnder(JS).map((m) => relative(JS, m)).filter((m) => !(roomOf(join(JS, m)) in MAY_IMPORT));
  assert.deepEqual(strays, [], 'a new folder is added to MAY_IMPORT and to docs/ARCHITECTURE.md');
});

test('modules import only their own folder and the folders below it', () => {
  const wrong = imports(modulesUnder(JS))
    .map(({ from, name, target }) => ({ at: `${relative(JS, from)}: ${name}`, why: refusal(from, target) }))
    .filter((i) => i.why);
  assert.deepEqual(wrong, []);
});

test('the rule refuses a shared library that reaches into a page, and a circle between pages', () => {
  const at = (path) => join(JS, path);
  const cases = [
    ['lib/dom.js', 'lib/i18n.js', null],
    ['lib/chart.js', '../../vendor/uplot.esm.js', null],
    ['lib/device-io.js', 'commissioning/info.js', 'lib/ may not import commissioning/'],
    ['dashboard/view.js', 'device/page.js', 'dashboard/ may not import device/'],
    ['site/line-poll.js', 'device/settings-view.js', 'site/ may not import device/'],
    ['commissioning/page.js', 'site/store.js', 'commissioning/ may not import site/'],
    ['device/page.js', 'site/sidebar-states.js', null],
    ['bus/page.js', 'help/page.js', 'imports from "help", which is no folder of the table'],
    ['lib/query.js', 'query.js', 'imports from "", which is no folder of the table'],
  ];
  for (const [from, name, why] of cases) {
    const target = name.startsWith('..') ? resolve(dirname(at(from)), name) : at(name);
    assert.equal(refusal(at(from), target), why, `${from} -> ${name}`);
  }
});

test('every file a module imports is there', () => {
  const missing = imports(modulesUnder(JS))
    .filter(({ target }) => relative(WEBAPP, target).split(sep)[0] !== VENDOR && !existsSync(target))
    .map(({ from, name }) => `${relative(JS, from)}: ${name}`);
  assert.deepEqual(missing, []);
});

test('every script a page loads is there', () => {
  const pages = readdirSync(WEBAPP).filter((f) => f.endsWith('.html'));
  assert.ok(pages.length > 0);
  const missing = pages.flatMap((page) => [...readFileSync(join(WEBAPP, page), 'utf8').matchAll(/<script[^>]*\ssrc="([^"]+)"/g)]
    .map(([, src]) => src)
    .filter((src) => src.startsWith('js/') && !existsSync(join(WEBAPP, src)))
    .map((src) => `${page}: ${src}`));
  assert.deepEqual(missing, []);
});

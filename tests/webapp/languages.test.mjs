import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { parseLanguageFile, setTexts, t } from '../../webapp/js/i18n.js';
import { ACCESS_LEVELS } from '../../webapp/js/profiles.js';

const webapp = new URL('../../webapp/', import.meta.url);
const read = (rel) => readFileSync(new URL(rel, webapp), 'utf8');
const en = parseLanguageFile(read('languages/en.jsonp'));

test('every language has exactly the English keys, and the installed default is English', () => {
  const languages = readdirSync(new URL('languages/', webapp)).filter((f) => f.endsWith('.jsonp'));
  assert.ok(languages.includes('de.jsonp'));
  for (const file of languages) {
    const texts = parseLanguageFile(read(`languages/${file}`));
    assert.deepEqual(Object.keys(texts).sort(), Object.keys(en).sort(), file);
    for (const [k, v] of Object.entries(texts)) {
      assert.ok(typeof v === 'string' && v.trim(), `${file}: empty ${k}`);
      const want = (en[k].match(/\{\w+\}/g) ?? []).sort();
      assert.deepEqual((v.match(/\{\w+\}/g) ?? []).sort(), want, `${file}: placeholders of ${k}`);
    }
  }
  assert.equal(read('languages/lang.jsonp'), read('languages/en.jsonp'));
});

test('every text key used by the pages and scripts exists', () => {
  const namespaces = new Set(Object.keys(en).map((k) => k.split('.')[0]));
  const used = new Set(ACCESS_LEVELS.map((l) => `access.level.${l}`));
  for (const page of readdirSync(webapp).filter((f) => f.endsWith('.html'))) {
    for (const m of read(page).matchAll(/data-i18n(?:-[a-z-]+)?="([^"]+)"/g)) used.add(m[1]);
  }
  for (const file of readdirSync(new URL('js/', webapp)).filter((f) => f.endsWith('.js'))) {
    for (const m of read(`js/${file}`).matchAll(/'([a-z]+\.[A-Za-z.]+)'/g)) {
      if (namespaces.has(m[1].split('.')[0])) used.add(m[1]);
    }
  }
  const missing = [...used].filter((k) => !(k in en));
  assert.deepEqual(missing, []);
});

test('placeholders are filled, unknown ones are left visible', () => {
  setTexts({ a: 'Found {count} of {total}' });
  assert.equal(t('a', { count: 2 }), 'Found 2 of {total}');
  assert.equal(t('missing.key'), 'missing.key');
});

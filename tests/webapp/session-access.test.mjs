import { test } from 'node:test';
import assert from 'node:assert/strict';
import { takeAccess, restoreSessionAccess, lockAccess } from '../../webapp/js/lib/access-dialog.js';
import { ACCESS_KEY } from '../../webapp/js/lib/session-access.js';

function memoryStorage() {
  const m = new Map();
  return { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)), removeItem: (k) => m.delete(k) };
}

/** A page as the access dialog sees it: its level, and the levels it takes. */
function page(takes = () => true) {
  const p = { access: 'user', code: null };
  p.accept = (access, code) => {
    if (!takes(access)) return 'refused';
    p.access = access;
    p.code = code;
    return undefined;
  };
  return p;
}

test('a level unlocked on one page is the level of every page opened later in the session, until locked', () => {
  const storage = memoryStorage();
  const first = page();
  assert.equal(takeAccess(first.accept, 'engineering', 4711, storage), undefined);
  for (const name of ['device', 'commissioning', 'site', 'device again']) {
    const next = page();
    restoreSessionAccess(next.accept, storage);
    assert.deepEqual([next.access, next.code], ['engineering', 4711], name);
  }
  const here = page();
  restoreSessionAccess(here.accept, storage);
  lockAccess(here.accept, storage);
  assert.equal(here.access, 'user', 'the page that locks');
  const after = page();
  restoreSessionAccess(after.accept, storage);
  assert.equal(after.access, 'user');
});

test('a level a page refuses is not kept, and what is kept but unknown gives User', () => {
  const storage = memoryStorage();
  const onlyEngineering = page((access) => access === 'engineering');
  assert.equal(takeAccess(onlyEngineering.accept, 'sales', 6047, storage), 'refused');
  const next = page();
  restoreSessionAccess(next.accept, storage);
  assert.equal(next.access, 'user');
  for (const kept of ['{not json', '{"access":"root","code":1}', '"engineering"', 'null']) {
    storage.setItem(ACCESS_KEY, kept);
    const p = page();
    restoreSessionAccess(p.accept, storage);
    assert.equal(p.access, 'user', kept);
  }
});

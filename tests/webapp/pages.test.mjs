import { test } from 'node:test';
import assert from 'node:assert/strict';
import { versionLines } from '../../webapp/js/page-common.js';
import { readFragment, makeFragment } from '../../webapp/js/session.js';

test('version text: lines split at <br/>, indentation and any markup dropped', () => {
  const text = 'TVA (Tolvastra)<br/>\t\t\t\t\t\t\t  Version 2.0, released 2017-10-04<br/>\t\t\t\t\t\t\t  Maker. <img src=x onerror=alert(1)>All rights reserved.';
  assert.deepEqual(versionLines(text), ['TVA (Tolvastra)', 'Version 2.0, released 2017-10-04', 'Maker. All rights reserved.']);
});

test('page state travels in the fragment only, and bad parts are ignored', () => {
  assert.equal(makeFragment({ conn: 12, dev: 3 }), '#conn=12&dev=3');
  assert.equal(makeFragment({ conn: null, dev: 3 }), '#dev=3');
  assert.deepEqual(readFragment('#conn=12&dev=3'), { conn: 12, dev: 3 });
  assert.deepEqual(readFragment('#conn=1;DROP&dev=x&other=5'), { conn: null, dev: null });
  assert.deepEqual(readFragment(''), { conn: null, dev: null });
});

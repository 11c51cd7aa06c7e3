import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { makeBackup, backupFileName, readBackup, compareBackup, restoreChanges } from '../../webapp/js/lib/backup.js';

const profile = JSON.parse(readFileSync(new URL('./fixtures/profile.json', import.meta.url)));
const device = { address: 3, code: 0x1234, profile };

test('a backup holds the setting values only and survives a round trip', () => {
  const b = makeBackup(device, { rated_current: 100, current_l1: 55, baud: 2 }, new Date('2026-12-15T08:30:00Z'));
  assert.deepEqual(b.values, { rated_current: 100, baud: 2 }, 'live values are not settings');
  assert.equal(backupFileName(b), 'vsx-30-addr3-2026-12-15-08-30-00.json');
  assert.deepEqual(readBackup(JSON.stringify(b), profile).backup, b);
});

test('foreign, broken and other-model files are refused with a reason', () => {
  const good = makeBackup(device, {});
  const cases = [
    ['{', 'backup.error.notJson'],
    ['{"hello":1}', 'backup.error.notBackup'],
    [JSON.stringify({ ...good, values: null }), 'backup.error.notBackup'],
    [JSON.stringify({ ...good, version: 2 }), 'backup.error.version'],
    [JSON.stringify({ ...good, model: 'other' }), 'backup.error.model'],
  ];
  for (const [text, key] of cases) assert.equal(readBackup(text, profile).error, key, text);
});

test('comparison marks differences and invalid values; restore takes chosen valid differences', () => {
  const backup = { values: { rated_current: 125, ramp_offset: -5, parity: 7, baud: 2, unknown_reg: 1 } };
  const current = { rated_current: 100, ramp_offset: -5, baud: 2 };
  const rows = compareBackup(profile, backup, current);
  const view = Object.fromEntries(rows.map((r) => [r.register.id, [r.differs, r.valid]]));
  assert.deepEqual(view, {
    rated_current: [true, true],
    ramp_offset: [false, true],
    baud: [false, true],
    parity: [true, false], // 7 is none of the choices
  });
  const all = new Set(['rated_current', 'ramp_offset', 'parity', 'baud']);
  assert.deepEqual(restoreChanges(rows, all).map((c) => [c.register.id, c.raw]), [['rated_current', 125]]);
  assert.deepEqual(restoreChanges(rows, new Set()), []);
});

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

test('dashboard picks the motor state and the currents from the profile', async () => {
  const { stateRegister, currentRegisters, stateClass } = await import('../../webapp/js/dashboard-view.js');
  const profile = {
    registers: [
      { id: 'current_l1', kind: 'live', unit: 'A' },
      { id: 'last_trip', kind: 'live', choices: [{ value: 0, name: 'No trip' }] },
      { id: 'motor_state', kind: 'live', choices: [{ value: 0, name: 'Stopped' }, { value: 2, name: 'Running' }, { value: 4, name: 'Tripped' }] },
      { id: 'nominal_current', kind: 'setting', unit: 'A' },
    ],
  };
  const state = stateRegister(profile);
  assert.equal(state.id, 'motor_state');
  assert.deepEqual(currentRegisters(profile).map((r) => r.id), ['current_l1']);
  assert.deepEqual([0, 2, 4, 9].map((v) => stateClass(state, v)), ['', 'ok', 'fail', '']);
});

test('dashboard shows a value the device reports as not available (null) in either language', async () => {
  const { readFileSync } = await import('node:fs');
  const { parseLanguageFile, setTexts } = await import('../../webapp/js/i18n.js');
  const { parseReadAnswer } = await import('../../webapp/js/profiles.js');
  const { valueText } = await import('../../webapp/js/dashboard-view.js');
  const answer = JSON.parse('[{"key":"voltage","address":120,"success":"true","value":null},'
    + '{"key":"current","address":100,"success":"true","value":12.500000},'
    + '{"key":"gone","address":102,"success":"false"}]');
  const values = parseReadAnswer(answer, { withNotAvailable: true });
  assert.deepEqual(values, { voltage: null, current: 12.5 });
  assert.deepEqual(parseReadAnswer(answer), { current: 12.5 }, 'settings and backups never see null');
  const float = { format: 'FLOAT', scale: 1, unit: 'V' };
  for (const [file, text, current] of [['en', 'not available', '12.50 V'], ['de', 'nicht verfügbar', '12,50 V']]) {
    setTexts(parseLanguageFile(readFileSync(new URL(`../../webapp/languages/${file}.jsonp`, import.meta.url), 'utf8')));
    assert.equal(valueText(float, values.voltage), text, file);
    assert.equal(valueText(float, values.current), current, file);
    assert.equal(valueText(float, values.gone), '–', file);
  }
  setTexts({});
});

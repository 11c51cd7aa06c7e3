import { test } from 'node:test';
import assert from 'node:assert/strict';
import { motorMoving } from '../../webapp/js/dashboard/motor-start.js';
import { isTripped } from '../../webapp/js/dashboard/view.js';

test('Start is held back while the motor turns or starts, not when stopped, tripped or unknown', () => {
  const state = { id: 'motor_state', choices: [{ value: 0, name: 'Gestoppt', en: 'Stopped' }, { value: 1, name: 'Startet', en: 'Starting' }, { value: 2, name: 'Läuft', en: 'Running' }, { value: 4, name: 'Ausgelöst', en: 'Tripped' }] };
  const cases = [[0, false], [1, true], [2, true], [4, false], [undefined, false], [null, false]];
  for (const [raw, moving] of cases) assert.equal(motorMoving(state, raw, isTripped), moving, String(raw));
  assert.equal(motorMoving(null, 2, isTripped), false);
});

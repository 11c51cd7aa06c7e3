import { test } from 'node:test';
import assert from 'node:assert/strict';
import { agreeToStart, motorMoving } from '../../webapp/js/dashboard/motor-start.js';
import { isTripped } from '../../webapp/js/dashboard/view.js';

function memoryStore(initial = {}) {
  const data = { ...initial };
  return { getItem: (k) => data[k] ?? null, setItem: (k, v) => { data[k] = String(v); } };
}

test('a motor start is asked for once per device and session, and a refusal is not remembered', async () => {
  const store = memoryStore();
  const asked = [];
  const answers = [false, true, true];
  const ask = async (device) => { asked.push(device.address); return answers.shift(); };
  const first = { address: 1, code: 0x1234 };
  const second = { address: 2, code: 0x1234 };
  assert.equal(await agreeToStart(first, ask, store), false);
  assert.equal(await agreeToStart(first, ask, store), true);
  assert.equal(await agreeToStart(first, ask, store), true);
  assert.equal(await agreeToStart(second, ask, store), true);
  assert.deepEqual(asked, [1, 1, 2]);
  // Another device model at an address agreed to before is asked again.
  const swapped = { address: 1, code: 0x9999 };
  assert.equal(await agreeToStart(swapped, async () => false, store), false);
});

test('a damaged session record asks again instead of starting unasked', async () => {
  for (const stored of ['not json', '{"a":1}', '"1234@1"']) {
    const store = memoryStore({ 'tolvastra.motorStartAgreed': stored });
    let asked = 0;
    assert.equal(await agreeToStart({ address: 1, code: 0x1234 }, async () => { asked += 1; return false; }, store), false, stored);
    assert.equal(asked, 1, stored);
  }
});

test('Start is held back while the motor turns or starts, not when stopped, tripped or unknown', () => {
  const state = { id: 'motor_state', choices: [{ value: 0, name: 'Gestoppt', en: 'Stopped' }, { value: 1, name: 'Startet', en: 'Starting' }, { value: 2, name: 'Läuft', en: 'Running' }, { value: 4, name: 'Ausgelöst', en: 'Tripped' }] };
  const cases = [[0, false], [1, true], [2, true], [4, false], [undefined, false], [null, false]];
  for (const [raw, moving] of cases) assert.equal(motorMoving(state, raw, isTripped), moving, String(raw));
  assert.equal(motorMoving(null, 2, isTripped), false);
});

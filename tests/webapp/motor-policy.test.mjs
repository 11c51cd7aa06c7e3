import { test } from 'node:test';
import assert from 'node:assert/strict';
import { offerOf, questionOf, mayRun, preTicked, MOTOR_COMMANDS } from '../../webapp/js/lib/motor-policy.js';
import { lineOf, deviceIdentity } from '../../webapp/js/lib/device-identity.js';

function memoryStore(initial = {}) {
  const data = { ...initial };
  return { data, getItem: (k) => data[k] ?? null, setItem: (k, v) => { data[k] = String(v); } };
}

const serialLine = lineOf({ tcp: false, port: '/tmp/a/ttySIM' }, '/dev/pts/3');
const gatewayLine = lineOf({ tcp: true, port: 'gw', speed: 502 });
const subjectOf = (identity, tag = 'M1') => ({ tag, line: identity?.line.text, address: identity?.address });

test('Start, Stop and Reset are offered by one rule: Start neither while tripped nor while moving', () => {
  const live = { connected: true, hasCommand: true };
  const cases = [
    ['start', live, true, null],
    ['start', { ...live, tripped: true }, false, 'motor.tripped'],
    ['start', { ...live, moving: true }, false, null],
    ['stop', { ...live, tripped: true }, true, null],
    ['stop', { ...live, moving: true }, true, null],
    ['reset', { ...live, tripped: true }, true, null],
    ['start', { ...live, connected: false }, false, null],
    ['stop', { ...live, connected: false }, false, null],
    ['reset', { ...live, hasCommand: false }, false, null],
  ];
  for (const [action, state, offered, reason] of cases) {
    assert.deepEqual(offerOf(action, state), { offered, reason }, `${action} ${JSON.stringify(state)}`);
  }
});

test('every question names the tag, the line and the address; a stop is never held up', () => {
  const identity = deviceIdentity(serialLine, 1);
  const start = questionOf('start', subjectOf(identity, 'P-101'));
  assert.deepEqual(start.values, { tag: 'P-101', line: '/dev/pts/3', address: 1 });
  assert.equal(start.message, 'motor.confirm');
  assert.equal(questionOf('reset', subjectOf(identity, 'P-101')).message, 'reset.confirm');
  assert.equal(questionOf('stop', subjectOf(identity)), null);
  assert.deepEqual(Object.values(MOTOR_COMMANDS).sort(), ['DeviceDoReset', 'DeviceMotorCancel', 'DeviceStartMotor']);
});

test('a start is agreed once per device identity and session: the same model at unit 1 of another line asks again', async () => {
  const store = memoryStore();
  const asked = [];
  const answers = [false, true, true, true];
  const ask = async (question) => { asked.push(`${question.values.line}#${question.values.address}`); return answers.shift(); };
  const run = (identity) => mayRun('start', { identity, subject: subjectOf(identity), ask, store });
  const onSerial = deviceIdentity(serialLine, 1);
  const onGateway = deviceIdentity(gatewayLine, 1);
  const swapped = deviceIdentity(serialLine, 1, 30210002);
  assert.equal(await run(onSerial), false, 'refused');
  assert.equal(await run(onSerial), true, 'agreed now');
  assert.equal(await run(onSerial), true, 'remembered');
  assert.equal(await run(onGateway), true, 'asked again');
  assert.equal(await run(swapped), true, 'another unit at the same place asked again');
  assert.deepEqual(asked, ['/dev/pts/3#1', '/dev/pts/3#1', 'TCP gw:502#1', '/dev/pts/3#1']);
});

test('a reset asks every time, a device without identity is never agreed, a damaged record asks again', async () => {
  let asked = 0;
  const yes = async () => { asked += 1; return true; };
  const store = memoryStore();
  const identity = deviceIdentity(serialLine, 1);
  for (let i = 0; i < 2; i += 1) assert.equal(await mayRun('reset', { identity, subject: subjectOf(identity), ask: yes, store }), true);
  for (let i = 0; i < 2; i += 1) assert.equal(await mayRun('start', { identity: null, subject: { tag: 'M1' }, ask: yes, store }), true);
  assert.equal(await mayRun('stop', { identity, subject: subjectOf(identity), ask: yes, store }), true);
  assert.equal(asked, 4);
  for (const stored of ['not json', '{"a":1}', `"${identity.key}"`, `[7]`]) {
    const damaged = memoryStore({ 'tolvastra.motorStartAgreed.v2': stored });
    let n = 0;
    assert.equal(await mayRun('start', { identity, subject: subjectOf(identity), ask: async () => { n += 1; return false; }, store: damaged }), false, stored);
    assert.equal(n, 1, stored);
  }
  // An agreement kept under the old model@address key does not carry over.
  const old = memoryStore({ 'tolvastra.motorStartAgreed': '["4660@1"]' });
  let n = 0;
  await mayRun('start', { identity, subject: subjectOf(identity), ask: async () => { n += 1; return false; }, store: old });
  assert.equal(n, 1);
  assert.equal(preTicked(), false);
});

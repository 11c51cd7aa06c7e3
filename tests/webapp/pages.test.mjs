import { test } from 'node:test';
import assert from 'node:assert/strict';
import { versionLines } from '../../webapp/js/lib/page-common.js';
import { readFragment, makeFragment } from '../../webapp/js/lib/session.js';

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

test('an empty or signed id opens no connection rather than connection 0', () => {
  const cases = [
    ['#conn=', { conn: null, dev: null }],
    ['#conn=&dev=', { conn: null, dev: null }],
    ['#conn&dev=3', { conn: null, dev: 3 }],
    ['#conn=-1&dev=+2', { conn: null, dev: null }],
    ['#conn= 4', { conn: null, dev: null }],
    ['#conn=0&dev=0', { conn: 0, dev: 0 }],
    ['conn=7', { conn: 7, dev: null }],
  ];
  for (const [hash, want] of cases) assert.deepEqual(readFragment(hash), want, hash);
});

test('dashboard picks the motor state and the currents from the profile', async () => {
  const { stateRegister, currentRegisters, stateClass } = await import('../../webapp/js/dashboard/view.js');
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

test('a new address that another found device holds is refused, naming it', async () => {
  const { readFileSync } = await import('node:fs');
  const { setTexts } = await import('../../webapp/js/lib/i18n.js');
  const { addressClash, changeLines } = await import('../../webapp/js/device/settings-view.js');
  setTexts({ 'settings.addressTaken': '{address} taken by {device}' });
  const profile = JSON.parse(readFileSync(new URL('./fixtures/profile.json', import.meta.url)));
  const address = profile.registers.find((r) => r.id === 'address');
  const ramp = profile.registers.find((r) => r.id === 'rated_current');
  const devices = [{ address: 1, label: 'VSX at 1' }, { address: 3, label: 'VSM at 3' }];
  const deviceAt = (a, self) => devices.find((d) => d.address === a && d.address !== self.address) ?? null;
  const self = devices[1];
  assert.equal(addressClash(self, [{ register: address, raw: 1 }], deviceAt, (d) => d.label).text, '1 taken by VSX at 1');
  assert.equal(addressClash(self, [{ register: address, raw: 5 }], deviceAt, (d) => d.label), null);
  assert.equal(addressClash(self, [{ register: address, raw: 3 }], deviceAt, (d) => d.label), null);
  assert.equal(addressClash(self, [{ register: ramp, raw: 1 }], deviceAt, (d) => d.label), null);
  assert.equal(changeLines([{ register: address, raw: 5 }, { register: ramp, raw: 125 }], { address: 3, rated_current: 120 }, 'en'),
    'Address: 3 → 5\nRated current: 12.0 A → 12.5 A');
});

test('after writing, the read-back says OK or names what the device holds instead', async () => {
  const { setTexts } = await import('../../webapp/js/lib/i18n.js');
  const { readBackText } = await import('../../webapp/js/device/settings-view.js');
  setTexts({
    'write.count': '{count} written ({names}),', 'write.countOne': 'one written ({names}),',
    'write.readBackOk': 'read back: OK.', 'write.readBackDiffers': 'read back differs: {list}.', 'write.differs': '{name} holds {value}',
  });
  const ramp = { id: 'ramp', name: 'Ramp', unit: 's', scale: 1 };
  const limit = { id: 'limit', name: 'Limit', unit: '%', scale: 1 };
  const changes = [{ register: ramp, raw: 17 }, { register: limit, raw: 300 }];
  assert.equal(readBackText([ramp, limit], changes, { ramp: 17, limit: 300 }, 'en'), '2 written (Ramp, Limit), read back: OK.');
  assert.equal(readBackText([ramp, limit], changes, { ramp: 17, limit: 250 }, 'en'), '2 written (Ramp, Limit), read back differs: Limit holds 250 %.');
  assert.equal(readBackText([ramp], changes, { ramp: 17 }, 'en'), 'one written (Ramp), read back: OK.');
  assert.equal(readBackText([], changes, {}, 'en'), '');
});

test('a start on a tripped starter is refused with the trip named; other states let it through', async () => {
  const { setTexts } = await import('../../webapp/js/lib/i18n.js');
  const { startRefusal, isStarting } = await import('../../webapp/js/dashboard/view.js');
  const { localizeProfile } = await import('../../webapp/js/lib/profiles.js');
  setTexts({ 'motor.trippedBecause': 'tripped ({trip}): reset first', 'motor.tripped': 'tripped: reset first' });
  const profile = localizeProfile({
    registers: [
      { id: 'motor_state', kind: 'live', choices: [{ value: 0, name: { en: 'Stopped', de: 'Gestoppt' } }, { value: 1, name: { en: 'Starting', de: 'Anlauf' } }, { value: 4, name: { en: 'Tripped', de: 'Ausgelöst' } }] },
      { id: 'last_trip', kind: 'live', choices: [{ value: 2, name: { en: 'Phase loss', de: 'Phasenausfall' } }] },
    ],
  }, 'de');
  assert.equal(startRefusal(profile, { motor_state: 4, last_trip: 2 }), 'tripped (Phasenausfall): reset first');
  assert.equal(startRefusal(profile, { motor_state: 4 }), 'tripped: reset first');
  assert.equal(startRefusal(profile, { motor_state: 0 }), null);
  assert.equal(startRefusal(profile, {}), null);
  assert.ok(isStarting(profile.registers[0], 1) && !isStarting(profile.registers[0], 0));
});

test('dashboard shows a value the device reports as not available (null) in either language', async () => {
  const { readFileSync } = await import('node:fs');
  const { parseLanguageFile, setTexts } = await import('../../webapp/js/lib/i18n.js');
  const { parseReadAnswer } = await import('../../webapp/js/lib/profiles.js');
  const { valueText } = await import('../../webapp/js/dashboard/view.js');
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

test('the device and commissioning pages read the connection and its line alike', async () => {
  const { lineText, connectionHeading, loadConnection, watchConnection } = await import('../../webapp/js/lib/connection-watch.js');
  const serial = { port: '/dev/ttyUSB0', speed: 19200, parity: 'E', stopBits: 1, tcp: false };
  const tcp = { port: '10.0.0.5', speed: 502, tcp: true };
  assert.equal(connectionHeading(serial), '/dev/ttyUSB0 · 19200 8E1');
  assert.equal(connectionHeading(tcp), 'TCP 10.0.0.5:502');
  assert.equal(connectionHeading(null), '');
  const choice = (comm, value, setting) => ({ register: { comm, choices: [{ value, setting }] }, raw: value });
  assert.equal(lineText(serial, [choice('baudRate', 3, '9600'), choice('parity', 0, 'conf.connection.parity.no'), choice('stopBits', 2, '2')]), '9600 8N2');
  assert.equal(lineText(serial, [choice('parity', 2, 'conf.connection.parity.odd')]), '19200 8O1');

  const row = { Id: 7, Port: '/dev/ttyUSB0', Speed: '19200', Parity: 'E', StopBits: '1' };
  const asked = [];
  const api = async (command, arg) => { asked.push(arg.query); return { results: [row] }; };
  assert.equal((await loadConnection(7, api)).port, '/dev/ttyUSB0');
  assert.equal(await loadConnection(null, api), null);
  assert.equal(asked.length, 1, 'no query without a connection id');
  assert.equal(await loadConnection(7, async () => { throw new Error('database busy'); }), null);

  // Each loss is reported and the watch goes on; another failure ends it.
  const answers = [Promise.reject(Object.assign(new Error('lost'), { code: 0 })), Promise.resolve('back'),
    Promise.reject(Object.assign(new Error('lost'), { code: 0 })), Promise.reject(Object.assign(new Error('no host'), { code: -1 }))];
  let subscriptions = 0;
  let losses = 0;
  await new Promise((resolve) => {
    watchConnection(() => { losses += 1; }, () => { subscriptions += 1; const a = answers.shift(); if (!answers.length) setTimeout(resolve, 10); return a; });
  });
  assert.equal(losses, 2);
  assert.equal(subscriptions, 4);
});

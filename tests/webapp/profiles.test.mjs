import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  parseCode, indexProfiles, loadProfiles, describeDevices, buildReadArgs, parseReadAnswer,
  buildApplyArgs, addressAfter, buildResetArg, buildMotorArg, canEdit, groupSettings, profileProblems,
} from '../../webapp/js/lib/profiles.js';

const profile = JSON.parse(readFileSync(new URL('./fixtures/profile.json', import.meta.url)));
const reg = (id) => profile.registers.find((r) => r.id === id);
const device = { address: 3, code: 0x1234, profile };

test('devices are matched to profiles by device-ID code in any number form', () => {
  assert.deepEqual([parseCode('0x1234'), parseCode('4660'), parseCode(4660), parseCode('12a')], [4660, 4660, 4660, NaN]);
  const byCode = indexProfiles([profile]);
  const devices = describeDevices([{ deviceIDCode: '4660', address: 3 }, { deviceIDCode: '77', address: 9 }], byCode);
  assert.equal(devices[0].profile.model, 'vsx-30');
  assert.equal(devices[1].profile, null);
  assert.deepEqual(profileProblems({ ...profile, registers: [{ id: 'a"b', register: 1 }] }), ['register id a"b']);
});

test('loading reads the index and reports unreadable profiles without failing', async () => {
  const files = { 'p/index.json': { profiles: [{ model: 'vsx-30', file: 'vsx-30.json' }, 'broken.json'] }, 'p/vsx-30.json': profile };
  const fetchImpl = async (url) => ({ json: async () => { if (!(url in files)) throw new Error('404'); return files[url]; } });
  const { profiles, byCode, failed } = await loadProfiles(fetchImpl, 'p/');
  assert.equal(profiles.length, 1);
  assert.ok(byCode.has(0x1234));
  assert.equal(failed[0].name, 'broken.json');
});

test('read arguments: one command per word order, exact member texts', () => {
  const args = buildReadArgs(device, [reg('current_l1'), reg('energy'), reg('voltage')]);
  assert.deepEqual(args, [
    {
      device_address: 3, device_id: 'VSX 30', device_endianness: 'MSW', abortOnFail: false,
      registers: {
        current_l1: { address: '100', length: '1', format: 'UINT' },
        voltage: { address: '120', length: '2', format: 'FLOAT' },
      },
    },
    {
      device_address: 3, device_id: 'VSX 30', device_endianness: 'LSW', abortOnFail: false,
      registers: { energy: { address: '110', length: '2', format: 'UINT' } },
    },
  ]);
  const answer = JSON.parse('[{"key":"current_l1","address":100,"success":"true","value":123},{"key":"voltage","address":120,"success":"false"}]');
  assert.deepEqual(parseReadAnswer(answer), { current_l1: 123 });
});

test('apply arguments: one command per setting, comm settings last in one command with update-props', () => {
  const changes = [
    { register: reg('parity'), raw: 0 },
    { register: reg('rated_current'), raw: 125 },
    { register: reg('address'), raw: 7 },
    { register: reg('baud'), raw: 1 },
  ];
  const args = buildApplyArgs(device, changes).map((a) => a.arg);
  assert.deepEqual(args, [
    { device_address: 3, device_id: 'VSX 30', device_endianness: 'MSW',
      values: { rated_current: { address: '200', length: '1', format: 'UINT', value: '125' } } },
    { device_address: 3, device_id: 'VSX 30', device_endianness: 'MSW', values: {
      address: { address: '300', length: '1', format: 'UINT', value: '7', 'update-props': 'address', 'update-props-value': '7' },
      baud: { address: '301', length: '1', format: 'UINT', value: '1', 'update-props': 'baudRate', 'update-props-value': '9600' },
      parity: { address: '302', length: '1', format: 'UINT', value: '0', 'update-props': 'parity', 'update-props-value': 'conf.connection.parity.no' },
    } },
  ]);
  assert.deepEqual(Object.keys(args[1].values), ['address', 'baud', 'parity'], 'address before line settings');
  assert.equal(addressAfter(device, changes), 7);
});

test('over TCP line settings are written without update-props; the address still follows', () => {
  const [only] = buildApplyArgs(device, [{ register: reg('baud'), raw: 1 }, { register: reg('address'), raw: 5 }], { tcp: true });
  assert.equal(only.arg.values.baud['update-props'], undefined);
  assert.equal(only.arg.values.address['update-props'], 'address');
  assert.throws(() => buildApplyArgs(device, [{ register: reg('baud'), raw: 9 }]), /No setting text/);
});

test('reset and motor arguments; access levels; groups', () => {
  assert.deepEqual(buildResetArg(device), { device_address: 3, device_id: 'VSX 30', reset_address: '1025', send: '0x55AA' });
  assert.deepEqual(buildMotorArg(device), { device_address: 3, startAddress: '0x0400' });
  assert.equal(buildMotorArg({ address: 1, profile: { registers: [] } }), null);
  const table = [['user', 'user', true], ['sales', 'user', false], ['sales', 'sales', true], ['engineering', 'sales', false], ['user', 'engineering', true]];
  for (const [need, have, ok] of table) assert.equal(canEdit({ access: need }, have), ok, `${need} with ${have}`);
  assert.deepEqual(groupSettings(profile).map((g) => [g.id, g.registers.length]), [['motor', 2], ['comm', 3]]);
});

test('the shipped profiles load and give complete command arguments', async () => {
  const base = new URL('../../webapp/profiles/', import.meta.url);
  const fetchImpl = async (url) => ({ json: async () => JSON.parse(readFileSync(new URL(url, base))) });
  const { profiles, failed } = await loadProfiles(fetchImpl, '');
  assert.deepEqual(failed, []);
  assert.ok(profiles.length >= 1);
  for (const p of profiles) {
    const dev = { address: 1, code: parseCode(p.deviceIdCode), profile: p };
    for (const arg of buildReadArgs(dev, p.registers)) {
      for (const entry of Object.values(arg.registers)) assert.ok(!Number.isNaN(parseCode(entry.address)), p.model);
    }
    // Every comm choice carries the text the host needs to follow the change.
    const comm = p.registers.filter((r) => r.comm && r.comm !== 'address');
    for (const r of comm) for (const c of r.choices) assert.doesNotThrow(() => buildApplyArgs(dev, [{ register: r, raw: c.value }]), `${p.model} ${r.id}`);
    assert.ok(buildMotorArg(dev) && buildResetArg(dev), `${p.model} commands`);
  }
});

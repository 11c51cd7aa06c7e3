import { test } from 'node:test';
import assert from 'node:assert/strict';
import { manualConnect, autoConnect } from '../../webapp/js/connect.js';
import { QueryError } from '../../webapp/js/query.js';

// A scripted host: answers[command] is a function (arg, state) -> text or
// throws; every call is recorded as "Command" or "Command:arg".
function scriptedApi(answers) {
  const calls = [];
  const api = async (command, arg) => {
    calls.push(arg === undefined ? command : `${command}:${typeof arg === 'string' ? arg : JSON.stringify(arg)}`);
    const a = answers[command];
    if (!a) throw new QueryError(-1, 'The query has been canceled');
    return a(arg);
  };
  return { api, calls };
}

const devices = '[{"deviceIDCode":"4660","address":3}]';
const saved = '{"id":"9","port":"/dev/ttyUSB0","baud_rate":19200,"parity":"E","stop_bits":1,"timeout":100,"min_address":3,"max_address":3,"devicesCount":1}';

test('manual connect: scan, done, list, save (no "Auto" in the save argument)', async () => {
  let resolveScan;
  const counts = [];
  const { api, calls } = scriptedApi({
    ModbusConnect: () => new Promise((r) => { resolveScan = r; }),
    ManualConnect_QueryStatus: () => { setTimeout(() => resolveScan('{"devicesCount": 1}'), 5); return '{"foundDevices": 1}'; },
    ManualConnect_Done: () => '',
    GetDevicesJSON: () => devices,
    SaveConnectionInfo: () => saved,
  });
  const out = await manualConnect({ port: 'ttyUSB0' }, { api, onProgress: (n) => counts.push(n), intervalMs: 1 });
  assert.deepEqual(out.devices, [{ deviceIDCode: '4660', address: 3 }]);
  assert.equal(out.saved.id, '9');
  assert.ok(counts.includes(1));
  const tail = calls.filter((c) => !c.startsWith('ManualConnect_QueryStatus'));
  assert.deepEqual(tail, ['ModbusConnect:{"port":"ttyUSB0"}', 'ManualConnect_Done', 'GetDevicesJSON', 'SaveConnectionInfo']);
});

test('manual connect that fails is stored, then the scan is cancelled to free the port', async () => {
  const { api, calls } = scriptedApi({
    ModbusConnect: () => { throw new QueryError(0, 'Error connecting with the given parameters\n{"port":"ttyS9"}'); },
    ManualConnect_QueryStatus: () => '{"foundDevices": 0}',
    ManualConnect_Cancel: () => '',
    GetDevicesJSON: () => '[]',
    SaveConnectionInfo: () => saved,
  });
  const out = await manualConnect({ port: 'ttyS9' }, { api, intervalMs: 1 });
  assert.equal(out.error.code, 0);
  const tail = calls.filter((c) => !c.startsWith('ManualConnect_QueryStatus'));
  assert.deepEqual(tail.slice(-2), ['SaveConnectionInfo', 'ManualConnect_Cancel']);
});

test('manual connect cancelled by the user sends ManualConnect_Cancel and nothing else', async () => {
  const ac = new AbortController();
  const { api, calls } = scriptedApi({
    ModbusConnect: () => new Promise(() => {}),
    ManualConnect_QueryStatus: () => { ac.abort(); return '{"foundDevices": 0}'; },
    ManualConnect_Cancel: () => '',
  });
  const out = await manualConnect({ port: 'ttyUSB0' }, { api, signal: ac.signal, intervalMs: 1 });
  assert.deepEqual(out, { cancelled: true });
  assert.equal(calls.at(-1), 'ManualConnect_Cancel');
  assert.ok(!calls.includes('SaveConnectionInfo'));
});

test('auto search: progress until the status query ends, then list and save with "Auto"', async () => {
  const statuses = ['{"percent": 0.000000, "phase": 0, "foundDevices": 0}', '{"percent": 0.015556, "phase": 1, "foundDevices": 1}'];
  const seen = [];
  const { api, calls } = scriptedApi({
    ModbusAutoConnect: () => 'Autoconnect started',
    AutoConnect_QueryStatus: () => { const s = statuses.shift(); if (!s) throw new QueryError(5, 'There is no active autoconnection'); return s; },
    GetDevicesJSON: () => devices,
    SaveConnectionInfo: () => saved,
  });
  const out = await autoConnect('ttyUSB0', { api, onProgress: (s) => seen.push(s.phase), intervalMs: 1 });
  assert.deepEqual(seen, [0, 1]);
  assert.equal(out.devices.length, 1);
  assert.equal(calls[0], 'ModbusAutoConnect:{"port":"ttyUSB0"}');
  assert.equal(calls.at(-1), 'SaveConnectionInfo:Auto');
});

test('auto search cancelled by the user sends AutoConnect_Cancel', async () => {
  const ac = new AbortController();
  const { api, calls } = scriptedApi({
    ModbusAutoConnect: () => 'Autoconnect started',
    AutoConnect_QueryStatus: () => { ac.abort(); return '{"percent": 0.1, "phase": 0, "foundDevices": 0}'; },
    AutoConnect_Cancel: () => '',
  });
  assert.deepEqual(await autoConnect('ttyUSB0', { api, signal: ac.signal, intervalMs: 1 }), { cancelled: true });
  assert.equal(calls.at(-1), 'AutoConnect_Cancel');
});

test('applying stops at the first failed command and names what was and was not written', async () => {
  const { readFileSync } = await import('node:fs');
  const { applyChanges } = await import('../../webapp/js/device-io.js');
  const profile = JSON.parse(readFileSync(new URL('./fixtures/profile.json', import.meta.url)));
  const reg = (id) => profile.registers.find((r) => r.id === id);
  const device = { address: 3, code: 0x1234, profile };
  const sent = [];
  const api = async (command, arg) => {
    sent.push(Object.keys(arg.values).join(','));
    if (arg.values.ramp_offset) throw new QueryError(1, 'Failed setting value -5 to register 0xC9 (l:1). Device: VSX 30 at address 3.');
    return 'Everything done';
  };
  const changes = [{ register: reg('rated_current'), raw: 120 }, { register: reg('ramp_offset'), raw: -5 }, { register: reg('address'), raw: 4 }];
  const out = await applyChanges(device, changes, { api });
  assert.deepEqual(sent, ['rated_current', 'ramp_offset']);
  assert.deepEqual(out.written.map((r) => r.id), ['rated_current']);
  assert.deepEqual(out.failed.registers.map((r) => r.id), ['ramp_offset']);
  assert.equal(out.failed.error.code, 1);
  assert.deepEqual(out.skipped.map((r) => r.id), ['address']);
});

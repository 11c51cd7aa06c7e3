import { test } from 'node:test';
import assert from 'node:assert/strict';
import { manualConnect, saveConnection } from '../../webapp/js/lib/connect.js';
import { QueryError } from '../../webapp/js/lib/query.js';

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
    ExecuteSelectQuery: () => '{"results":[]}',
  });
  const out = await manualConnect({ port: 'ttyUSB0' }, { api, onProgress: (n) => counts.push(n), intervalMs: 1 });
  assert.deepEqual(out.devices, [{ deviceIDCode: '4660', address: 3 }]);
  assert.equal(out.saved.id, '9');
  assert.ok(counts.includes(1));
  const tail = calls.filter((c) => !c.startsWith('ManualConnect_QueryStatus'));
  assert.deepEqual(tail.slice(0, 4), ['ModbusConnect:{"port":"ttyUSB0"}', 'ManualConnect_Done', 'GetDevicesJSON', 'SaveConnectionInfo']);
});

test('manual connect that fails stores nothing and cancels the scan to free the port', async () => {
  const { api, calls } = scriptedApi({
    ModbusConnect: () => { throw new QueryError(0, 'Error connecting with the given parameters\n{"port":"ttyS9"}'); },
    ManualConnect_QueryStatus: () => '{"foundDevices": 0}',
    ManualConnect_Cancel: () => '',
  });
  const out = await manualConnect({ port: 'ttyS9' }, { api, intervalMs: 1 });
  assert.equal(out.error.code, 0);
  assert.equal(out.saved, undefined);
  const tail = calls.filter((c) => !c.startsWith('ManualConnect_QueryStatus'));
  assert.deepEqual(tail, ['ModbusConnect:{"port":"ttyS9"}', 'ManualConnect_Cancel']);
});

test('a repeated connection folds its new row into the older row of the same bus', async () => {
  const run = async (older) => {
    const { api, calls } = scriptedApi({
      SaveConnectionInfo: () => saved,
      ExecuteSelectQuery: () => JSON.stringify({ results: older }),
      ExecuteQuery: () => 'Query succesfully run',
    });
    return { row: await saveConnection(api, undefined), calls };
  };
  const repeat = await run([{ ID: '4' }]);
  assert.equal(repeat.row.id, '4');
  const select = JSON.parse(repeat.calls[1].slice('ExecuteSelectQuery:'.length)).query;
  assert.match(select, /Port = '\/dev\/ttyUSB0' AND Speed = 19200 AND Parity = 'E' AND StopBits = 1 AND Timeout = 100 AND MinAddr = 3 AND MaxAddr = 3 AND IsSuccessful = 1 AND ID <> 9/);
  const merge = JSON.parse(repeat.calls[2].slice('ExecuteQuery:'.length)).query;
  assert.match(merge, /^UPDATE connections SET Timestamp = \(SELECT Timestamp FROM connections WHERE ID = 9\), DevicesCount = 1, IsSuccessful = 1 WHERE ID = 4; DELETE FROM connections WHERE ID = 9$/);

  const first = await run([]);
  assert.equal(first.row.id, '9');
  assert.ok(!first.calls.some((c) => c.startsWith('ExecuteQuery')));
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

test('applying stops at the first failed command and names what was and was not written', async () => {
  const { readFileSync } = await import('node:fs');
  const { applyChanges } = await import('../../webapp/js/lib/device-io.js');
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

test('reads and writes on one device never overlap on the bus, even when one of them fails', async () => {
  const { readFileSync } = await import('node:fs');
  const { readValues, applyChanges } = await import('../../webapp/js/lib/device-io.js');
  const profile = JSON.parse(readFileSync(new URL('./fixtures/profile.json', import.meta.url)));
  const reg = (id) => profile.registers.find((r) => r.id === id);
  const device = { address: 3, code: 0x1234, profile };
  let busy = 0;
  const log = [];
  // Each command holds the "bus" across a few turns of the event loop, so an
  // unqueued second command would start while the first is still running.
  const api = async (command) => {
    busy += 1;
    log.push(`${command}:start:${busy}`);
    for (let i = 0; i < 3; i += 1) await new Promise((r) => setTimeout(r, 1));
    busy -= 1;
    log.push(`${command}:end`);
    if (command === 'DeviceApplySettings') throw new QueryError(1, 'refused');
    return [{ key: 'rated_current', success: 'true', value: 100 }];
  };
  const results = await Promise.all([
    readValues(device, [reg('rated_current')], api),
    applyChanges(device, [{ register: reg('rated_current'), raw: 120 }], { api }),
    readValues(device, [reg('rated_current')], api),
  ]);
  assert.deepEqual(log, [
    'DeviceReadValuesSafe:start:1', 'DeviceReadValuesSafe:end',
    'DeviceApplySettings:start:1', 'DeviceApplySettings:end',
    'DeviceReadValuesSafe:start:1', 'DeviceReadValuesSafe:end',
  ]);
  assert.deepEqual(results[0], { rated_current: 100 });
  assert.equal(results[1].failed.error.code, 1);
  assert.deepEqual(results[2], { rated_current: 100 }, 'a failed write does not stop the queue');
});

test('the demo line is offered only when its file names a usable serial line', async () => {
  const { demoLineArg, readDemoLine } = await import('../../webapp/js/connections/demo-line.js');
  const line = { port: '/run/user/1000/tolvastra-sim-tty', baud: 19200, parity: 'E', stopBits: 1, minAddress: 1, maxAddress: 3 };
  assert.deepEqual(demoLineArg(line), {
    port: line.port, baud_rate: 19200, parity: 'E', stop_bits: 1, min_address: 1, max_address: 3, timeout: 100,
  });
  for (const bad of [null, [], 'x', { ...line, port: 5 }, { ...line, baud: 1234 }, { ...line, parity: 'X' }, { ...line, maxAddress: 0 }, { ...line, port: '192.168.0.1' }]) {
    assert.equal(demoLineArg(bad), null, JSON.stringify(bad));
  }
  const answer = (status, body) => async () => ({ ok: status === 200, json: async () => (typeof body === 'string' ? JSON.parse(body) : body) });
  assert.equal((await readDemoLine(answer(200, line))).port, line.port);
  assert.equal(await readDemoLine(answer(404, {})), null);
  assert.equal(await readDemoLine(answer(200, '{not json')), null);
  assert.equal(await readDemoLine(async () => { throw new TypeError('offline'); }), null);
});

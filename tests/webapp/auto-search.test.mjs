import { test } from 'node:test';
import assert from 'node:assert/strict';
import { windowLevels, searchPlan, secondsLeft, runAutoSearch } from '../../webapp/js/connections/auto-search.js';
import { QueryError } from '../../webapp/js/lib/query.js';

test('the windows cover every address of the range exactly once, both ends first', () => {
  for (const [lo, hi] of [[1, 247], [1, 20], [5, 5], [10, 12], [100, 131]]) {
    const seen = windowLevels(lo, hi).flat().flatMap(([a, b]) => Array.from({ length: b - a + 1 }, (_, i) => a + i));
    assert.deepEqual(seen.toSorted((x, y) => x - y), Array.from({ length: hi - lo + 1 }, (_, i) => lo + i), `${lo}-${hi}`);
  }
  assert.deepEqual(windowLevels(1, 247)[0], [[1, 11], [237, 247]]);
  assert.deepEqual(windowLevels(1, 10), [[[1, 10]]]);
});

test('the plan tries every chosen line setting on one level before the next level', () => {
  const plan = searchPlan({ bauds: [19200, 4800], min: 1, max: 40 });
  assert.deepEqual(plan.slice(0, 3), [
    { baud: 4800, parity: 'N', stopBits: 1, from: 1, to: 11 },
    { baud: 4800, parity: 'N', stopBits: 1, from: 30, to: 40 },
    { baud: 4800, parity: 'E', stopBits: 1, from: 1, to: 11 },
  ]);
  assert.deepEqual(plan[12], { baud: 19200, parity: 'N', stopBits: 1, from: 1, to: 11 });
  assert.equal(plan[24].from, 12);
});

test('the time left follows the measured pace, with the nominal pace at first', () => {
  assert.equal(secondsLeft({ addressesLeft: 100, fullScan: 20, tried: 0, elapsed: 0 }), 36);
  assert.equal(secondsLeft({ addressesLeft: 100, fullScan: 20, tried: 10, elapsed: 1 }), 12);
});

// A bus answering only at `line` (e.g. "4800E1") at the listed addresses.
function busApi({ line, addresses, portError }) {
  const calls = [];
  let found = [];
  const api = async (command, arg) => {
    calls.push(arg === undefined ? command : `${command}:${typeof arg === 'string' ? arg : JSON.stringify(arg)}`);
    switch (command) {
      case 'ModbusConnect': {
        if (portError) throw new QueryError(0, `Error connecting with the given parameters\n${JSON.stringify(arg)}\n${portError}`);
        const here = `${arg.baud_rate}${arg.parity}${arg.stop_bits}` === line;
        found = here ? addresses.filter((a) => a >= arg.min_address && a <= arg.max_address) : [];
        if (!found.length) throw new QueryError(0, `Error connecting with the given parameters\n${JSON.stringify(arg)}`);
        return `{"devicesCount": ${found.length}}`;
      }
      case 'ManualConnect_QueryStatus': return `{"foundDevices": ${found.length}}`;
      case 'GetDevicesJSON': return JSON.stringify(found.map((a) => ({ deviceIDCode: '4660', address: a })));
      case 'SaveConnectionInfo': return '{"id":"3","port":"p","baud_rate":4800,"parity":"E","stop_bits":1,"timeout":100,"min_address":5,"max_address":40,"devicesCount":2}';
      case 'ExecuteSelectQuery': return '{"results":[]}';
      default: return '';
    }
  };
  return { api, calls };
}

test('the first answer ends the probing with a full scan at that setting, saved as automatic', async () => {
  const { api, calls } = busApi({ line: '4800E1', addresses: [5, 40] });
  const stages = [];
  const out = await runAutoSearch({ port: 'ttyUSB0', bauds: [4800, 9600], min: 1, max: 60 }, { api, onProgress: (p) => stages.push(p) });
  assert.deepEqual(out.devices.map((d) => d.address), [5, 40]);
  assert.deepEqual(out.setting, { baud: 4800, parity: 'E', stopBits: 1 });
  const scans = calls.filter((c) => c.startsWith('ModbusConnect')).map((c) => JSON.parse(c.slice(14)));
  assert.deepEqual(scans.map((a) => `${a.baud_rate}${a.parity}${a.stop_bits} ${a.min_address}-${a.max_address}`),
    ['4800N1 1-11', '4800N1 50-60', '4800E1 1-11', '4800E1 1-60']);
  assert.ok(calls.includes('SaveConnectionInfo:Auto'));
  assert.equal(calls.filter((c) => c.startsWith('SaveConnectionInfo')).length, 1);
  assert.deepEqual([...new Set(stages.map((s) => s.stage))], ['probe', 'scan']);
  assert.ok(stages.every((s, i) => i === 0 || s.fraction >= stages[i - 1].fraction));
});

test('a port that cannot be opened ends the search at once with its cause', async () => {
  const { api, calls } = busApi({ portError: 'Serial port /dev/ttyX does not exist (is the adapter plugged in?)' });
  const out = await runAutoSearch({ port: 'ttyX', bauds: [4800, 9600], min: 1, max: 247 }, { api });
  assert.match(out.error.message, /does not exist/);
  assert.equal(calls.filter((c) => c.startsWith('ModbusConnect')).length, 1);
});

test('a silent bus is searched through and nothing is saved', async () => {
  const { api, calls } = busApi({ line: 'none', addresses: [] });
  const out = await runAutoSearch({ port: 'ttyUSB0', bauds: [9600], min: 1, max: 30 }, { api });
  assert.deepEqual(out.devices, []);
  assert.equal(calls.filter((c) => c.startsWith('ModbusConnect')).length, searchPlan({ bauds: [9600], min: 1, max: 30 }).length);
  assert.ok(!calls.some((c) => c.startsWith('SaveConnectionInfo')));
});

test('progress stays a number and never goes back when the clock has not moved', async () => {
  const { api } = busApi({ line: '4800E1', addresses: [5] });
  const stages = [];
  await runAutoSearch({ port: 'ttyUSB0', bauds: [4800], min: 1, max: 20 }, { api, clock: () => 1000, onProgress: (p) => stages.push(p) });
  assert.ok(stages.length > 1);
  assert.ok(stages.every((s) => Number.isFinite(s.fraction)));
  assert.ok(stages.every((s, i) => i === 0 || s.fraction >= stages[i - 1].fraction));
});

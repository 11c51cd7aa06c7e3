import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { readLiveValues, blockRuns, BlockMemory } from '../../webapp/js/lib/block-reads.js';
import { readValues } from '../../webapp/js/lib/device-io.js';
import { registersOfKind, parseCode } from '../../webapp/js/lib/profiles.js';
import { deviceIdentity, lineOf } from '../../webapp/js/lib/device-identity.js';

const vsx = JSON.parse(readFileSync(new URL('../../webapp/profiles/VSX-30.json', import.meta.url)));
const live = registersOfKind(vsx, 'live');
const serialLine = lineOf({ tcp: false, port: '/dev/ttyUSB0' });
const device = { address: 1, code: vsx.deviceIdCode, profile: vsx, identity: deviceIdentity(serialLine, 1) };

class MemoryStore {
  constructor() { this.items = new Map(); }
  getItem(k) { return this.items.has(k) ? this.items.get(k) : null; }
  setItem(k, v) { this.items.set(k, String(v)); }
}

// A starter as the host's two read commands see it: every word holds a value
// of its own; `refuses(address, count)` says which block reads it refuses,
// `silent` makes it answer nothing.
function fakeStarter({ refuses = () => false, silent = false } = {}) {
  const word = (address) => (address * 7 + 3) & 0xffff;
  const requests = [];
  const words = (address, count) => Array.from({ length: count }, (_, i) => word(address + i));
  const decode = (asked, order) => {
    const count = asked.format === 'FLOAT' ? 2 : Number(asked.length);
    let w = words(parseCode(asked.address), count);
    if (order === 'LSW') w = [...w].reverse();
    let big = 0n;
    for (const x of w) big = (big << 16n) | BigInt(x);
    if (asked.format === 'FLOAT') {
      const view = new DataView(new ArrayBuffer(4));
      view.setUint32(0, Number(big));
      const f = view.getFloat32(0);
      return Number.isFinite(f) ? f : null;
    }
    if (asked.format === 'INT') return Number(BigInt.asIntN(16 * count, big));
    return Number(big);
  };
  const api = async (command, arg) => {
    requests.push(command);
    return Object.entries(arg.registers).map(([key, asked]) => {
      if (silent) return { key, success: 'false' };
      if (command === 'DeviceReadMultipleValues') {
        const address = Number(asked.address);
        const count = Number(asked.count);
        if (refuses(address, count)) return { key, success: 'false' };
        return { key, success: 'true', values: words(address, count).map((x) => (x << 16) >> 16) };
      }
      return { key, success: 'true', value: decode(asked, arg.device_endianness) };
    });
  };
  return { api, requests };
}

test('a dashboard reads in blocks and decodes every value as reading them one by one does', async () => {
  const starter = fakeStarter();
  const one = await readValues(device, live, starter.api);
  const before = starter.requests.length;
  const blocks = await readLiveValues(device, live, starter.api, {}, new BlockMemory(new MemoryStore()));
  assert.deepEqual(blocks, one);
  assert.equal(Object.keys(blocks).length, live.length);
  // The VSX-30's live values lie in two runs of adjacent registers.
  assert.deepEqual(starter.requests.slice(before), ['DeviceReadMultipleValues']);
  assert.equal(blockRuns(live, vsx).length, 2);
});

test('a refused block falls back to single reads, is remembered for the session, and a silent device is not taken for a refusal', async () => {
  const cases = [
    { name: 'refuses the second block', refuses: (a) => a === 280, silent: false, values: live.length, blockAfter: ['DeviceReadMultipleValues', 'DeviceReadValuesSafe'] },
    { name: 'silent', refuses: () => false, silent: true, values: 0, blockAfter: ['DeviceReadMultipleValues', 'DeviceReadValuesSafe', 'DeviceReadValuesSafe'] },
  ];
  for (const c of cases) {
    const starter = fakeStarter({ refuses: c.refuses, silent: c.silent });
    const memory = new BlockMemory(new MemoryStore());
    for (let cycle = 0; cycle < 2; cycle += 1) {
      const values = await readLiveValues(device, live, starter.api, {}, memory);
      assert.equal(Object.keys(values).length, c.values, `${c.name}, cycle ${cycle}`);
    }
    starter.requests.length = 0;
    const values = await readLiveValues(device, live, starter.api, {}, memory);
    assert.equal(Object.keys(values).length, c.values, c.name);
    // Refused twice: the block is no longer asked for; a silent device's
    // blocks still are.
    assert.deepEqual(starter.requests, c.blockAfter, c.name);
  }
});

test('what is remembered of one device is not used for another at the same address on another line, nor kept without an identity', async () => {
  const memory = new BlockMemory(new MemoryStore());
  const refusing = fakeStarter({ refuses: (a) => a === 280 });
  for (let cycle = 0; cycle < 2; cycle += 1) await readLiveValues(device, live, refusing.api, {}, memory);
  const other = fakeStarter();
  const gateway = deviceIdentity(lineOf({ tcp: true, port: '127.0.0.1', speed: 502 }), 1);
  await readLiveValues({ ...device, identity: gateway }, live, other.api, {}, memory);
  assert.deepEqual(other.requests, ['DeviceReadMultipleValues']);
  // Without an identity nothing is remembered: a refused block is asked for again.
  const unknown = fakeStarter({ refuses: (a) => a === 280 });
  for (let cycle = 0; cycle < 3; cycle += 1) await readLiveValues({ ...device, identity: null }, live, unknown.api, {}, memory);
  assert.equal(unknown.requests.filter((r) => r === 'DeviceReadMultipleValues').length, 3);
});

test('a profile\'s read blocks keep runs inside their ranges', () => {
  const regs = [{ id: 'a', register: 10 }, { id: 'b', register: 11 }, { id: 'c', register: 12 }];
  const runs = (profile) => blockRuns(regs, profile).map((r) => `${r.address}+${r.count}`);
  assert.deepEqual(runs({}), ['10+3']);
  assert.deepEqual(runs({ readBlocks: [{ from: 10, to: 11 }] }), ['10+2', '12+1']);
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { localizeProfile, indexProfiles } from '../../webapp/js/lib/profiles.js';
import { projectFromScan, lineFromConnection } from '../../webapp/js/site/scan.js';
import { collectEdits, applyEdits, storedRaw } from '../../webapp/js/site/settings-view.js';
import { parseSiteProject, serializeSiteProject } from '../../webapp/js/site/project.js';

const profileOf = (model) => localizeProfile(JSON.parse(readFileSync(new URL(`../../webapp/profiles/${model}.json`, import.meta.url), 'utf8')), 'en');
const vsx = profileOf('VSX-30');
const vsm = profileOf('VSM-12');
const profiles = [vsx, vsm];

// A bus of starters answering block reads from their register maps; a
// device may refuse block reads and answer only one register at a time.
function fakeBus(devices, { refuseBlocks = [] } = {}) {
  const calls = [];
  const blockReads = []; // the address of each block read, in the order asked
  // Registers not given read as the profile's default, as a new starter's do.
  const defaults = new Map([...vsx.registers, ...vsm.registers].map((r) => [Number(r.register), r.default ?? 0]));
  const word = (d, address) => d.words[address] ?? (d.code === 999 ? 0 : defaults.get(address) ?? 0);
  const api = async (command, arg) => {
    calls.push(command);
    if (command === 'GetDevicesJSON') return devices.map((d) => ({ address: String(d.address), deviceIDCode: String(d.code) }));
    const d = devices.find((x) => x.address === arg.device_address);
    if (command === 'DeviceReadMultipleValues') {
      blockReads.push(arg.device_address);
      return Object.entries(arg.registers).map(([key, r]) => (refuseBlocks.includes(d.address)
        ? { key, success: 'false' }
        : { key, success: 'true', values: Array.from({ length: Number(r.count) }, (_, i) => word(d, Number(r.address) + i)) }));
    }
    if (command === 'DeviceReadValuesSafe') {
      return Object.entries(arg.registers).map(([key, r]) => ({ key, success: 'true', value: word(d, Number(r.address)) }));
    }
    throw new Error(`unexpected ${command}`);
  };
  return { api, calls, blockReads };
}

test('every starter found enters the project with its model, identity and every setting, read in blocks', async () => {
  const bus = fakeBus([
    { address: 3, code: 12345, words: { 768: 580, 774: 2, 783: 0, 784: 20000, 785: 0x4214, 786: 0, 4352: 0x0204, 4353: 0, 4354: 12110 } },
    { address: 4, code: 4660, words: { 200: 214, 205: 0 } },
    { address: 9, code: 999, words: {} },
  ]);
  const line = lineFromConnection({ port: '/dev/ttyUSB0', baud_rate: 19200, parity: 'E', stop_bits: 1, timeout: 300 });
  const progress = [];
  const result = await projectFromScan('North', line, indexProfiles(profiles), {
    api: bus.api, onProgress: (p) => progress.push(p.done), now: () => new Date('2026-12-16T01:00:00.123Z'),
  });
  const [d1, d2] = result.project.devices;
  assert.deepEqual([d1.model, d1.address, d1.line, d2.model, d2.address], ['VSX-30', 3, 'L1', 'VSM-12', 4]);
  assert.deepEqual(result.unknown, [9]);
  assert.deepEqual(d1.settings.nominal_current, { value: 58, time: '2026-12-16T01:00:00Z', source: 'device' });
  assert.equal(d1.settings.stop_mode.value, 2);
  assert.equal(d2.settings.nominal_current.value, 21.4);
  assert.equal(Object.keys(d1.settings).length, vsx.registers.filter((r) => r.kind === 'setting').length);
  assert.deepEqual(d1.identity, { firmware: '2.04', serial_number: '12110' });
  // Settings and identity in a few block reads each, not one per setting;
  // the starters take turns, so no read repeats the starter just asked.
  assert.deepEqual(bus.blockReads, [3, 4, 3, 4, 3, 4]);
  assert.equal(bus.calls.filter((c) => c === 'DeviceReadValuesSafe').length, 0);
  assert.deepEqual(progress, [0, 1, 2]);
  // What was read is a valid project file.
  const read = parseSiteProject(serializeSiteProject(result.project), profiles);
  assert.equal(read.ok, true, JSON.stringify(read.errors));
  assert.deepEqual(read.warnings, []);
});

test('a starter that refuses block reads is read one register at a time; a cancel stops between starters', async () => {
  const bus = fakeBus([{ address: 5, code: 4660, words: { 200: 100 } }], { refuseBlocks: [5] });
  const line = lineFromConnection({ port: '192.168.1.20', ipPort: 502, timeout: 500 });
  assert.deepEqual(line, { id: 'L1', name: '192.168.1.20:502', transport: 'tcp', address: '192.168.1.20', tcp_port: 502, timeout_ms: 500 });
  const result = await projectFromScan('S', line, indexProfiles(profiles), { api: bus.api });
  assert.equal(result.project.devices[0].settings.nominal_current.value, 10);
  assert.ok(bus.calls.includes('DeviceReadValuesSafe'));
  const ac = new AbortController();
  ac.abort();
  assert.deepEqual(await projectFromScan('S', line, indexProfiles(profiles), { api: bus.api, signal: ac.signal }), { cancelled: true });
});

// A host that serves one block read at a time and takes any waiting one,
// not the first asked (a fixed pseudo-random pick); it notes the starter of
// each read served and how many waited at once.
function contendedHost(devices, { failAt = -1 } = {}) {
  const bus = fakeBus(devices);
  const waiting = [];
  const served = [];
  let mostWaiting = 0;
  let serving = false;
  let seed = 7;
  const anyWaiting = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % waiting.length; };
  const serveNext = () => {
    if (!waiting.length) { serving = false; return; }
    serving = true;
    setTimeout(() => {
      const [{ command, arg, resolve, reject }] = waiting.splice(anyWaiting(), 1);
      served.push(arg.device_address);
      if (served.length === failAt) reject(new Error('line closed'));
      else bus.api(command, arg).then(resolve);
      serveNext();
    }, 1);
  };
  const api = (command, arg) => {
    if (command !== 'DeviceReadMultipleValues') return bus.api(command, arg);
    return new Promise((resolve, reject) => {
      waiting.push({ command, arg, resolve, reject });
      mostWaiting = Math.max(mostWaiting, waiting.length);
      if (!serving) serveNext();
    });
  };
  return { api, served, mostWaiting: () => mostWaiting };
}

const sixteen = () => Array.from({ length: 16 }, (_, i) => ({ address: i + 1, code: i % 2 ? 4660 : 12345, words: { 200: 100 + i } }));

test('sixteen starters are read with the next reads waiting at the host and never the same starter twice in a row while others wait', async () => {
  const host = contendedHost(sixteen());
  const line = lineFromConnection({ port: '/dev/ttyUSB0', baud_rate: 19200, parity: 'E', stop_bits: 1 });
  const progress = [];
  const result = await projectFromScan('S', line, indexProfiles(profiles), { api: host.api, onProgress: (p) => progress.push(p.done) });
  assert.deepEqual(result.project.devices.map((d) => d.address), sixteen().map((d) => d.address));
  assert.equal(result.project.devices[1].settings.nominal_current.value, 10.1);
  assert.deepEqual(result.unread, []);
  assert.equal(host.served.length, 48);
  // A starter asked twice in a row costs the session's pause; only the last
  // starter left may be, when the host kept its read waiting longest.
  const avoidable = host.served.filter((address, i) => address === host.served[i - 1]
    && host.served.slice(i).some((other) => other !== address));
  assert.deepEqual(avoidable, [], host.served.join(' '));
  assert.ok(host.mostWaiting() >= 2, `at most ${host.mostWaiting()} read waited at the host`);
  assert.deepEqual(progress, Array.from({ length: 17 }, (_, i) => i));
});

test('a cancel asks for no further read; a failed read fails the scan once the reads in flight have ended', async () => {
  const line = lineFromConnection({ port: '/dev/ttyUSB0', baud_rate: 19200, parity: 'E', stop_bits: 1 });
  const cancelled = contendedHost(sixteen());
  const ac = new AbortController();
  const result = await projectFromScan('S', line, indexProfiles(profiles), {
    api: cancelled.api, signal: ac.signal, onProgress: ({ done }) => { if (done === 2) ac.abort(); },
  });
  assert.deepEqual(result, { cancelled: true });
  const servedAtEnd = cancelled.served.length;
  assert.ok(servedAtEnd < 48, `${servedAtEnd} reads after the cancel`);
  await new Promise((r) => setTimeout(r, 20));
  assert.equal(cancelled.served.length, servedAtEnd, 'nothing was left waiting at the host');

  const failing = contendedHost(sixteen(), { failAt: 7 });
  await assert.rejects(projectFromScan('S', line, indexProfiles(profiles), { api: failing.api }), /line closed/);
  const servedAtFailure = failing.served.length;
  await new Promise((r) => setTimeout(r, 20));
  assert.equal(failing.served.length, servedAtFailure, 'no read outlived the failed scan');
  assert.ok(servedAtFailure < 12, `${servedAtFailure} reads served`);
});

test('offline edits: only changed, valid values are taken, stored as edited engineering values', () => {
  const device = { settings: { nominal_current: { value: 58, time: 't0', source: 'device' }, stop_mode: { value: 1, time: 't0', source: 'device' } } };
  const reg = (id) => vsx.registers.find((r) => r.id === id);
  assert.equal(storedRaw(reg('nominal_current'), device.settings.nominal_current), 580);
  const rows = [
    { register: reg('nominal_current'), input: { value: '62,5', disabled: false } },
    { register: reg('stop_mode'), input: { value: '1', disabled: false } }, // unchanged
    { register: reg('kick_time'), input: { value: '', disabled: false } }, // never read, left empty
    { register: reg('overtemperature_limit'), input: { value: '99', disabled: true } }, // locked
  ];
  const { changes, errors } = collectEdits(rows, device.settings);
  assert.deepEqual(errors, []);
  assert.deepEqual(changes.map((c) => [c.register.id, c.raw]), [['nominal_current', 625]]);
  applyEdits(device, changes, '2026-12-16T02:00:00Z');
  assert.deepEqual(device.settings.nominal_current, { value: 62.5, time: '2026-12-16T02:00:00Z', source: 'edited' });
  assert.deepEqual(device.settings.stop_mode.source, 'device');

  const bad = collectEdits([{ register: reg('nominal_current'), input: { value: '100.5', disabled: false } },
    { register: reg('stop_mode'), input: { value: '7', disabled: false } }], device.settings);
  assert.deepEqual(bad.errors.map((e) => [e.register.id, e.key]), [['nominal_current', 'error.aboveMax'], ['stop_mode', 'error.notChoice']]);
  assert.deepEqual(bad.changes, []);
});

test('a second scanned line joins the open project without touching what it holds', async () => {
  const { addScannedLine } = await import('../../webapp/js/site/scan.js');
  const first = await projectFromScan('Plant', lineFromConnection({ port: '/dev/ttyUSB0', baud_rate: 19200, parity: 'E', stop_bits: 1 }),
    indexProfiles(profiles), { api: fakeBus([{ address: 1, code: 4660, words: { 200: 214 } }]).api });
  first.project.devices[0].tag = 'P-1';
  const second = await projectFromScan('x', lineFromConnection({ port: '10.0.0.5', ipPort: 502, timeout: 400 }),
    indexProfiles(profiles), { api: fakeBus([{ address: 1, code: 4660, words: { 200: 100 } }]).api });
  const merged = addScannedLine(first.project, second.project);
  assert.deepEqual(merged.lines.map((l) => [l.id, l.transport]), [['L1', 'serial'], ['L2', 'tcp']]);
  assert.deepEqual(merged.devices.map((d) => [d.id, d.line, d.address, d.tag]), [['D1', 'L1', 1, 'P-1'], ['D2', 'L2', 1, '']]);
  assert.equal(first.project.lines.length, 1, 'the open project itself is not changed');
  // The same address on two lines is two devices: the file stays valid.
  assert.equal(parseSiteProject(serializeSiteProject(merged), profiles).ok, true);
});

test('a project line connects over the address range of its devices, within the time-outs the host takes', async () => {
  const { connectArgForLine } = await import('../../webapp/js/site/scan.js');
  const serial = { id: 'L1', transport: 'serial', port: '/dev/ttyUSB0', baud_rate: 9600, parity: 'N', stop_bits: 2, timeout_ms: 20 };
  const tcp = { id: 'L2', transport: 'tcp', address: '10.0.0.5', tcp_port: 502, timeout_ms: 60000 };
  const devices = [{ line: 'L1', address: 7 }, { line: 'L2', address: 1 }, { line: 'L1', address: 3 }];
  assert.deepEqual(connectArgForLine(serial, devices),
    { port: '/dev/ttyUSB0', baud_rate: 9600, parity: 'N', stop_bits: 2, min_address: 3, max_address: 7, timeout: 40 });
  assert.deepEqual(connectArgForLine(tcp, devices), { port: '10.0.0.5', ipPort: 502, timeout: 5000 });
  assert.equal(connectArgForLine(serial, []).max_address, 247);
});

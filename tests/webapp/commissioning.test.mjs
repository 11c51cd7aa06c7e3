import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { compareSettings, copyPlan, defaultsDiff, defaultsChanges } from '../../webapp/js/commissioning/settings.js';
import { startFigures, StartTrigger, stateCodes, imbalance } from '../../webapp/js/commissioning/start.js';
import { registerRuns, decodeRun, parseRunAnswer, buildRunArg } from '../../webapp/js/lib/register-runs.js';
import { samplesCsv, toCsv } from '../../webapp/js/commissioning/csv.js';
import { localText } from '../../webapp/js/lib/profile-text.js';

const profile = JSON.parse(readFileSync(new URL('./fixtures/profile.json', import.meta.url)));
const vsx = JSON.parse(readFileSync(new URL('../../webapp/profiles/VSX-30.json', import.meta.url)));
const device = (address, p = profile) => ({ address, code: 1, profile: p });

test('comparison marks every setting that differs, one side missing included', () => {
  const rows = compareSettings(profile, { rated_current: 100, ramp_offset: -5, address: 1, baud: 2 },
    { rated_current: 125, ramp_offset: -5, address: 2 });
  assert.deepEqual(rows.map((r) => [r.register.id, r.differs]), [
    ['rated_current', true], ['ramp_offset', false], ['address', true], ['baud', true], ['parity', false],
  ]);
  assert.equal(rows.find((r) => r.register.id === 'baud').right, undefined);
});

test('copy plan: per target only what changes, never line settings or address', () => {
  const source = { rated_current: 125, ramp_offset: 5, address: 1, baud: 4, parity: 0 };
  const targets = [
    { device: device(2), values: { rated_current: 100, ramp_offset: 5, address: 2, baud: 2, parity: 1 } },
    { device: device(3), values: { rated_current: 125, ramp_offset: 0, address: 3, baud: 2, parity: 1 } },
    { device: device(4, { ...profile, model: 'other' }), values: {} },
  ];
  const [a, b, c] = copyPlan(profile, source, targets, 'sales');
  assert.deepEqual(a.changes.map((x) => [x.register.id, x.from, x.raw]), [['rated_current', 100, 125]]);
  assert.deepEqual(b.changes.map((x) => [x.register.id, x.from, x.raw]), [['ramp_offset', 0, 5]]);
  assert.equal(c.error, 'model');
  assert.deepEqual(c.changes, []);
  // Below the level a setting needs it is held back and said so.
  const [user] = copyPlan(profile, source, [targets[1]], 'user');
  assert.deepEqual(user.changes, []);
  assert.deepEqual(user.held.map((h) => [h.register.id, h.reason]), [['ramp_offset', 'access']]);
  // A source value outside the limits is never planned.
  const [bad] = copyPlan(profile, { rated_current: 9999 }, [targets[0]], 'engineering');
  assert.deepEqual(bad.held.map((h) => [h.register.id, h.reason]), [['rated_current', 'invalid']]);
});

test('defaults: lists differences, restores only chosen ones the user may write', () => {
  const values = { rated_current: 125, ramp_offset: 3, address: 7, baud: 2 };
  const rows = defaultsDiff(profile, values, 'user');
  assert.deepEqual(rows.map((r) => [r.register.id, r.raw, r.def, r.reason]), [
    ['rated_current', 125, 100, null],
    ['ramp_offset', 3, 0, 'access'],
    ['address', 7, 1, 'line'],
    ['parity', undefined, 1, 'line'], // not read: shown, never written
  ]);
  const all = new Set(rows.map((r) => r.register.id));
  assert.deepEqual(defaultsChanges(rows, all).map((c) => [c.register.id, c.raw]), [['rated_current', 100]]);
  const sales = defaultsDiff(profile, values, 'sales');
  assert.deepEqual(defaultsChanges(sales, new Set(['ramp_offset'])).map((c) => [c.register.id, c.raw]), [['ramp_offset', 0]]);
  assert.deepEqual(defaultsDiff(profile, { rated_current: 100, ramp_offset: 0, address: 1, baud: 2, parity: 1 }, 'user'), []);
});

// A start as the simulator plays it: the output rises linearly over the ramp
// time and the phase currents bulge towards the current limit meanwhile.
function simulatedStart({ ramp = 6, limit = 3.5, period = 0.1, commandAt = 1.0, lag = 0.05 }) {
  const nominal = { l1: 58.4, l2: 57.9, l3: 58.8 };
  const samples = [];
  for (let t = 0; t <= commandAt + ramp + 2; t += period) {
    const level = Math.min(1, Math.max(0, (t - commandAt - lag) / ramp));
    const state = t < commandAt + lag ? 0 : level < 1 ? 1 : 2;
    const factor = state === 1 ? level + (limit - 1) * 4 * level * (1 - level) : level;
    const values = { state };
    for (const [id, n] of Object.entries(nominal)) values[id] = Math.round(n * factor * 10) / 10;
    samples.push({ t: Math.round(t * 1000) / 1000, values });
  }
  return samples;
}
const roles = { phases: ['l1', 'l2', 'l3'], state: 'state', starting: 1, running: 2 };

test('start figures from a recorded start match the ramp that made it', () => {
  const samples = simulatedStart({});
  const f = startFigures({ commandTime: 1.0, samples }, roles);
  assert.ok(f.reachedRunning);
  assert.ok(Math.abs(f.startTime - 6.05) <= 0.1, `start time ${f.startTime}`);
  // Peak of l + 10 l (1 - l) is 3.025 times nominal at l = 0.55.
  assert.ok(Math.abs(f.peaks.l1 - 58.4 * 3.025) < 0.3, `peak ${f.peaks.l1}`);
  assert.ok(Math.abs(f.peaks.l3 - 58.8 * 3.025) < 0.3);
  assert.deepEqual(f.endCurrents, { l1: 58.4, l2: 57.9, l3: 58.8 });
  assert.ok(Math.abs(f.imbalance - imbalance([58.4, 57.9, 58.8])) < 1e-9);
  assert.ok(Math.abs(f.imbalance - 0.7996) < 0.001);
  // A start the device began on its own is timed from its first Starting sample.
  const own = startFigures({ commandTime: null, samples }, roles);
  assert.ok(Math.abs(own.startTime - 6.0) <= 0.1, `own start ${own.startTime}`);
});

test('start figures: no start, and a start that never reached Running', () => {
  const still = [{ t: 0, values: { state: 0, l1: 0 } }, { t: 1, values: { state: 0, l1: 0 } }];
  assert.equal(startFigures({ commandTime: 0, samples: still }, roles), null);
  const cut = simulatedStart({}).filter((s) => s.values.state !== 2);
  const f = startFigures({ commandTime: 1, samples: cut }, roles);
  assert.equal(f.reachedRunning, false);
  assert.equal(f.startTime, null);
  assert.equal(f.imbalance, null);
  assert.ok(f.peaks.l1 > 170);
  assert.equal(imbalance([null, 10]), null);
});

test('the trigger records from a little before the start to seconds into Running', () => {
  const samples = simulatedStart({ commandAt: 2 });
  const trigger = new StartTrigger(roles, { keepBeforeS: 0.5, afterRunningS: 1 });
  const done = samples.map((s) => trigger.push(s)).filter(Boolean);
  assert.equal(done.length, 1);
  const rec = done[0];
  assert.equal(rec.commandTime, null);
  assert.ok(rec.samples[0].t >= 1.5 && rec.samples[0].values.state === 0);
  const runningAt = rec.samples.find((s) => s.values.state === 2).t;
  assert.ok(Math.abs(rec.samples.at(-1).t - runningAt - 1) < 0.11);
  // Running on after the recording ended, then stopping, is no second start.
  assert.equal(samples.filter((s) => s.values.state === 2).concat({ t: 99, values: { state: 3 } })
    .map((s) => trigger.push(s)).filter(Boolean).length, 0);
  // A motor already running when watching began is not taken for a start.
  const late = new StartTrigger(roles);
  assert.deepEqual(samples.filter((s) => s.values.state === 2).map((s) => late.push(s)).filter(Boolean), []);
  // Our own command starts a recording at once and times from it.
  const ours = new StartTrigger(roles, { afterRunningS: 1 });
  ours.push(samples[0]);
  ours.commandSent(1.9);
  const got = samples.slice(1).map((s) => ours.push(s)).filter(Boolean);
  assert.equal(got[0].commandTime, 1.9);
  // A command the motor never answered ends the recording after noStartS.
  const dead = new StartTrigger(roles, { noStartS: 2 });
  dead.commandSent(0);
  const ended = [0.5, 1, 1.5, 2, 2.5].map((t) => dead.push({ t, values: { state: 4 } })).filter(Boolean);
  assert.equal(ended.length, 1);
  assert.equal(startFigures(ended[0], roles), null);
  assert.deepEqual(stateCodes(vsx.registers.find((r) => r.id === 'motor_state')), { starting: 1, running: 2 });
});

test('live values are read in runs of adjacent registers and decoded by format and word order', () => {
  const live = vsx.registers.filter((r) => r.kind === 'live');
  const runs = registerRuns(live);
  assert.deepEqual(runs.map((r) => [r.address, r.count]), [[256, 19], [280, 4]]);
  assert.deepEqual(registerRuns(live, 10).map((r) => [r.address, r.count]), [[256, 9], [265, 10], [280, 4]]);
  const fixtureRuns = registerRuns(profile.registers.filter((r) => r.kind === 'live'));
  assert.deepEqual(fixtureRuns.map((r) => [r.address, r.count]), [[100, 1], [110, 2], [120, 2]]);
  // energy is LSW first: 0x0002 0x0001 -> 0x00010002; voltage is the float 230.5.
  const f = new DataView(new ArrayBuffer(4));
  f.setFloat32(0, 230.5);
  const words = [f.getUint16(0), f.getUint16(2)];
  assert.deepEqual(decodeRun(fixtureRuns[1], [2, 1]), { energy: 65538 });
  assert.deepEqual(decodeRun(fixtureRuns[2], words), { voltage: 230.5 });
  const signed = { id: 's', register: 5, format: 'INT', length: 1 };
  assert.deepEqual(decodeRun({ address: 5, count: 1, registers: [signed] }, [65535]), { s: -1 });
  const arg = buildRunArg(device(3), fixtureRuns, 'VSX');
  assert.deepEqual(arg.registers.run1, { address: '110', count: '2', format: 'UINT' });
  const answer = [
    { key: 'run0', address: 100, success: 'true', values: [584] },
    { key: 'run1', address: 110, success: 'false' },
    { key: 'run2', address: 120, success: 'true', values: [1] }, // short: refused
  ];
  assert.deepEqual(parseRunAnswer(fixtureRuns, answer), { current_l1: 584 });
});

test('CSV: dot decimals, quoted texts, units in the header', () => {
  const regs = [{ id: 'a', name: { en: 'Current, L1', de: 'Strom, L1' }, unit: 'A' }, { id: 'b', name: 'State' }];
  const csv = samplesCsv([{ t: 10, values: { a: 12.5, b: 2 } }, { t: 10.25, values: { a: 1e-7 } }], regs, { lang: 'de' });
  assert.equal(csv, 'time_s,clock,"Strom, L1 [A]",State\r\n0,,12.5,2\r\n0.25,,1e-7,\r\n');
  assert.equal(toCsv(['x'], [['say "hi"']]), 'x\r\n"say ""hi"""\r\n');
  assert.equal(localText({ de: 'Nur' }, 'en'), 'Nur');
  assert.equal(localText('plain', 'de'), 'plain');
});

test('device information: version bytes, line settings, profile texts in the chosen language', async () => {
  const { infoText, infoRows, lineText } = await import('../../webapp/js/commissioning/info.js');
  const fw = vsx.deviceInfo.find((r) => r.id === 'firmware_version');
  const sn = vsx.deviceInfo.find((r) => r.id === 'serial_number');
  assert.equal(infoText(fw, 0x0203), '2.03');
  assert.equal(infoText(fw, 0x0a10), '10.16');
  assert.equal(infoText(sn, 30210002), '30210002');
  assert.equal(infoText(sn, undefined), '–');
  assert.equal(lineText({ tcp: true, port: '10.0.0.5', speed: 502 }), 'Modbus TCP 10.0.0.5:502');
  assert.equal(lineText({ tcp: false, port: '/dev/ttyUSB0', speed: 19200, parity: 'E', stopBits: 1 }), '/dev/ttyUSB0 · 19200 Bd · 8E1');
  const rows = infoRows({ address: 2, code: 12345, profile: vsx }, null, { firmware_version: 515 }, 'de');
  assert.deepEqual(rows.map((r) => r.text), ['VSX-30', vsx.name, '12345 (0x3039)', '2', '–', '2.03', '–']);
  assert.deepEqual(rows.slice(5).map((r) => r.label), ['Firmware-Version', 'Seriennummer']);
});

test('recorded starts: newest first, five kept, a full storage keeps fewer', async () => {
  const { loadStarts, saveStart } = await import('../../webapp/js/commissioning/store.js');
  const store = new Map();
  const storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => { if (v.length > 60) throw new Error('quota'); store.set(k, v); } };
  const { lineOf, deviceIdentity } = await import('../../webapp/js/lib/device-identity.js');
  const line = lineOf({ tcp: false, port: '/dev/ttyUSB0' });
  const dev = { address: 2, profile: { model: 'VSX-30' }, identity: deviceIdentity(line, 2) };
  saveStart(dev, { n: 1 }, storage);
  saveStart(dev, { n: 2 }, storage);
  assert.deepEqual(loadStarts(dev, storage), [{ n: 2 }, { n: 1 }]);
  for (let n = 3; n <= 9; n += 1) saveStart(dev, { n }, storage);
  assert.ok(loadStarts(dev, storage).length >= 1 && loadStarts(dev, storage)[0].n === 9);
  const roomy = new Map();
  const big = { getItem: (k) => roomy.get(k) ?? null, setItem: (k, v) => roomy.set(k, v) };
  for (let n = 1; n <= 7; n += 1) saveStart(dev, { n }, big);
  assert.deepEqual(loadStarts(dev, big).map((r) => r.n), [7, 6, 5, 4, 3]);
  assert.deepEqual(loadStarts({ address: 3, profile: { model: 'VSX-30' }, identity: deviceIdentity(line, 3) }, big), []);
  // The same model at address 2 of another line has starts of its own.
  const gateway = lineOf({ tcp: true, port: 'gw', speed: 502 });
  assert.deepEqual(loadStarts({ address: 2, profile: { model: 'VSX-30' }, identity: deviceIdentity(gateway, 2) }, big), []);
  // Without a known line the starts stay with the device on this page, filed under no one's name.
  const unnamed = { address: 2, profile: { model: 'VSX-30' }, identity: null };
  const keys = [...roomy.keys()];
  saveStart(unnamed, { n: 99 }, big);
  assert.deepEqual(loadStarts(unnamed, big), [{ n: 99 }]);
  assert.deepEqual([...roomy.keys()], keys);
});

test('the logger period is whole milliseconds between 50 ms and an hour', async () => {
  const { loggerPeriod } = await import('../../webapp/js/commissioning/logger-view.js');
  const cases = [['1000', 1000], [' 50 ', 50], ['49', null], ['1.5', null], ['1e3', 1000], ['', null], ['3600001', null], ['abc', null]];
  for (const [text, want] of cases) assert.equal(loggerPeriod(text), want, text);
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { localizeProfile } from '../../webapp/js/lib/profiles.js';
import { SYNC, compareLine, compareSettings, writePlan, takeFromDevice, addFoundDevice, writeReport, syncText } from '../../webapp/js/site/line-sync.js';
import { LineCycle, overviewRuns, overviewRoles, stateName } from '../../webapp/js/site/line-poll.js';
import { coverRows } from '../../webapp/js/site/report-cover.js';
import { readOpenProject, writeOpenProject } from '../../webapp/js/site/open-project.js';
import { siteHost } from './fixtures/site-host.mjs';

const load = (model) => localizeProfile(JSON.parse(readFileSync(new URL(`../../webapp/profiles/${model}.json`, import.meta.url))), 'en');
const vsx = load('VSX-30');
const vsm = load('VSM-12');
const profiles = new Map([[vsx.model, vsx], [vsm.model, vsm]]);
const reg = (profile, id) => profile.registers.find((r) => r.id === id);

/** Raw values of every setting of a profile at its default. */
function defaults(profile) {
  return Object.fromEntries(profile.registers.filter((r) => r.kind === 'setting').map((r) => [r.id, Number(r.default)]));
}

/** Project settings (values as the page shows them) from raw values. */
function projectSettings(profile, raw) {
  const out = {};
  for (const r of profile.registers.filter((x) => x.kind === 'setting')) {
    const scale = Number(r.scale ?? 1);
    out[r.id] = { value: r.format === 'FLOAT' ? raw[r.id] : Math.round(raw[r.id] * scale * 1e6) / 1e6, time: '2026-12-16T01:00:00Z', source: 'device' };
  }
  return out;
}

function device(id, address, model, settings, line = 'L1') {
  return { id, line, address, model, tag: `P-${address}`, location: '', notes: '', identity: { firmware: '', serial_number: '' }, settings, commissioning: [] };
}

function fixture() {
  const vsxRaw = defaults(vsx);
  const changed = { ...projectSettings(vsx, vsxRaw), start_ramp_time: { value: 12, time: 't', source: 'edited' } };
  const project = {
    format: 'tolvastra-site', version: 1, site: { name: 'Water works North', notes: '' },
    lines: [{ id: 'L1', name: 'Panel 1', transport: 'serial', port: '/dev/ttyUSB0', baud_rate: 19200, parity: 'E', stop_bits: 1, timeout_ms: 300 },
      { id: 'L2', name: 'Gateway', transport: 'tcp', address: '192.168.1.20', tcp_port: 502, timeout_ms: 500 }],
    devices: [
      device('D1', 1, 'VSX-30', projectSettings(vsx, vsxRaw)),
      device('D2', 2, 'VSX-30', changed),
      device('D3', 3, 'VSX-30', projectSettings(vsx, vsxRaw)),
      device('D4', 4, 'VSX-30', projectSettings(vsx, vsxRaw)),
      device('D5', 5, 'VSM-12', projectSettings(vsm, defaults(vsm))),
      device('D6', 1, 'VSX-30', {}, 'L2'),
    ],
  };
  const found = [
    { address: 1, code: 12345, profile: vsx }, { address: 2, code: 12345, profile: vsx },
    { address: 4, code: 4660, profile: vsm }, { address: 5, code: 4660, profile: vsm }, { address: 9, code: 12345, profile: vsx },
  ];
  const readings = new Map([[1, vsxRaw], [2, vsxRaw], [4, defaults(vsm)], [9, vsxRaw]]);
  return { project, found, readings, vsxRaw };
}

test('each project device of the line gets its sync state, and found devices outside the project are listed', () => {
  const { project, found, readings } = fixture();
  const results = compareLine({ project, lineId: 'L1', profiles, found, readings });
  const cases = [
    // address, kind, differing settings
    [1, SYNC.MATCHES, []],
    [2, SYNC.DIFFERS, ['start_ramp_time']],
    [3, SYNC.NOT_FOUND, []],
    [4, SYNC.OTHER_MODEL, []],
    [5, SYNC.UNREAD, []],
    [9, SYNC.EXTRA, []],
  ];
  assert.deepEqual(results.map((r) => [r.address, r.kind, r.diffs.map((d) => d.register.id)]), cases);
  const differs = results.find((r) => r.address === 2);
  assert.equal(differs.diffs[0].project, 12);
  assert.equal(differs.diffs[0].device, Number(reg(vsx, 'start_ramp_time').default));
  assert.deepEqual(syncText(differs), { key: 'site.sync.state.differsOne', params: { count: 1 } });
  assert.deepEqual(syncText({ ...differs, diffs: [1, 2] }), { key: 'site.sync.state.differs', params: { count: 2 } });
  assert.deepEqual(syncText(results.find((r) => r.address === 4)).params, { model: 'VSM-12' });
  // The device of the other line is not compared with this line's devices.
  assert.ok(results.every((r) => r.device?.id !== 'D6'));
});

test('settings compare as the device holds them: scaled values, single-precision floats, missing values', () => {
  const raw = defaults(vsx);
  const cases = [
    // setting, project value, device raw, differs
    ['nominal_current', 58.4, 584, false],
    ['nominal_current', 58.5, 584, true],
    ['kick_time', 0.5, 50, false],
    ['power_limit', 12.3, Math.fround(12.3), false],
    ['power_limit', 12.3, Math.fround(12.4), true],
    ['overtemperature_limit', -5, -5, false],
  ];
  for (const [id, value, deviceRaw, differs] of cases) {
    const rows = compareSettings(vsx, { [id]: { value } }, { ...raw, [id]: deviceRaw });
    assert.equal(rows.find((r) => r.register.id === id).differs, differs, `${id} ${value} vs ${deviceRaw}`);
  }
  const rows = compareSettings(vsx, {}, { nominal_current: 584 });
  assert.equal(rows.find((r) => r.register.id === 'nominal_current').differs, true, 'a value the project lacks');
  assert.equal(rows.find((r) => r.register.id === 'start_ramp_time').differs, false, 'a value the device did not give');
});

test('writing holds back what the level or the range forbids, keeps line settings apart and refuses other models', () => {
  const { project, found, readings, vsxRaw } = fixture();
  const edited = {
    ...project.devices[1].settings,
    undervoltage_limit: { value: 300 }, // sales
    overtemperature_limit: { value: 150 }, // out of range
    modbus_address: { value: 17 },
    baud_rate: { value: 3 },
  };
  const p = { ...project, devices: project.devices.map((d) => (d.id === 'D2' ? { ...d, settings: edited } : d)) };
  delete readings.get(2).nominal_current;
  const results = compareLine({ project: p, lineId: 'L1', profiles, found, readings: new Map([...readings, [2, { ...vsxRaw, overtemperature_limit: 60 }]]) });
  const plan = writePlan(results.find((r) => r.address === 2), 'user');
  assert.deepEqual(plan.changes.map((c) => [c.register.id, c.raw]), [['start_ramp_time', 12]]);
  assert.deepEqual(plan.held.map((h) => [h.register.id, h.reason]).sort(), [['overtemperature_limit', 'invalid'], ['undervoltage_limit', 'access']]);
  assert.deepEqual(plan.line.map((c) => c.register.id), ['baud_rate', 'modbus_address'], 'the address goes last');
  const sales = writePlan(results.find((r) => r.address === 2), 'sales');
  assert.ok(sales.changes.some((c) => c.register.id === 'undervoltage_limit'));
  for (const address of [3, 4, 9]) {
    const refused = writePlan(results.find((r) => r.address === address), 'engineering');
    assert.ok(refused.error, `address ${address}`);
    assert.deepEqual([refused.changes, refused.line], [[], []]);
  }
});

test('taking from the device stores every value read as shown, for that device only', () => {
  const { project, vsxRaw } = fixture();
  const read = { ...vsxRaw, nominal_current: 612, power_limit: Math.fround(7.5) };
  const taken = takeFromDevice(project, 'D2', vsx, read, '2026-12-16T02:00:00Z');
  const s = taken.devices[1].settings;
  assert.deepEqual(s.nominal_current, { value: 61.2, time: '2026-12-16T02:00:00Z', source: 'device' });
  assert.equal(s.power_limit.value, 7.5);
  assert.equal(s.start_ramp_time.value, Number(reg(vsx, 'start_ramp_time').default));
  assert.equal(taken.devices[0], project.devices[0]);
  assert.equal(project.devices[1].settings.start_ramp_time.value, 12, 'the old project is left as it was');
  assert.equal(takeFromDevice(project, 'D5', vsx, read, 't').devices[4], project.devices[4], 'another model is left alone');
  const added = addFoundDevice(project, 'L1', { address: 9, profile: vsx });
  assert.deepEqual([added.devices.at(-1).id, added.devices.at(-1).address, added.devices.at(-1).model], ['D7', 9, 'VSX-30']);
});

test('each written setting is reported from its read-back', () => {
  const [a, b, c, d, e] = ['start_ramp_time', 'stop_ramp_time', 'kick_voltage', 'kick_time', 'power_limit'].map((id) => reg(vsx, id));
  const changes = [a, b, c, d, e].map((register, i) => ({ register, raw: 10 + i }));
  const applied = { written: [a, b, c], failed: { registers: [d], error: new Error('x') }, skipped: [e] };
  const report = writeReport(changes, applied, { start_ramp_time: 10, stop_ramp_time: 99 });
  assert.deepEqual(report.map((r) => r.outcome), ['ok', 'mismatch', 'unread', 'failed', 'skipped']);
});

test('the overview of each model is one block read', () => {
  for (const [profile, address, count] of [[vsx, 256, 12], [vsm, 100, 8]]) {
    const runs = overviewRuns(profile);
    assert.deepEqual(runs.map((r) => [r.address, r.count]), [[address, count]], profile.model);
    const roles = overviewRoles(profile);
    assert.equal(roles.currents.length, 3);
    assert.ok(roles.state && roles.trip);
  }
  assert.equal(overviewRoles(vsm).thermal, null);
  assert.equal(overviewRoles(vsx).thermal.id, 'thermal_load');
});

test('motor states read as the overview names them', () => {
  const state = reg(vsx, 'motor_state');
  assert.deepEqual([0, 1, 2, 3, 4, undefined].map((raw) => stateName(state, raw)),
    ['ready', 'starting', 'running', 'stopping', 'tripped', 'unknown']);
});

/** A host that takes the queries one after another on its one bus, as the
 *  session's lock does: each read costs its bus time on the shared clock. */
function fakeHost(silent, { replyMs = 25, timeoutMs = 300 } = {}) {
  const host = { clock: 0, inFlight: 0, most: 0, order: [] };
  let bus = Promise.resolve();
  host.api = (command, arg) => {
    assert.equal(command, 'DeviceReadMultipleValues');
    host.inFlight += 1;
    host.most = Math.max(host.most, host.inFlight);
    const run = arg.registers.run0;
    const turn = bus.then(async () => {
      host.order.push(arg.device_address);
      host.clock += silent.has(arg.device_address) ? timeoutMs : replyMs;
      host.inFlight -= 1;
      if (silent.has(arg.device_address)) return [{ key: 'run0', address: Number(run.address), success: 'false' }];
      const words = Array.from({ length: Number(run.count) }, (_, i) => (i === 4 ? 2 : 500 + arg.device_address));
      return [{ key: 'run0', address: Number(run.address), success: 'true', values: words }];
    });
    bus = turn;
    return turn;
  };
  return host;
}

test('a silent device shows in the cycle it fell silent and costs the others only its own wait', async () => {
  const silent = new Set();
  const host = fakeHost(silent);
  const devices = [1, 2, 3].map((address) => ({ key: `D${address}`, address, code: 12345, profile: vsx, label: `P-${address}` }));
  const seen = [];
  const cycle = new LineCycle(devices, { api: host.api, now: () => host.clock, clock: () => host.clock, onDevice: (key, e) => seen.push([key, e.answered]) });
  await cycle.runOnce();
  assert.equal(cycle.lastCycleMs, 75);
  assert.equal(cycle.entries.get('D2').values.current_l1, 502);
  const readAt = cycle.entries.get('D2').at.current_l1;
  silent.add(2);
  await cycle.runOnce();
  assert.deepEqual(seen.slice(3), [['D1', true], ['D2', false], ['D3', true]]);
  assert.equal(cycle.lastCycleMs, 50 + 300);
  const d2 = cycle.entries.get('D2');
  assert.equal(d2.values.current_l1, 502, 'the last value stays');
  assert.equal(d2.at.current_l1, readAt, 'with the time it was read');
  assert.equal(d2.missed, 1);
  let stops = 0;
  assert.equal(await cycle.runOnce(() => ++stops > 1), false, 'a stop between devices ends the cycle');
});

test('reads are asked for ahead, never more than the depth, and shown in device order', async () => {
  for (const depth of [1, 2, 3]) {
    const host = fakeHost(new Set([4]));
    const devices = [1, 2, 3, 4, 5, 6].map((address) => ({ key: `D${address}`, address, code: 12345, profile: vsx }));
    const seen = [];
    const cycle = new LineCycle(devices, { api: host.api, now: () => host.clock, depth, onDevice: (key) => seen.push(key) });
    await cycle.runOnce();
    await cycle.runOnce();
    assert.equal(host.most, depth, `depth ${depth}`);
    assert.deepEqual(host.order, [1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6]);
    assert.deepEqual(seen, [...devices, ...devices].map((d) => d.key));
    assert.equal(cycle.lastCycleMs, 5 * 25 + 300);
  }
});

test('the cover lists every device by line and address with its identity and last sync state', () => {
  const { project } = fixture();
  project.devices[0].identity = { firmware: '2.03', serial_number: '30210001' };
  const rows = coverRows(project, { D2: { key: 'site.sync.state.differs', params: { count: 1 } } });
  assert.deepEqual(rows.map((r) => [r.line, r.address]), [['L1 Panel 1', 1], ['L1 Panel 1', 2], ['L1 Panel 1', 3], ['L1 Panel 1', 4], ['L1 Panel 1', 5], ['L2 Gateway', 1]]);
  assert.deepEqual([rows[0].firmware, rows[0].serial, rows[1].firmware], ['2.03', '30210001', '–']);
  assert.equal(rows[1].sync.params.count, 1);
  assert.equal(rows[2].sync.key, 'site.sync.state.notCompared');
});

test('the open project is written back marked as changed', async () => {
  const { project } = fixture();
  const host = siteHost();
  assert.equal(await readOpenProject(host.api), null);
  await host.api('SiteProjectPut', { text: JSON.stringify({ format: 'tolvastra-site' }), path: '/x.tvsite', dirty: false, stamp: '' });
  assert.equal(await readOpenProject(host.api), null, 'a project without lines and devices');
  await host.api('SiteProjectPut', { text: JSON.stringify(project), path: '/x.tvsite', dirty: false, stamp: 's' });
  assert.equal((await readOpenProject(host.api)).dirty, false);
  await writeOpenProject({ ...project, site: { name: 'B', notes: '' } }, host.api);
  const open = await readOpenProject(host.api);
  assert.deepEqual([open.project.site.name, open.path, open.dirty, open.stamp], ['B', '/x.tvsite', true, 's']);
});

// Sync on connect: every project device of a line compared with the starter
// at its address, and the plans that follow from it (take the device's
// values into the project, or write the project's values to the device).
// Pure: project objects in the site file's shape, raw device values by
// register id, profiles by model.

import { registersOfKind, canEdit } from '../lib/profiles.js';
import { rawToScaled, scaledToRaw } from '../lib/format.js';
import { isLineSetting } from '../commissioning/settings.js';

export const SYNC = Object.freeze({
  MATCHES: 'matches',
  DIFFERS: 'differs',
  NOT_FOUND: 'notFound',
  OTHER_MODEL: 'otherModel',
  EXTRA: 'extra',
  UNREAD: 'unread',
});

/** The raw register value a project entry stands for, or undefined when the
 *  project holds no usable value (values are kept as the page shows them). */
export function projectRaw(register, entry) {
  const value = entry?.value;
  if (typeof value !== 'number' || !Number.isFinite(value)) return undefined;
  const raw = scaledToRaw(value, register);
  return raw === null ? undefined : raw;
}

/** Whether two raw values are the same setting; floats as the device keeps
 *  them (single precision). */
export function sameRaw(register, a, b) {
  if (register.format === 'FLOAT') return Math.fround(a) === Math.fround(b);
  return a === b;
}

/** One row per setting of the profile: the project's and the device's raw
 *  value and whether they differ. A setting the device did not answer for is
 *  not a difference; one the project lacks is. */
export function compareSettings(profile, projectSettings, deviceRaw) {
  return registersOfKind(profile, 'setting').map((register) => {
    const project = projectRaw(register, projectSettings?.[register.id]);
    const device = deviceRaw[register.id];
    const differs = device !== undefined && (project === undefined || !sameRaw(register, project, device));
    return { register, project, device, differs, line: isLineSetting(register) };
  });
}

/** The project's devices of `lineId`, compared with what the scan found
 *  (`found`: [{address, code, profile}]) and the settings read from each
 *  found device (`readings`: Map address -> {id: raw}, or absent when the
 *  read failed). One result per project device, then one per found device
 *  the project does not have: {kind, device, address, found, rows, diffs}. */
export function compareLine({ project, lineId, profiles, found, readings }) {
  const foundAt = new Map(found.map((f) => [f.address, f]));
  const projectDevices = project.devices.filter((d) => d.line === lineId);
  const results = projectDevices.map((device) => {
    const base = { device, address: device.address, found: foundAt.get(device.address) ?? null, rows: [], diffs: [] };
    if (!base.found) return { ...base, kind: SYNC.NOT_FOUND };
    if (base.found.profile?.model !== device.model) return { ...base, kind: SYNC.OTHER_MODEL };
    const raw = readings.get(device.address);
    const profile = profiles.get(device.model) ?? base.found.profile;
    if (!raw || !Object.keys(raw).length) return { ...base, kind: SYNC.UNREAD };
    const rows = compareSettings(profile, device.settings, raw);
    const diffs = rows.filter((r) => r.differs);
    return { ...base, rows, diffs, kind: diffs.length ? SYNC.DIFFERS : SYNC.MATCHES };
  });
  const inProject = new Set(projectDevices.map((d) => d.address));
  const extra = found.filter((f) => !inProject.has(f.address))
    .map((f) => ({ kind: SYNC.EXTRA, device: null, address: f.address, found: f, rows: [], diffs: [] }));
  return [...results, ...extra].sort((a, b) => a.address - b.address);
}

function acceptable(register, raw) {
  if (register.choices?.length) return register.choices.some((c) => Number(c.value) === raw);
  return raw >= Number(register.min ?? -Infinity) && raw <= Number(register.max ?? Infinity);
}

/** What writing the project's values to the device would do: `changes`
 *  [{register, raw, from}] written at once; `line` the address and line
 *  settings, written only after their own confirmation; `held`
 *  [{register, reason}] not written ('access' above `level`, 'invalid' out
 *  of the setting's range, 'missing' when the project has no value).
 *  Anything but a device of the same model at the address is refused with
 *  `error` (its sync kind). */
export function writePlan(result, level) {
  const plan = { changes: [], line: [], held: [], error: null };
  if (result.kind !== SYNC.DIFFERS && result.kind !== SYNC.MATCHES) {
    plan.error = result.kind;
    return plan;
  }
  for (const row of result.diffs) {
    const { register } = row;
    if (row.project === undefined) plan.held.push({ register, reason: 'missing' });
    else if (!acceptable(register, row.project)) plan.held.push({ register, reason: 'invalid' });
    else if (!canEdit(register, level)) plan.held.push({ register, reason: 'access' });
    else (row.line ? plan.line : plan.changes).push({ register, raw: row.project, from: row.device });
  }
  // The address goes last: after it the device answers elsewhere.
  plan.line.sort((a, b) => Number(a.register.comm === 'address') - Number(b.register.comm === 'address'));
  return plan;
}

/** The project with the settings read from the device taken into the
 *  device `deviceId` (every value read, stamped `time`, source "device").
 *  Devices of another model are left alone. Returns a new project. */
export function takeFromDevice(project, deviceId, profile, deviceRaw, time) {
  return {
    ...project,
    devices: project.devices.map((d) => {
      if (d.id !== deviceId || d.model !== profile.model) return d;
      const settings = { ...d.settings };
      for (const register of registersOfKind(profile, 'setting')) {
        const raw = deviceRaw[register.id];
        if (raw !== undefined) settings[register.id] = { value: rawToScaled(raw, register), time, source: 'device' };
      }
      return { ...d, settings };
    }),
  };
}

/** The project with the identity read from a device kept: {firmware,
 *  serial_number} as text. */
export function withIdentity(project, deviceId, identity) {
  return { ...project, devices: project.devices.map((d) => (d.id === deviceId ? { ...d, identity: { ...d.identity, ...identity } } : d)) };
}

/** A device found on the line but not in the project, added with its model
 *  and an id not yet taken ("D" and the next free number). */
export function addFoundDevice(project, lineId, found) {
  const taken = new Set(project.devices.map((d) => d.id));
  let n = project.devices.length + 1;
  while (taken.has(`D${n}`)) n += 1;
  const device = {
    id: `D${n}`, line: lineId, address: found.address, model: found.profile.model,
    tag: '', location: '', notes: '', identity: { firmware: '', serial_number: '' }, settings: {}, commissioning: [],
  };
  return { ...project, devices: [...project.devices, device] };
}

/** Text key and parameters of a result's sync state. */
export function syncText(result) {
  if (result.kind === SYNC.DIFFERS) {
    const count = result.diffs.length;
    return { key: count === 1 ? 'site.sync.state.differsOne' : 'site.sync.state.differs', params: { count } };
  }
  if (result.kind === SYNC.OTHER_MODEL) return { key: 'site.sync.state.otherModel', params: { model: result.found?.profile?.model ?? `ID ${result.found?.code}` } };
  return { key: `site.sync.state.${result.kind}`, params: {} };
}

/** Outcome of each change after writing and reading back: 'ok' when the
 *  device reads back the value written, 'mismatch' when it reads back
 *  another, 'unread' when the read-back failed, 'failed' when the write
 *  failed and 'skipped' when an earlier failure stopped the writing.
 *  `applied` is applyChanges' result, `back` the raw values read back. */
export function writeReport(changes, applied, back) {
  const failed = new Set(applied.failed?.registers ?? []);
  const skipped = new Set(applied.skipped ?? []);
  return changes.map(({ register, raw }) => {
    let outcome = 'ok';
    if (failed.has(register)) outcome = 'failed';
    else if (skipped.has(register)) outcome = 'skipped';
    else if (back[register.id] === undefined) outcome = 'unread';
    else if (!sameRaw(register, raw, back[register.id])) outcome = 'mismatch';
    return { register, raw, outcome };
  });
}

// A new site project from the devices the connected line answers with:
// each one's model, address, identity and every setting, read in runs of
// adjacent registers (few bus requests) and stored as the values the
// settings page shows.

import { queryJson } from '../lib/query.js';
import { describeDevices, deviceName, registersOfKind } from '../lib/profiles.js';
import { registerRuns } from '../lib/register-runs.js';
import { readValues, exclusive } from '../lib/device-io.js';
import { rawToScaled } from '../lib/format.js';
import { infoText } from '../commissioning/info.js';
import { newSiteProject } from './project.js';
import { readInTurns } from './reads-in-turn.js';

const defaultApi = (command, arg) => queryJson(command, arg);

/** The project line for a connection made with the connection page's
 *  argument (serial: port, baud_rate, parity, stop_bits, timeout; TCP:
 *  port as the address, ipPort, timeout). */
export function lineFromConnection(arg, id = 'L1') {
  const timeout = Number(arg.timeout) || 300;
  if (arg.ipPort !== undefined) {
    return { id, name: `${arg.port}:${arg.ipPort}`, transport: 'tcp', address: arg.port, tcp_port: Number(arg.ipPort), timeout_ms: timeout };
  }
  return {
    id, name: arg.port, transport: 'serial', port: arg.port, baud_rate: Number(arg.baud_rate),
    parity: arg.parity, stop_bits: Number(arg.stop_bits), timeout_ms: timeout,
  };
}

/** The project entry of one device read from the bus. */
export function deviceEntry(device, lineId, index, settings, info, time) {
  const stored = {};
  for (const r of registersOfKind(device.profile, 'setting')) {
    if (settings[r.id] === undefined || settings[r.id] === null) continue;
    stored[r.id] = { value: rawToScaled(settings[r.id], r), time, source: 'device' };
  }
  const identity = (id) => {
    const register = (device.profile.deviceInfo ?? []).find((r) => r.id === id);
    return register && info[id] !== undefined ? infoText(register, info[id]) : '';
  };
  return {
    id: `D${index}`, line: lineId, address: device.address, model: device.profile.model,
    tag: '', location: '', notes: '',
    identity: { firmware: identity('firmware_version'), serial_number: identity('serial_number') },
    settings: stored, commissioning: [],
  };
}

/** Builds the project from the connected line. onProgress({done, total,
 *  address}) follows it; signal cancels between bus requests. Resolves
 *  {project, unknown: [addresses without a profile], unread: [{address,
 *  count}]}. */
export async function projectFromScan(name, line, profilesByCode, { api = defaultApi, signal, onProgress = () => {}, now = () => new Date() } = {}) {
  const found = describeDevices(await api('GetDevicesJSON'), profilesByCode);
  const project = newSiteProject(name);
  project.lines.push(line);
  const known = found.filter((d) => d.profile);
  const jobs = known.map((device) => {
    const settings = registersOfKind(device.profile, 'setting');
    const registers = [...settings, ...(device.profile.deviceInfo ?? [])];
    return { device, name: deviceName(device), settings, registers, runs: registerRuns(registers) };
  });
  // Settings and identity of all starters as one stream of block reads,
  // taking turns between starters; progress counts the starters complete.
  const finished = new Set();
  const progress = () => onProgress({ done: finished.size, total: known.length, address: known.find((d, i) => !finished.has(i))?.address });
  progress();
  const read = await exclusive(() => readInTurns(jobs, {
    api, signal, onJobDone: (i) => { finished.add(i); if (finished.size < known.length) progress(); },
  }));
  if (!read) return { cancelled: true };
  const unread = [];
  for (const [i, { device, settings, registers }] of jobs.entries()) {
    const values = read[i];
    // Registers of a run the starter refused are read one by one.
    const refused = registers.filter((r) => values[r.id] === undefined);
    if (refused.length) {
      if (signal?.aborted) return { cancelled: true };
      Object.assign(values, await readValues(device, refused, api));
    }
    const missing = settings.filter((r) => values[r.id] === undefined).length;
    if (missing) unread.push({ address: device.address, count: missing });
    project.devices.push(deviceEntry(device, line.id, i + 1, values, values, now().toISOString().replace(/\.\d+Z$/, 'Z')));
  }
  onProgress({ done: known.length, total: known.length });
  return { project, unknown: found.filter((d) => !d.profile).map((d) => d.address), unread };
}

/** The open `project` with the line and devices of `scanned` (a project
 *  from projectFromScan) added as a further line: new ids, so nothing of
 *  the open project is replaced. */
export function addScannedLine(project, scanned) {
  const taken = (list, prefix) => {
    let n = list.length + 1;
    while (list.some((x) => x.id === `${prefix}${n}`)) n += 1;
    return `${prefix}${n}`;
  };
  const merged = structuredClone(project);
  const line = { ...scanned.lines[0], id: taken(merged.lines, 'L') };
  merged.lines.push(line);
  for (const device of scanned.devices) {
    merged.devices.push({ ...device, id: taken(merged.devices, 'D'), line: line.id });
  }
  return merged;
}

/** The connection page's argument for connecting to a project line: the
 *  address range its devices cover (or 1 to 247 for a line without any). */
export function connectArgForLine(line, devices) {
  const addresses = devices.filter((d) => d.line === line.id).map((d) => d.address);
  const timeout = Math.min(5000, Math.max(40, line.timeout_ms));
  if (line.transport === 'tcp') return { port: line.address, ipPort: line.tcp_port, timeout };
  return {
    port: line.port, baud_rate: line.baud_rate, parity: line.parity, stop_bits: line.stop_bits,
    min_address: addresses.length ? Math.min(...addresses) : 1,
    max_address: addresses.length ? Math.max(...addresses) : 247,
    timeout,
  };
}

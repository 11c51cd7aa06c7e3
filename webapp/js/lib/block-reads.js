// Live values in the fewest bus requests: the registers a page polls are
// read as blocks of adjacent addresses (DeviceReadMultipleValues), each value
// decoded here and keeping its own success or failure. A block a device
// will not read as one (it failed while the same registers read one by one
// answered) is read value by value from then on, remembered for the
// session, so a model that refuses a block costs one extra request once
// rather than every cycle.

import { exclusive } from './device-io.js';
import { queryJson } from './query.js';
import { buildReadArgs, deviceName, parseCode, parseReadAnswer } from './profiles.js';
import { registerRuns, decodeRun } from './register-runs.js';

const MEMORY_KEY = 'tolvastra.blockReads';
// A block is taken as refused only when it failed twice running while its
// values answered one by one: one lost reply is no reason to read slowly.
const FAILS_BEFORE_REFUSED = 2;

/** The registers of `runs` grouped as the profile allows: inside one of
 *  the profile's `readBlocks` ranges ({from, to}, inclusive) only, and never
 *  across a gap in the addresses. */
export function blockRuns(registers, profile) {
  const ranges = (profile?.readBlocks ?? []).map((b) => ({ from: parseCode(b.from), to: parseCode(b.to) }));
  if (!ranges.length) return registerRuns(registers);
  const inRange = (r) => ranges.findIndex((b) => parseCode(r.register) >= b.from && parseCode(r.register) <= b.to);
  const groups = new Map();
  for (const r of registers) {
    const index = inRange(r);
    if (!groups.has(index)) groups.set(index, []);
    groups.get(index).push(r);
  }
  return [...groups.values()].flatMap((group) => registerRuns(group))
    .sort((a, b) => a.address - b.address);
}

const runKey = (run) => `${run.address}+${run.count}`;

/** What the session remembers of blocks per device: {device: {run: fails}}. */
export class BlockMemory {
  constructor(store = globalThis.sessionStorage) {
    this.store = store;
  }

  read() {
    try {
      return JSON.parse(this.store?.getItem(MEMORY_KEY) ?? '{}') ?? {};
    } catch {
      return {};
    }
  }

  write(all) {
    try {
      this.store?.setItem(MEMORY_KEY, JSON.stringify(all));
    } catch {
      // A session that cannot store reads its blocks again next time.
    }
  }

  refused(deviceKey, run) {
    if (deviceKey === null) return false;
    return (this.read()[deviceKey]?.[runKey(run)] ?? 0) >= FAILS_BEFORE_REFUSED;
  }

  /** `run` failed as a block while its values answered singly (true), or
   *  read whole (false). */
  note(deviceKey, run, failedAlone) {
    if (deviceKey === null) return;
    const all = this.read();
    const runs = all[deviceKey] ?? {};
    const now = failedAlone ? (runs[runKey(run)] ?? 0) + 1 : 0;
    if (now === (runs[runKey(run)] ?? 0)) return;
    all[deviceKey] = { ...runs, [runKey(run)]: now };
    this.write(all);
  }
}

/** The key blocks are remembered under: the device's identity (its line,
 *  address and serial number, device-identity.js); null without one, and
 *  then nothing is remembered. */
export function blockDeviceKey(device) {
  return device.identity?.key ?? null;
}

function runArg(device, runs) {
  const registers = {};
  // Signed runs count a failure toward the lost connection, as value reads do.
  runs.forEach((run, i) => { registers[`run${i}`] = { address: String(run.address), count: String(run.count), format: 'INT' }; });
  return { device_address: device.address, device_id: deviceName(device), registers, abortOnFail: false };
}

function decodeAnswer(runs, list, withNotAvailable) {
  const values = {};
  const failed = [];
  runs.forEach((run, i) => {
    const item = list.find((x) => x.key === `run${i}`);
    if (item?.success !== 'true' || !Array.isArray(item.values) || item.values.length !== run.count) {
      failed.push(run);
      return;
    }
    for (const [id, raw] of Object.entries(decodeRun(run, item.values))) {
      // A float the device reports as not available, as value reads answer it.
      if (Number.isFinite(raw)) values[id] = raw;
      else if (withNotAvailable) values[id] = null;
    }
  });
  return { values, failed };
}

async function readSingly(device, registers, api, options) {
  const values = {};
  for (const arg of buildReadArgs(device, registers)) {
    Object.assign(values, parseReadAnswer(await api('DeviceReadValuesSafe', arg), options));
  }
  return values;
}

/** Reads `registers` of `device` in blocks; resolves {id: raw} without the
 *  values that did not answer (null for not available with
 *  withNotAvailable), as readValues does. */
export function readLiveValues(device, registers, api = queryJson, options = {}, memory = new BlockMemory()) {
  return exclusive(async () => {
    const key = blockDeviceKey(device);
    const runs = blockRuns(registers, device.profile);
    const blocks = runs.filter((run) => !memory.refused(key, run));
    const singles = runs.filter((run) => memory.refused(key, run)).flatMap((run) => run.registers);
    const values = {};
    if (blocks.length) {
      const answer = decodeAnswer(blocks, await api('DeviceReadMultipleValues', runArg(device, blocks)), options.withNotAvailable);
      Object.assign(values, answer.values);
      for (const run of blocks) {
        if (answer.failed.includes(run)) continue;
        memory.note(key, run, false);
      }
      for (const run of answer.failed) {
        const alone = await readSingly(device, run.registers, api, options);
        Object.assign(values, alone);
        memory.note(key, run, Object.keys(alone).length > 0);
      }
    }
    if (singles.length) Object.assign(values, await readSingly(device, singles, api, options));
    return values;
  });
}

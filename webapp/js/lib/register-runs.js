// Reading many live values in few bus requests: the registers are grouped
// into runs of adjacent addresses, read raw with DeviceReadMultipleValues,
// and each value is decoded from its words here.

import { parseCode } from './profiles.js';

// Fewer than the 125 registers one Modbus read may carry.
const MAX_RUN = 120;

function lengthOf(register) {
  return register.format === 'FLOAT' ? 2 : Number(register.length ?? 1);
}

/** Runs [{address, count, registers}] of adjacent registers, in address
 *  order; a gap in the addresses starts a new run (a device refuses a read
 *  that covers an address it does not have). */
export function registerRuns(registers, maxRun = MAX_RUN) {
  const sorted = [...registers].sort((a, b) => parseCode(a.register) - parseCode(b.register));
  const runs = [];
  for (const register of sorted) {
    const address = parseCode(register.register);
    const run = runs[runs.length - 1];
    if (run && run.address + run.count === address && run.count + lengthOf(register) <= maxRun) {
      run.count += lengthOf(register);
      run.registers.push(register);
    } else {
      runs.push({ address, count: lengthOf(register), registers: [register] });
    }
  }
  return runs;
}

/** The raw value of `register` from its words (as read, lowest address first). */
export function decodeWords(register, words) {
  const ordered = register.wordOrder === 'LSW' ? [...words].reverse() : words;
  let big = 0n;
  for (const w of ordered) big = (big << 16n) | BigInt(w & 0xffff);
  if (register.format === 'FLOAT') {
    const view = new DataView(new ArrayBuffer(4));
    view.setUint32(0, Number(big));
    return view.getFloat32(0);
  }
  if (register.format === 'INT') return Number(BigInt.asIntN(16 * words.length, big));
  return Number(big);
}

/** {id: raw} of every register of `run` from the run's words. */
export function decodeRun(run, words) {
  const values = {};
  for (const register of run.registers) {
    const offset = parseCode(register.register) - run.address;
    values[register.id] = decodeWords(register, words.slice(offset, offset + lengthOf(register)));
  }
  return values;
}

/** Argument of DeviceReadMultipleValues for `runs` of one device. */
export function buildRunArg(device, runs, deviceId) {
  const registers = {};
  runs.forEach((run, i) => { registers[`run${i}`] = { address: String(run.address), count: String(run.count), format: 'UINT' }; });
  return { device_address: device.address, device_id: deviceId, registers, abortOnFail: false };
}

/** {id: raw} from the answer of DeviceReadMultipleValues; runs that failed
 *  give no values. */
export function parseRunAnswer(runs, list) {
  const values = {};
  for (const item of list) {
    const index = /^run(\d+)$/.exec(item.key)?.[1];
    const run = runs[Number(index)];
    if (run && item.success === 'true' && Array.isArray(item.values) && item.values.length === run.count) {
      Object.assign(values, decodeRun(run, item.values));
    }
  }
  return values;
}

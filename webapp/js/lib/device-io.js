// Reading and writing device values through the host, one command at a
// time so that polling never interleaves with a write on the bus.

import { query, queryJson } from './query.js';
import { buildReadArgs, parseReadAnswer, buildApplyArgs } from './profiles.js';

let chain = Promise.resolve();

/** Runs fn after every earlier exclusive task has finished. */
export function exclusive(fn) {
  const run = chain.then(fn, fn);
  chain = run.catch(() => {});
  return run;
}

/** Reads `registers` of `device`; resolves {id: raw} without the ones that
 *  did not answer (options as parseReadAnswer's). */
export function readValues(device, registers, api = queryJson, options = {}) {
  return exclusive(async () => {
    const values = {};
    for (const arg of buildReadArgs(device, registers)) {
      Object.assign(values, parseReadAnswer(await api('DeviceReadValuesSafe', arg), options));
    }
    return values;
  });
}

/** Writes changes [{register, raw}], one command after another, stopping at
 *  the first failure. Resolves {written: [register], failed: {registers,
 *  error} | null, skipped: [register]}. */
export function applyChanges(device, changes, { tcp = false, api = query } = {}) {
  return exclusive(async () => {
    const out = { written: [], failed: null, skipped: [] };
    for (const { arg, registers } of buildApplyArgs(device, changes, { tcp })) {
      if (out.failed) {
        out.skipped.push(...registers);
        continue;
      }
      try {
        await api('DeviceApplySettings', arg);
        out.written.push(...registers);
      } catch (error) {
        out.failed = { registers, error };
      }
    }
    return out;
  });
}

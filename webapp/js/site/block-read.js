// Reading many registers of one device in as few requests as its register
// map allows (runs of adjacent addresses), decoded by the profile.

import { query } from '../lib/query.js';
import { registerRuns, buildRunArg, parseRunAnswer } from '../lib/register-runs.js';
import { exclusive } from '../lib/device-io.js';

const hostApi = async (command, arg) => JSON.parse(await query(command, arg));

/** {id: raw} of the `registers` of `device` that answered; in turn with the
 *  page's other bus commands. */
export function readBlocks(device, registers, api = hostApi) {
  const runs = registerRuns(registers);
  if (!runs.length) return Promise.resolve({});
  return exclusive(async () => parseRunAnswer(runs, await api('DeviceReadMultipleValues', buildRunArg(device, runs, device.label ?? `ID ${device.code}`))));
}

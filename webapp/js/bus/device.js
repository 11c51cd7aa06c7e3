// The device the Bus view came from: its live values are read while the view
// is open, so that the log shows the traffic the dashboard would make, and
// the register tool starts at registers the device has.

import { queryJson, poll } from '../lib/query.js';
import { registersOfKind, describeDevices } from '../lib/profiles.js';
import { readLiveValues } from '../lib/block-reads.js';
import { registerRuns } from '../lib/register-runs.js';

// The dashboard's own period, so the line sees what it would see there.
export const LIVE_POLL_MS = 1000;
// The register tool's default count: a screenful of rows.
const TOOL_COUNT = 10;

/** The device of the open connection at `address` (or the first one with
 *  a profile when no address is given); null when there is none. */
export async function findBusDevice(address, byCode, api = queryJson) {
  const devices = describeDevices(await api('GetDevicesJSON'), byCode);
  const known = devices.filter((d) => d.profile);
  return (address === null ? known[0] : known.find((d) => d.address === address)) ?? null;
}

/** Slave, first address and count of a read the device answers: the start
 *  of its first run of adjacent live registers (any registers when it has
 *  no live ones), at most TOOL_COUNT long. */
export function toolDefaults(device) {
  const live = registersOfKind(device.profile, 'live');
  const [run] = registerRuns(live.length ? live : device.profile.registers ?? []);
  if (!run) return { slave: device.address, address: 0, count: 1 };
  return { slave: device.address, address: run.address, count: Math.min(TOOL_COUNT, run.count) };
}

/** Reads the device's live values every LIVE_POLL_MS until stopped. */
export function pollLiveValues(device, { onError, read = readLiveValues } = {}) {
  const live = registersOfKind(device.profile, 'live');
  return poll(() => read(device, live), LIVE_POLL_MS, { onError });
}

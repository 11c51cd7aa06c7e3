// The automatic search, run from the page with plain scans so that the
// technician sees which line setting and addresses are being tried: both
// ends of the address range first, then the middle in halves, each window at
// every chosen line setting; the first answer ends the search with a full
// scan of the range at that setting.

import { manualConnect } from '../lib/connect.js';

export const SEARCH_BAUDS = [4800, 9600, 19200, 38400, 57600, 115200];
export const DEFAULT_SEARCH_BAUDS = [4800, 9600, 19200, 38400, 57600];
export const LINE_FRAMES = [['N', 1], ['E', 1], ['O', 1], ['N', 2], ['E', 2], ['O', 2]];
export const SEARCH_TIMEOUT_MS = 100;
// A silent address costs two response time-outs and a pause.
const SECONDS_PER_ADDRESS = (3 * SEARCH_TIMEOUT_MS) / 1000;
const WINDOW_SPAN = 10;

/** Windows of addresses for lo..hi, level by level: the two ends of a range,
 *  then the same for the lower and the upper half of what is left. Every
 *  address lies in exactly one window. */
export function windowLevels(lo, hi) {
  const levels = [];
  const visit = (a, b) => {
    if (b < a) return;
    const w = Math.min(Math.floor((b - a) / 2) + 1, WINDOW_SPAN);
    if (a + w >= b - w - 1) {
      levels.push([[a, b]]);
      return;
    }
    levels.push([[a, a + w], [b - w, b]]);
    const a2 = a + w + 1;
    const b2 = b - w - 1;
    const mid = a2 + Math.floor((b2 - a2) / 2);
    visit(a2, mid);
    visit(mid + 1, b2);
  };
  visit(lo, hi);
  return levels;
}

/** Line settings for the chosen baud rates, in the order they are tried. */
export function lineSettings(bauds) {
  const settings = [];
  for (const baud of SEARCH_BAUDS.filter((b) => bauds.includes(b))) {
    for (const [parity, stopBits] of LINE_FRAMES) settings.push({ baud, parity, stopBits });
  }
  return settings;
}

/** Every probe of a search: [{baud, parity, stopBits, from, to}]. */
export function searchPlan({ bauds, min, max }) {
  const steps = [];
  for (const level of windowLevels(min, max)) {
    for (const setting of lineSettings(bauds)) {
      for (const [from, to] of level) steps.push({ ...setting, from, to });
    }
  }
  return steps;
}

const addressesOf = (step) => step.to - step.from + 1;

/** Seconds the rest of a search can take at most: the probes left and the
 *  full scan, at the pace measured so far (or the nominal pace at first). */
export function secondsLeft({ addressesLeft, fullScan, tried, elapsed }) {
  const pace = tried > 0 && elapsed > 0 ? elapsed / tried : SECONDS_PER_ADDRESS;
  return Math.ceil((addressesLeft + fullScan) * pace);
}

function scanArg(port, setting, from, to) {
  return {
    port, baud_rate: setting.baud, parity: setting.parity, stop_bits: setting.stopBits,
    min_address: from, max_address: to, timeout: SEARCH_TIMEOUT_MS,
  };
}

/** A failure that names its cause (a missing or busy port, say) ends the
 *  search; "nobody answered" does not. */
function namesCause(error) {
  return String(error?.message ?? '').split('\n').length >= 3;
}

/** Runs the search. onProgress({stage: 'probe'|'scan', step, fraction,
 *  secondsLeft, found}) follows it. Resolves {devices, saved, setting},
 *  {devices: [], tried} when nobody answered, {error} or {cancelled}. */
export async function runAutoSearch({ port, bauds, min, max }, {
  api, signal, onProgress = () => {}, clock = () => Date.now() / 1000,
} = {}) {
  const steps = searchPlan({ bauds, min, max });
  const total = steps.reduce((n, s) => n + addressesOf(s), 0);
  const fullScan = max - min + 1;
  const started = clock();
  let tried = 0;
  for (const step of steps) {
    const elapsed = clock() - started;
    onProgress({
      stage: 'probe', step, found: 0, fraction: total ? tried / (total + fullScan) : 0,
      secondsLeft: secondsLeft({ addressesLeft: total - tried, fullScan, tried, elapsed }),
    });
    const probe = await manualConnect(scanArg(port, step, step.from, step.to), { api, signal, save: false });
    if (probe.cancelled) return probe;
    if (probe.error && namesCause(probe.error)) return { error: probe.error };
    tried += addressesOf(step);
    if (probe.error) continue;
    return fullSearchScan(port, step, { min, max, api, signal, onProgress, pace: (clock() - started) / tried, clock, tried });
  }
  return { devices: [], tried: steps.length };
}

async function fullSearchScan(port, setting, { min, max, api, signal, onProgress, pace, clock, tried }) {
  const fullScan = max - min + 1;
  const started = clock();
  const report = (found) => {
    // No time measured yet (pace 0) means no progress to show, not NaN.
    const done = pace > 0 ? Math.min(fullScan, (clock() - started) / pace) : 0;
    onProgress({
      stage: 'scan', step: { ...setting, from: min, to: max }, found,
      fraction: (tried + done) / (tried + fullScan),
      secondsLeft: Math.ceil((fullScan - done) * pace),
    });
  };
  report(0);
  const result = await manualConnect(scanArg(port, setting, min, max), { api, signal, save: 'Auto', onProgress: report });
  if (result.cancelled || result.error) return result;
  return { ...result, setting: { baud: setting.baud, parity: setting.parity, stopBits: setting.stopBits } };
}

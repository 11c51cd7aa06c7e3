// Line overview: which live values of a model make its overview row, the one
// block read that fetches them, and the round-robin cycle over the devices
// of one line. Pure: the host is reached through the `api` passed in.

import { registersOfKind, parseCode } from '../lib/profiles.js';
import { registerRuns, buildRunArg, parseRunAnswer } from '../lib/register-runs.js';
import { stateRegister, tripRegister, currentRegisters, isTripped } from '../dashboard/view.js';

const lengthOf = (r) => (r.format === 'FLOAT' ? 2 : Number(r.length ?? 1));

/** The live registers of the overview: {state, trip, currents (up to three
 *  phases), thermal}; any may be missing (null / empty) on a model. */
export function overviewRoles(profile) {
  return {
    state: stateRegister(profile),
    trip: tripRegister(profile),
    currents: currentRegisters(profile).slice(0, 3),
    thermal: registersOfKind(profile, 'live').find((r) => /thermal/i.test(r.id) && !r.choices?.length) ?? null,
  };
}

/** Runs that fetch the overview in as few requests as the device allows:
 *  every live register between the lowest and the highest overview register
 *  is read too, so adjacent blocks merge into one read; a gap that holds no
 *  register of the profile still splits the read, as a device refuses
 *  addresses it does not have. */
export function overviewRuns(profile) {
  const roles = overviewRoles(profile);
  const wanted = [roles.state, roles.trip, roles.thermal, ...roles.currents].filter(Boolean);
  if (!wanted.length) return [];
  const low = Math.min(...wanted.map((r) => parseCode(r.register)));
  const high = Math.max(...wanted.map((r) => parseCode(r.register) + lengthOf(r)));
  const inside = registersOfKind(profile, 'live').filter((r) => {
    const at = parseCode(r.register);
    return at >= low && at + lengthOf(r) <= high;
  });
  return registerRuns(inside);
}

/** What a row of the overview says about the state: 'ready', 'starting',
 *  'running', 'stopping', 'tripped', or 'unknown' when the state was not read. */
export function stateName(register, raw) {
  if (!register || raw === undefined) return 'unknown';
  if (isTripped(register, raw)) return 'tripped';
  const choice = (register.choices ?? []).find((c) => Number(c.value) === Number(raw));
  const english = String(choice?.en ?? choice?.name ?? '');
  if (/start/i.test(english)) return 'starting';
  if (/stopping|ramp.?down|coast/i.test(english)) return 'stopping';
  if (/run/i.test(english)) return 'running';
  return Number(raw) === 0 ? 'ready' : 'unknown';
}

/** Reads one device's overview block. Resolves {values, answered, ms}:
 *  the raw values by register id, whether every run answered, and the time
 *  the read took. Never rejects: a failed query is a device that did not
 *  answer, with the reason in `error`. */
export async function pollDevice(device, runs, { api, now }) {
  const began = now();
  try {
    const list = await api('DeviceReadMultipleValues', buildRunArg(device, runs, device.label ?? `ID ${device.code}`));
    const values = parseRunAnswer(runs, list);
    const answered = runs.length > 0 && list.filter((i) => i.success === 'true').length === runs.length;
    return { values, answered, ms: now() - began };
  } catch (error) {
    return { values: {}, answered: false, ms: now() - began, error };
  }
}

/** Live state of every device of one line, read round-robin: one cycle reads
 *  each device once, in order, so a silent device delays the others by its
 *  time-out and no more. Devices are {key, address, code, profile, label}.
 *  onDevice(key, entry) follows every read, in device order; onCycle(ms)
 *  every full cycle.
 *
 *  `depth` reads are asked for at once: the host takes them one after
 *  another in its one session, so the next request is waiting when the bus
 *  is free instead of first crossing from the page to the host. */
export class LineCycle {
  constructor(devices, { api, now = () => performance.now(), clock = () => Date.now(), onDevice = () => {}, onCycle = () => {}, depth = 2 }) {
    this.devices = devices.filter((d) => d.profile).map((d) => ({ ...d, runs: overviewRuns(d.profile) }));
    Object.assign(this, { api, now, clock, onDevice, onCycle, depth: Math.max(1, depth) });
    this.entries = new Map(this.devices.map((d) => [d.key, { values: {}, at: {}, answered: null, missed: 0 }]));
    this.lastCycleMs = null;
  }

  /** One read of every device. Resolves false once `stopped()` says so
   *  (reads already asked for are waited for, not shown). */
  async runOnce(stopped = () => false) {
    const began = this.now();
    const asked = [];
    const settle = async () => {
      const { device, read } = await asked.shift();
      this.onDevice(device.key, this.note(device.key, read));
    };
    for (const device of this.devices) {
      if (stopped()) {
        await Promise.allSettled(asked);
        return false;
      }
      asked.push(pollDevice(device, device.runs, this).then((read) => ({ device, read })));
      if (asked.length >= this.depth) await settle();
    }
    while (asked.length) await settle();
    this.lastCycleMs = this.now() - began;
    this.onCycle(this.lastCycleMs);
    return true;
  }

  /** Folds one read into the device's entry: values keep the time they were
   *  read, so an old value shows its age when the device falls silent. */
  note(key, read) {
    const entry = this.entries.get(key);
    const at = this.clock();
    for (const [id, raw] of Object.entries(read.values)) {
      entry.values[id] = raw;
      entry.at[id] = at;
    }
    entry.answered = read.answered;
    entry.missed = read.answered ? 0 : entry.missed + 1;
    entry.error = read.error ?? null;
    entry.ms = read.ms;
    return entry;
  }
}

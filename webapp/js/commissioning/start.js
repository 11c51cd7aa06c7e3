// Figures of one recorded motor start. A recording is
// {commandTime: s | null, samples: [{t: s, values: {id: scaled}}]} with the
// motor state kept as its raw code; `roles` names the registers:
// {phases: [id], state: id, starting: code, running: code}.

import { SampleBudget, sampleBytes } from '../lib/sample-budget.js';

/** Codes of "Starting" and "Running" among a state register's choices. */
export function stateCodes(register) {
  const find = (re, fallback) => Number((register?.choices ?? []).find((c) => re.test(c.name))?.value ?? fallback);
  return { starting: find(/start/i, 1), running: find(/run/i, 2) };
}

function indexWhere(samples, from, test) {
  for (let i = Math.max(0, from); i < samples.length; i += 1) if (test(samples[i])) return i;
  return -1;
}

/** Percentage by which the phase furthest from the mean departs from it. */
export function imbalance(currents) {
  const known = currents.filter((c) => Number.isFinite(c));
  if (known.length < 2) return null;
  const mean = known.reduce((s, c) => s + c, 0) / known.length;
  if (!(mean > 0)) return null;
  return (Math.max(...known.map((c) => Math.abs(c - mean))) / mean) * 100;
}

/** {startTime, peaks: {id: A}, endCurrents: {id: A}, imbalance: %,
 *  reachedRunning} of a recording; startTime is from the start command (or,
 *  for a start the device began on its own, its first "Starting" sample) to
 *  the first "Running" sample. Null when the recording holds no start. */
export function startFigures(recording, roles) {
  const { samples } = recording;
  const state = (s) => s.values[roles.state];
  const first = indexWhere(samples, 0, (s) => state(s) === roles.starting || state(s) === roles.running);
  if (first < 0) return null;
  const run = indexWhere(samples, first, (s) => state(s) === roles.running);
  const t0 = recording.commandTime ?? samples[first].t;
  const last = run < 0 ? samples.length - 1 : run;
  const peaks = {};
  for (const id of roles.phases) {
    let peak = null;
    for (let i = first; i <= last; i += 1) {
      const v = samples[i].values[id];
      if (Number.isFinite(v) && (peak === null || v > peak)) peak = v;
    }
    peaks[id] = peak;
  }
  const endCurrents = {};
  if (run >= 0) for (const id of roles.phases) endCurrents[id] = samples[run].values[id] ?? null;
  return {
    reachedRunning: run >= 0,
    startTime: run >= 0 ? samples[run].t - t0 : null,
    peaks,
    endCurrents,
    imbalance: run >= 0 ? imbalance(roles.phases.map((id) => endCurrents[id])) : null,
  };
}

// Two minutes of a fast line's samples fit easily; a recording never holds more.
export const RECORDING_BOUNDS = { maxCount: 20000, maxBytes: 16 * 1024 * 1024 };

/** Decides, sample by sample, when a start recording begins and ends:
 *  it begins at a start command or at the first sample that leaves the
 *  stopped state, and ends `afterRunningS` seconds into "Running", when the
 *  motor stops or trips, after `noStartS` seconds when a command brought no
 *  start, or after `maxS` seconds. `keepBeforeS` seconds of
 *  samples before the start are kept. A recording also ends when it holds
 *  as many samples, or as much memory, as `bounds` allows. */
export class StartTrigger {
  constructor(roles, { keepBeforeS = 1, afterRunningS = 3, maxS = 120, noStartS = 5, bounds = RECORDING_BOUNDS } = {}) {
    Object.assign(this, { roles, keepBeforeS, afterRunningS, maxS, noStartS, bounds });
    this.before = [];
    this.current = null;
    this.armed = false;
  }

  /** Marks the moment our start command was sent. */
  commandSent(t) {
    if (!this.current) this.begin(t, t);
  }

  begin(t, commandTime) {
    // After this start, only a motor seen standing again can start anew.
    this.armed = false;
    const budget = new SampleBudget(this.bounds);
    const samples = this.before.filter((s) => s.t >= t - this.keepBeforeS && budget.take(sampleBytes(s)));
    this.current = { commandTime, startedAt: t, runningAt: null, moved: false, samples, budget };
    this.before = [];
  }

  /** Feeds one sample; returns the finished recording once it is complete. */
  push(sample) {
    const state = sample.values[this.roles.state];
    const moving = state === this.roles.starting || state === this.roles.running;
    const known = state !== undefined;
    if (!this.current) {
      // A motor already turning when watching began is not a start.
      if (!moving || !this.armed) {
        if (known && !moving) this.armed = true;
        this.before.push(sample);
        while (this.before.length && (this.before[0].t < sample.t - this.keepBeforeS || this.before.length > this.bounds.maxCount)) this.before.shift();
        return null;
      }
      this.begin(sample.t, null);
    }
    const rec = this.current;
    if (!rec.budget.take(sampleBytes(sample))) return this.finish();
    rec.samples.push(sample);
    if (moving) rec.moved = true;
    if (state === this.roles.running && rec.runningAt === null) rec.runningAt = sample.t;
    const ranLongEnough = rec.runningAt !== null && sample.t - rec.runningAt >= this.afterRunningS;
    const ended = rec.moved && known && !moving;
    const neverStarted = !rec.moved && sample.t - rec.startedAt >= this.noStartS;
    if (ranLongEnough || ended || neverStarted || sample.t - rec.startedAt >= this.maxS) return this.finish();
    return null;
  }

  finish() {
    const rec = this.current;
    this.current = null;
    return { commandTime: rec.commandTime, samples: rec.samples };
  }
}

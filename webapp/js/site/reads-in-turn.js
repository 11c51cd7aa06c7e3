// Block reads of several devices of one line as one stream of bus requests.
// The session pauses before a request to the device it has just asked, so
// the devices take turns; and `depth` requests are asked for at once, so the
// next one already waits at the host while one is on the bus instead of
// first crossing from the page. The host takes waiting requests in no set
// order, so the reads in flight together go to different devices, and none
// to a device whose read just ended. Pure: the host is reached through the
// `api` passed in.

import { buildRunArg, parseRunAnswer } from '../lib/register-runs.js';

/** The job to ask next, among the first `width` jobs with runs not yet
 *  asked for (so starters complete roughly in order): one with none in
 *  flight that was not among the last reads to end, the one with most runs
 *  left (so the last starters end together rather than one of them alone,
 *  asked again and again). Failing that, none while reads are in flight (the
 *  host might take the repeat before them); then the one whose read ended
 *  longest ago. */
function nextJob(jobs, asked, busy, recent, width) {
  const unasked = (i) => jobs[i].runs.length - asked[i];
  const open = jobs.map((j, i) => i).filter((i) => unasked(i) > 0).slice(0, width).filter((i) => !busy.has(i));
  const fresh = open.filter((i) => !recent.includes(i));
  if (fresh.length) return fresh.reduce((best, i) => (unasked(i) > unasked(best) ? i : best));
  if (!open.length || busy.size) return undefined;
  return open.reduce((best, i) => (recent.lastIndexOf(i) < recent.lastIndexOf(best) ? i : best));
}

/** Reads every run of `jobs` [{device, name, runs}] (runs as registerRuns
 *  gives). Resolves one {id: raw} per job (runs a device refused give no
 *  values), or null once `signal` is aborted: no further request is asked
 *  for and those in flight are waited for. onJobDone(index) follows the last
 *  read of each job. A failed query rejects, after the reads in flight ended. */
export async function readInTurns(jobs, { api, depth = 3, signal, onJobDone = () => {} }) {
  const values = jobs.map(() => ({}));
  const asked = jobs.map(() => 0);
  const left = jobs.map((j) => j.runs.length);
  const busy = new Set();
  const recent = []; // jobs whose reads ended last, oldest first
  const inFlight = new Map();
  let failure = null;
  const ask = (job) => {
    const run = jobs[job].runs[asked[job]];
    asked[job] += 1;
    busy.add(job);
    const arg = buildRunArg(jobs[job].device, [run], jobs[job].name);
    const key = Symbol(job);
    inFlight.set(key, api('DeviceReadMultipleValues', arg).then(
      (answer) => ({ key, job, run, answer }), (error) => ({ key, job, run, error })));
  };
  for (;;) {
    while (!failure && !signal?.aborted && inFlight.size < depth) {
      const job = nextJob(jobs, asked, busy, recent, depth + 2);
      if (job === undefined) break;
      ask(job);
    }
    if (!inFlight.size) break;
    const { key, job, run, answer, error } = await Promise.race(inFlight.values());
    inFlight.delete(key);
    busy.delete(job);
    recent.push(job);
    if (recent.length > depth) recent.shift();
    if (error) {
      failure ??= error;
      continue;
    }
    Object.assign(values[job], parseRunAnswer([run], answer));
    left[job] -= 1;
    if (left[job] === 0 && !failure) onJobDone(job);
  }
  if (failure) throw failure;
  return signal?.aborted ? null : values;
}

// Bounds of what a page keeps while it runs: samples and records are
// counted and their memory estimated, so no list grows with the hours a
// page stays open.

// A JavaScript object costs its header, each property a slot and its value;
// strings two bytes a character. Estimates, to bound a list, not to weigh it.
const OBJECT_BYTES = 64;
const PROPERTY_BYTES = 24;

/** Estimated bytes of one sample {t, clock, values: {id: number}}. */
export function sampleBytes(sample) {
  return OBJECT_BYTES + PROPERTY_BYTES * (3 + Object.keys(sample.values ?? {}).length);
}

/** Estimated bytes of one record of plain values and strings. */
export function recordBytes(record) {
  let bytes = OBJECT_BYTES;
  for (const value of Object.values(record)) bytes += PROPERTY_BYTES + (typeof value === 'string' ? 2 * value.length : 0);
  return bytes;
}

/** At most `maxCount` items of at most `maxBytes` together. */
export class SampleBudget {
  constructor({ maxCount, maxBytes }) {
    Object.assign(this, { maxCount, maxBytes });
    this.count = 0;
    this.bytes = 0;
  }

  /** Counts one more item of `bytes`; false, counting nothing, when it
   *  would go beyond either bound. */
  take(bytes) {
    if (this.count + 1 > this.maxCount || this.bytes + bytes > this.maxBytes) return false;
    this.count += 1;
    this.bytes += bytes;
    return true;
  }
}

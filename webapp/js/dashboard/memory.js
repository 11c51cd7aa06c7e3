// The dashboard's five-minute chart and the peak of the last start live for
// the session: a language switch reloads the page and a reconnect opens it
// again, and neither should wipe what the technician was watching. Kept in
// the session's storage, per device identity (line, address, serial number),
// so a starter of the same model at the same address on another line keeps
// its own; a device without a known identity keeps nothing.

import { identityKey } from '../lib/device-identity.js';

const PREFIX = 'tolvastra.dashboard.';

const keyOf = (device) => identityKey(PREFIX, device?.identity);

function usableColumns(columns, seriesCount) {
  if (!Array.isArray(columns) || columns.length !== seriesCount + 1) return false;
  const length = columns[0]?.length;
  return columns.every((c) => Array.isArray(c) && c.length === length)
    && columns[0].every((v) => Number.isFinite(v))
    && columns.slice(1).every((c) => c.every((v) => v === null || Number.isFinite(v)));
}

/** {columns, peak} kept for `device` with `seriesCount` chart series, or
 *  null when nothing usable is kept. */
export function recallDashboard(device, seriesCount, store = globalThis.sessionStorage) {
  const key = keyOf(device);
  if (!key) return null;
  try {
    const kept = JSON.parse(store.getItem(key) ?? 'null');
    if (!kept || !usableColumns(kept.columns, seriesCount)) return null;
    return { columns: kept.columns, peak: Number.isFinite(kept.peak) ? kept.peak : null };
  } catch {
    return null;
  }
}

/** Keeps the chart's columns and the peak of `device`; a full storage only
 *  loses the memory, never the page. */
export function keepDashboard(device, { columns, peak }, store = globalThis.sessionStorage) {
  const key = keyOf(device);
  if (!key) return;
  try {
    store.setItem(key, JSON.stringify({ columns, peak }));
  } catch {
    // Storage full or refused: the chart simply starts empty next time.
  }
}

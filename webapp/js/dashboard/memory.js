// The dashboard's five-minute chart and the peak of the last start live for
// the session: a language switch reloads the page and a reconnect opens it
// again, and neither should wipe what the technician was watching. Kept in
// the session's storage, per device; a new start of the program starts empty.

const PREFIX = 'tolvastra.dashboard.';

const keyOf = (device) => `${PREFIX}${device.code}@${device.address}`;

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
  try {
    const kept = JSON.parse(store.getItem(keyOf(device)) ?? 'null');
    if (!kept || !usableColumns(kept.columns, seriesCount)) return null;
    return { columns: kept.columns, peak: Number.isFinite(kept.peak) ? kept.peak : null };
  } catch {
    return null;
  }
}

/** Keeps the chart's columns and the peak of `device`; a full storage only
 *  loses the memory, never the page. */
export function keepDashboard(device, { columns, peak }, store = globalThis.sessionStorage) {
  try {
    store.setItem(keyOf(device), JSON.stringify({ columns, peak }));
  } catch {
    // Storage full or refused: the chart simply starts empty next time.
  }
}

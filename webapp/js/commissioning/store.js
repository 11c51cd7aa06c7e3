// The last recorded starts of each device, kept for the session: they
// survive moving between the program's pages, not its end.

const KEEP = 5;
const prefix = 'tolvastra.starts.';

// Reading sessionStorage itself throws where the engine refuses storage to
// the page's origin; the starts are then kept in memory for this page only.
const memory = new Map();
const fallback = { getItem: (k) => memory.get(k) ?? null, setItem: (k, v) => memory.set(k, v) };

function sessionStore() {
  try {
    return globalThis.sessionStorage ?? fallback;
  } catch {
    return fallback;
  }
}

function keyOf(device) {
  return `${prefix}${device.profile?.model}.${device.address}`;
}

/** Recorded starts of `device`, newest first. */
export function loadStarts(device, storage = sessionStore()) {
  try {
    return JSON.parse(storage?.getItem(keyOf(device)) ?? '[]');
  } catch {
    return [];
  }
}

/** Adds a start (with its `at` wall-clock time) and keeps the last few;
 *  returns the list. A full storage keeps fewer rather than failing. */
export function saveStart(device, recording, storage = sessionStore()) {
  const list = [recording, ...loadStarts(device, storage)].slice(0, KEEP);
  for (let n = list.length; n > 0; n -= 1) {
    try {
      storage?.setItem(keyOf(device), JSON.stringify(list.slice(0, n)));
      return list;
    } catch {
      // Quota reached: drop the oldest and try again.
    }
  }
  return list;
}

// The last recorded starts of each device, kept for the session: they
// survive moving between the program's pages, not its end. Kept per device
// identity: the same model at the same address on another line is another
// starter with starts of its own.

import { identityKey } from '../lib/device-identity.js';

const KEEP = 5;
const prefix = 'tolvastra.starts.';

// Reading sessionStorage itself throws where the engine refuses storage to
// the page's origin; the starts are then kept in memory for this page only.
const memory = new Map();
// Starts of a device whose line is unknown stay with its object, on this
// page only: they are never filed under a guess at another device's name.
const unnamed = new WeakMap();
const fallback = { getItem: (k) => memory.get(k) ?? null, setItem: (k, v) => memory.set(k, v) };

function sessionStore() {
  try {
    return globalThis.sessionStorage ?? fallback;
  } catch {
    return fallback;
  }
}

function keyOf(device) {
  return identityKey(prefix, device?.identity);
}

/** Recorded starts of `device`, newest first. */
export function loadStarts(device, storage = sessionStore()) {
  if (!keyOf(device)) return unnamed.get(device) ?? [];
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
  if (!keyOf(device)) {
    unnamed.set(device, list);
    return list;
  }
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

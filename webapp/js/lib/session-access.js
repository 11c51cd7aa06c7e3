// The access level unlocked in this window: kept in the window's session
// storage so that it lasts across the program's pages until it is locked,
// rather than falling back to User at every page change.

export const ACCESS_KEY = 'tolvastra.access';

const USER = { access: 'user', code: null };
const defaultStorage = () => globalThis.sessionStorage;

/** {access, code} unlocked in this session; User when none is kept or
 *  what is kept is not a level of `levels`. */
export function sessionAccess(levels, storage = defaultStorage()) {
  try {
    const kept = JSON.parse(storage?.getItem(ACCESS_KEY) ?? 'null');
    if (!kept || !levels.includes(kept.access)) return USER;
    return { access: kept.access, code: Number.isInteger(kept.code) ? kept.code : null };
  } catch {
    return USER;
  }
}

/** Keeps `access`, unlocked with `code`, for the rest of the session. */
export function keepSessionAccess(access, code, storage = defaultStorage()) {
  storage?.setItem(ACCESS_KEY, JSON.stringify({ access, code }));
}

/** Back to User for this session. */
export function lockSessionAccess(storage = defaultStorage()) {
  storage?.removeItem(ACCESS_KEY);
}

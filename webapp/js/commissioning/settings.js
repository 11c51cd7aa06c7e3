// Settings of one model side by side: two sources compared, a copy plan for
// several targets, and the difference from the profile's factory defaults.
// Values are raw register values keyed by register id.

import { registersOfKind, canEdit } from '../lib/profiles.js';
import { validateSetting, rawToScaled } from '../lib/format.js';

/** Line settings and the address belong to one device on one bus: never
 *  copied, never reset by a defaults restore. */
export function isLineSetting(register) {
  return Boolean(register.comm);
}

/** One row per setting of the profile: both values and whether they differ.
 *  A value read from one side only counts as a difference. */
export function compareSettings(profile, left, right) {
  return registersOfKind(profile, 'setting').map((register) => {
    const a = left[register.id];
    const b = right[register.id];
    const differs = (a !== undefined || b !== undefined) && a !== b;
    return { register, left: a, right: b, differs };
  });
}

function acceptable(register, raw) {
  const asText = register.choices?.length ? String(raw) : String(rawToScaled(raw, register));
  return typeof raw === 'number' && validateSetting(register, asText).ok;
}

/** What copying `source` values onto each target would change: for every
 *  target {device, values} the changes [{register, from, raw}] and the
 *  settings held back [{register, reason}] ('access' above the user's level,
 *  'invalid' for a source value outside the setting's limits). Line settings
 *  and the address are left out entirely. Targets of another model get
 *  `error: 'model'` and no changes. */
export function copyPlan(profile, source, targets, level) {
  const settings = registersOfKind(profile, 'setting').filter((r) => !isLineSetting(r));
  return targets.map(({ device, values }) => {
    if (device.profile?.model !== profile.model) return { device, error: 'model', changes: [], held: [] };
    const changes = [];
    const held = [];
    for (const register of settings) {
      const raw = source[register.id];
      if (raw === undefined || raw === values[register.id]) continue;
      if (!acceptable(register, raw)) held.push({ register, reason: 'invalid' });
      else if (!canEdit(register, level)) held.push({ register, reason: 'access' });
      else changes.push({ register, from: values[register.id], raw });
    }
    return { device, changes, held };
  });
}

/** One row per setting whose value differs from its factory default (or
 *  could not be read), with whether the default may be written back:
 *  reason 'line' for line settings, 'access' above the user's level. */
export function defaultsDiff(profile, values, level) {
  const rows = [];
  for (const register of registersOfKind(profile, 'setting')) {
    if (register.default === undefined) continue;
    const def = Number(register.default);
    const raw = values[register.id];
    if (raw === def) continue;
    let reason = null;
    if (isLineSetting(register)) reason = 'line';
    else if (!canEdit(register, level)) reason = 'access';
    rows.push({ register, raw, def, restorable: reason === null, reason });
  }
  return rows;
}

/** Changes that restore the defaults of the chosen restorable rows. */
export function defaultsChanges(rows, chosenIds) {
  return rows
    .filter((row) => row.restorable && chosenIds.has(row.register.id))
    .map((row) => ({ register: row.register, raw: row.def }));
}

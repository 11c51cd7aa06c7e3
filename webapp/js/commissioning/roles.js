// Which live registers of a profile play which part in a start: the phase
// currents, the line voltage and the motor state.

import { registersOfKind } from '../lib/profiles.js';
import { rawToScaled } from '../lib/format.js';
import { stateCodes } from './start.js';

/** {phases: [register], voltage: register|null, state: register|null}. */
export function startRegisters(profile) {
  const live = registersOfKind(profile, 'live');
  return {
    phases: live.filter((r) => r.unit === 'A' && !r.choices?.length),
    voltage: live.find((r) => r.unit === 'V' && !r.choices?.length) ?? null,
    state: live.find((r) => r.choices?.length && /state|status/i.test(r.id)) ?? null,
  };
}

/** Roles for startFigures and StartTrigger, or null without a state register. */
export function startRoles(profile) {
  const regs = startRegisters(profile);
  if (!regs.state) return null;
  return { phases: regs.phases.map((r) => r.id), state: regs.state.id, ...stateCodes(regs.state) };
}

/** Raw values to the values a recording keeps: scaled numbers, and the raw
 *  code of registers with choices. */
export function scaledValues(registers, raw) {
  const out = {};
  for (const r of registers) {
    if (raw[r.id] === undefined) continue;
    out[r.id] = r.choices?.length ? raw[r.id] : rawToScaled(raw[r.id], r);
  }
  return out;
}

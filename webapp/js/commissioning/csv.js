// CSV files of recorded starts and of the data logger. Numbers are written
// with a '.' whatever the user's language, so spreadsheets and scripts read
// them alike; the first line names each column with its unit.

import { localText } from '../lib/profile-text.js';

function field(value) {
  if (value === undefined || value === null || (typeof value === 'number' && !Number.isFinite(value))) return '';
  const text = typeof value === 'number' ? String(value) : String(value);
  return /[",\n\r]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** CSV text of a header and rows (arrays of numbers or texts), CRLF lines. */
export function toCsv(header, rows) {
  return [header, ...rows].map((row) => row.map(field).join(',')).join('\r\n') + '\r\n';
}

/** Column title of a register: its name and, when it has one, its unit. */
export function columnTitle(register, lang = 'en') {
  const name = localText(register.name, lang);
  return register.unit ? `${name} [${register.unit}]` : name;
}

/** CSV of samples [{t, values}] for `registers`; time in seconds from `t0`
 *  (three decimals) and the wall-clock time of each sample when known. */
export function samplesCsv(samples, registers, { t0 = samples[0]?.t ?? 0, lang = 'en' } = {}) {
  const header = ['time_s', 'clock', ...registers.map((r) => columnTitle(r, lang))];
  const rows = samples.map((s) => [
    Math.round((s.t - t0) * 1000) / 1000,
    s.clock ? new Date(s.clock).toISOString() : '',
    ...registers.map((r) => s.values[r.id]),
  ]);
  return toCsv(header, rows);
}

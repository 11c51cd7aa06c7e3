// Numbers of the device: raw register values <-> scaled values shown to the
// technician, their text form, and the checks made before anything is written.

import { dateFormat, numberText } from './formatters.js';

/** Number of decimals that a register's scale gives (0.1 -> 1, 0.01 -> 2). */
export function decimalsFor(register) {
  const scale = Number(register.scale ?? 1);
  if (register.format === 'FLOAT' && scale === 1) return 2;
  if (!(scale > 0) || Number.isInteger(scale)) return 0;
  const digits = String(scale).split('.')[1] ?? '';
  return Math.min(6, digits.length);
}

function roundTo(value, decimals) {
  const f = 10 ** decimals;
  return Math.round(value * f) / f;
}

/** Raw register value to the value in the register's unit. */
export function rawToScaled(raw, register) {
  const scale = Number(register.scale ?? 1);
  if (register.format === 'FLOAT' && scale === 1) return Number(raw);
  return roundTo(Number(raw) * scale, decimalsFor(register));
}

/** Inclusive range of raw values that fits the register's format and length. */
export function rawRange(register) {
  if (register.format === 'FLOAT') return [-3.4e38, 3.4e38];
  const bits = 16 * Math.min(Number(register.length ?? 1), 2);
  if (register.format === 'INT') return [-(2 ** (bits - 1)), 2 ** (bits - 1) - 1];
  return [0, 2 ** bits - 1];
}

/** Value in the register's unit to the raw value to write, or null when the
 *  value has more decimals than the scale can carry. */
export function scaledToRaw(value, register) {
  const scale = Number(register.scale ?? 1);
  if (register.format === 'FLOAT') return scale === 1 ? value : value / scale;
  const raw = Math.round(value / scale);
  const back = raw * scale;
  if (Math.abs(back - value) > Math.abs(scale) * 1e-6 + 1e-9) return null;
  return raw;
}

/** Reads a number typed by the user; accepts '.' or ',' as decimal mark.
 *  Returns NaN for anything that is not a plain decimal number. */
export function parseNumber(text) {
  const t = String(text ?? '').trim().replace(/\s/g, '');
  if (!/^[+-]?(\d+([.,]\d*)?|[.,]\d+)$/.test(t)) return NaN;
  return Number(t.replace(',', '.'));
}

/** Formats a number for display with a fixed count of decimals. */
export function formatNumber(value, decimals, locale = 'en') {
  if (!Number.isFinite(value)) return '–';
  return numberText(value, locale, { minimumFractionDigits: decimals, maximumFractionDigits: decimals, useGrouping: false });
}

/** The choice of a register whose raw value equals raw, if any. */
export function choiceFor(register, raw) {
  return (register.choices ?? []).find((c) => Number(c.value) === Number(raw));
}

/** Text of a raw value as the technician reads it: a choice name, or the
 *  scaled number followed by its unit. */
export function formatValue(register, raw, locale = 'en') {
  if (raw === undefined || raw === null || Number.isNaN(Number(raw))) return '–';
  if (register.choices?.length) {
    const c = choiceFor(register, raw);
    return c ? c.name : `? (${raw})`;
  }
  const text = formatNumber(rawToScaled(raw, register), decimalsFor(register), locale);
  return register.unit ? `${text} ${register.unit}` : text;
}

/** Checks a value typed or chosen for a setting before it is written.
 *  Returns {ok: true, raw} or {ok: false, error: {key, params}}; error keys
 *  are language-file keys. */
export function validateSetting(register, text) {
  const value = parseNumber(text);
  if (Number.isNaN(value)) return fail('error.notNumber');
  if (register.choices?.length) {
    const c = choiceFor(register, value);
    return c ? { ok: true, raw: Number(c.value) } : fail('error.notChoice');
  }
  const raw = scaledToRaw(value, register);
  if (raw === null) {
    const decimals = decimalsFor(register);
    return decimals === 0 ? fail('error.wholeNumber') : fail('error.tooManyDecimals', { decimals });
  }
  // Limits are raw register values, like the values themselves.
  const unit = register.unit ?? '';
  if (register.min !== undefined && raw < Number(register.min)) return fail('error.belowMin', { min: rawToScaled(register.min, register), unit });
  if (register.max !== undefined && raw > Number(register.max)) return fail('error.aboveMax', { max: rawToScaled(register.max, register), unit });
  const [lo, hi] = rawRange(register);
  if (raw < lo || raw > hi) return fail('error.outOfRange');
  return { ok: true, raw };
}

function fail(key, params = {}) {
  return { ok: false, error: { key, params } };
}

/** Text of a raw value as sent to the host for writing ("value" member). */
export function rawToText(raw, register) {
  if (register.format === 'FLOAT') return String(Number(raw));
  return String(Math.trunc(Number(raw)));
}

/** Date and time in the page's language ("16. Dezember 2026, 00:54"); the
 *  ISO form when the engine has no data for that language, rather than
 *  another language's. */
const LONG_DATE_SHORT_TIME = { dateStyle: 'long', timeStyle: 'short' };

export function dateTimeText(date, locale = 'en') {
  try {
    const format = dateFormat(locale, LONG_DATE_SHORT_TIME);
    if (format.resolvedOptions().locale.split('-')[0] === String(locale).split('-')[0]) return format.format(date);
  } catch {
    // An unknown language tag: the ISO form below.
  }
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

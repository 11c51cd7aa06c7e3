// The register tool's numbers: each word as unsigned, signed and hex, pairs
// of words as 32-bit integers and floats in both word orders, and the words
// typed for a write.

import { numberText } from '../lib/formatters.js';

const toSigned16 = (w) => (w >= 0x8000 ? w - 0x10000 : w);
const hex16 = (w) => `0x${w.toString(16).toUpperCase().padStart(4, '0')}`;

/** 32-bit unsigned, signed and float of two words, `high` first. */
export function pairValues(high, low) {
  const view = new DataView(new ArrayBuffer(4));
  view.setUint16(0, high);
  view.setUint16(2, low);
  return { u32: view.getUint32(0), s32: view.getInt32(0), f32: view.getFloat32(0) };
}

/** One row per register: {address, unsigned, signed, hex, msw, lsw} where
 *  msw / lsw are the pair starting here read most- or least-significant word
 *  first (null for the last register). */
export function decodeRegisters(address, words) {
  return words.map((w, i) => {
    const next = words[i + 1];
    return {
      address: address + i,
      unsigned: w,
      signed: toSigned16(w),
      hex: hex16(w),
      msw: next === undefined ? null : pairValues(w, next),
      lsw: next === undefined ? null : pairValues(next, w),
    };
  });
}

/** A float for display: up to 7 significant digits, locale decimals. */
export function formatFloat(value, locale = 'en') {
  if (!Number.isFinite(value)) return String(value);
  return numberText(Number(value.toPrecision(7)), locale, { maximumFractionDigits: 7, useGrouping: false });
}

/** Words typed for a write, separated by spaces, commas or semicolons:
 *  decimal (-32768 to 65535) or 0x hexadecimal. {words} or {error, token}. */
export function parseWords(text) {
  const tokens = String(text).split(/[\s,;]+/).filter(Boolean);
  if (!tokens.length) return { error: 'empty' };
  const words = [];
  for (const token of tokens) {
    let value = NaN;
    if (/^0x[0-9a-f]{1,4}$/i.test(token)) value = parseInt(token.slice(2), 16);
    else if (/^-?\d{1,5}$/.test(token)) value = Number(token);
    if (!Number.isInteger(value) || value < -32768 || value > 65535) return { error: 'bad', token };
    words.push(value < 0 ? value + 0x10000 : value);
  }
  if (words.length > 123) return { error: 'tooMany' };
  return { words };
}

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { decimalsFor, rawToScaled, scaledToRaw, parseNumber, formatNumber, formatValue, validateSetting, rawRange } from '../../webapp/js/lib/format.js';

const amps = { format: 'UINT', length: 1, scale: 0.1, unit: 'A', min: 10, max: 300 }; // limits are raw
const signed = { format: 'INT', length: 1, scale: 1, unit: '%', min: -20, max: 20 };
const wide = { format: 'UINT', length: 2, scale: 1, unit: 'h' };
const float = { format: 'FLOAT', length: 2, scale: 1, unit: 'V' };
const choice = { format: 'UINT', length: 1, scale: 1, choices: [{ value: 0, name: 'None' }, { value: 1, name: 'Even' }] };

test('raw <-> scaled values keep the scale\'s decimals without float noise', () => {
  const cases = [
    [amps, 123, 12.3], [amps, 3, 0.3], [{ ...amps, scale: 0.01 }, 12345, 123.45],
    [{ ...amps, scale: 0.25 }, 3, 0.75], [signed, -7, -7], [float, 229.87, 229.87],
  ];
  for (const [reg, raw, scaled] of cases) {
    assert.equal(rawToScaled(raw, reg), scaled, `raw ${raw}`);
    assert.equal(scaledToRaw(scaled, reg), raw, `scaled ${scaled}`);
  }
  assert.deepEqual([decimalsFor(amps), decimalsFor(signed), decimalsFor(float), decimalsFor({ scale: 0.25 })], [1, 0, 2, 2]);
  assert.equal(scaledToRaw(12.34, amps), null, 'more decimals than the scale carries');
});

test('numbers typed with point or comma; anything else is not a number', () => {
  const cases = [['12.5', 12.5], ['12,5', 12.5], [' -3 ', -3], ['+4', 4], ['.5', 0.5],
    ['', NaN], ['1e3', NaN], ['0x10', NaN], ['1.2.3', NaN], ['12 A', NaN], ['abc', NaN]];
  for (const [text, want] of cases) assert.ok(Object.is(parseNumber(text), want), `${JSON.stringify(text)}`);
});

test('display text: decimals, unit, locale, choices, missing values', () => {
  assert.equal(formatValue(amps, 123), '12.3 A');
  assert.equal(formatValue(amps, 123, 'de'), '12,3 A');
  assert.equal(formatValue(wide, 70000), '70000 h');
  assert.equal(formatValue(choice, 1), 'Even');
  assert.equal(formatValue(choice, 9), '? (9)');
  assert.equal(formatValue(amps, undefined), '–');
  assert.equal(formatNumber(NaN, 1), '–');
});

test('limits and choices are checked before writing', () => {
  const cases = [
    [amps, '12.3', { ok: true, raw: 123 }],
    [amps, '30', { ok: true, raw: 300 }],
    [amps, '30.1', 'error.aboveMax'],
    [amps, '0.9', 'error.belowMin'],
    [amps, '12.34', 'error.tooManyDecimals'],
    [amps, 'x', 'error.notNumber'],
    [signed, '-20', { ok: true, raw: -20 }],
    [signed, '-21', 'error.belowMin'],
    [choice, '1', { ok: true, raw: 1 }],
    [choice, '2', 'error.notChoice'],
    [{ format: 'UINT', length: 1, scale: 1 }, '2.5', 'error.wholeNumber'],
    [{ format: 'UINT', length: 1, scale: 1 }, '65536', 'error.outOfRange'],
    [{ format: 'UINT', length: 1, scale: 1 }, '-1', 'error.outOfRange'],
    [{ format: 'INT', length: 1, scale: 1 }, '-32768', { ok: true, raw: -32768 }],
    [{ format: 'UINT', length: 2, scale: 1 }, '65536', { ok: true, raw: 65536 }],
  ];
  for (const [reg, text, want] of cases) {
    const got = validateSetting(reg, text);
    if (typeof want === 'string') assert.equal(got.error?.key, want, text);
    else assert.deepEqual(got, want, text);
  }
  assert.deepEqual(rawRange({ format: 'INT', length: 2 }), [-(2 ** 31), 2 ** 31 - 1]);
});

test('dates follow the page\'s language, and a language without data gets the ISO form, never US style', async () => {
  const { dateTimeText } = await import('../../webapp/js/lib/format.js');
  const when = new Date(2026, 11, 16, 0, 54, 26);
  assert.match(dateTimeText(when, 'de'), /^16\. Dezember 2026.*00:54$/);
  assert.match(dateTimeText(when, 'en'), /^December 16, 2026.*12:54\sAM$/);
  for (const lang of ['xx', 'C', '']) assert.equal(dateTimeText(when, lang), '2026-12-16 00:54', lang);
});

test('a count of one takes the singular text where the language has one', async () => {
  const { setTexts, tCount } = await import('../../webapp/js/lib/i18n.js');
  setTexts({ 'a.rows': '{count} rows', 'a.rows.one': '{count} row', 'a.req': '{n} of {total} requests' });
  assert.equal(tCount('a.rows', 1), '1 row');
  assert.equal(tCount('a.rows', 0), '0 rows');
  assert.equal(tCount('a.rows', 2), '2 rows');
  assert.equal(tCount('a.req', 1, { total: 3 }, 'n'), '1 of 3 requests');
});

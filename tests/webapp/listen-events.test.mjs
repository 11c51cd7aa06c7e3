// The Listen page's reading of a master's traffic: writes named by the
// profile as events, models found from identification reads, values read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { writeEvents, modelsFromReads, readOf, valuesIn, valueText, parseHex } from '../../webapp/js/listen/events.js';
import { localizeProfile, indexProfiles } from '../../webapp/js/lib/profiles.js';

const WEBAPP = resolve(dirname(fileURLToPath(import.meta.url)), '../../webapp');
const profile = localizeProfile(JSON.parse(readFileSync(join(WEBAPP, 'profiles/VSX-30.json'), 'utf8')), 'en');
const texts = {
  'listen.event.write': 'the master wrote {name} = {value} to address {address} at {time}',
  'listen.event.rawWrite': 'the master wrote {words} to register {register} of address {address} at {time}',
};
const t = (key, params) => texts[key].replace(/\{(\w+)\}/g, (_, k) => String(params[k]));
// 10:32:05.118 local time.
const at = new Date(2026, 0, 5, 10, 32, 5, 118).getTime();

test('a write of one register is an event in the profile\'s words', () => {
  // Start ramp time (770) = 12 at address 4; the reply repeats the request.
  const exchange = { time: at, request: '04 06 03 02 00 0C 00 00', reply: '04 06 03 02 00 0C 00 00', exception: 0 };
  assert.deepEqual(writeEvents([exchange], () => profile, t).map((e) => e.text),
    ['the master wrote Start ramp time = 12 s to address 4 at 10:32:05.118']);
});

test('writes are named per register, raw when no model is known, and refused or unanswered ones are no events', () => {
  const many = { time: at, request: '04 10 03 02 00 02 04 00 0C 00 07 00 00', reply: '04 10 03 02 00 02 00 00', exception: 0 };
  const refused = { time: at, request: '04 06 03 02 00 0C 00 00', reply: '04 86 03 00 00', exception: 3 };
  const unanswered = { time: at, request: '04 06 03 02 00 0C 00 00', reply: '', exception: 0 };
  const texts_ = writeEvents([many, refused, unanswered], () => profile, t).map((e) => e.text);
  assert.deepEqual(texts_, [
    'the master wrote Start ramp time = 12 s to address 4 at 10:32:05.118',
    'the master wrote Stop ramp time = 7 s to address 4 at 10:32:05.118',
  ]);
  assert.deepEqual(writeEvents([many], () => null, t).map((e) => e.text),
    ['the master wrote 12, 7 to register 770 of address 4 at 10:32:05.118']);
});

test('an address gets its model from the identification read the master made', () => {
  const code = Number(profile.deviceIdCode);
  const hi = ((code >> 8) & 0xff).toString(16).padStart(2, '0');
  const lo = (code & 0xff).toString(16).padStart(2, '0');
  const idRead = { time: at, request: '07 04 00 0B 00 01 00 00', reply: `07 04 02 ${hi} ${lo} 00 00`, exception: 0 };
  const other = { time: at, request: '08 04 00 0B 00 01 00 00', reply: '08 04 02 12 34 00 00', exception: 0 };
  const models = modelsFromReads([idRead, other], [profile], indexProfiles([profile]));
  assert.equal(models.get(7), profile);
  assert.equal(models.has(8), false);
});

test('the values a read returned are the profile\'s registers, scaled', () => {
  // Current L1 (256, 0.1 A) = 58.4 A.
  const read = readOf({ request: '01 04 01 00 00 02 00 00', reply: '01 04 04 02 48 02 43 00 00', exception: 0 });
  const values = valuesIn(profile, read.register, read.words);
  const l1 = values.find((v) => v.register.id === 'current_l1');
  assert.equal(valueText(l1.register, l1.raw), '58.4 A');
  assert.deepEqual(parseHex('0A ff'), [10, 255]);
});

// What a listened master did, in the words of the starters' profiles: the
// writes it made as events, each address's model from the identification
// reads it saw, and the values it read. Pure functions over the exchanges
// ListenLineStatus lists (request and reply as hex text).

import { rawToScaled } from '../lib/format.js';

/** "04 06 00 14" -> [4, 6, 0, 20]. */
export function parseHex(text) {
  return (text ?? '').split(' ').filter(Boolean).map((h) => parseInt(h, 16));
}

/** Time of day with milliseconds: "10:32:05.118". */
export function timeOfDayMs(ms) {
  const d = new Date(ms);
  const two = (n) => String(n).padStart(2, '0');
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}.${String(d.getMilliseconds()).padStart(3, '0')}`;
}

const word = (bytes, at) => (bytes[at] << 8) | bytes[at + 1];

/** The registers a request wrote and the words it wrote, or null for a
 *  request that wrote nothing or that its slave refused or never answered. */
export function writeOf(exchange) {
  const request = parseHex(exchange.request);
  if (!exchange.reply || exchange.exception) return null;
  const fn = request[1];
  if (fn === 6) return { slave: request[0], register: word(request, 2), words: [word(request, 4)] };
  if (fn !== 16) return null;
  const words = [];
  for (let at = 7; at + 3 < request.length; at += 2) words.push(word(request, at));
  return { slave: request[0], register: word(request, 2), words };
}

/** The registers a read asked for and the words its reply held, or null. */
export function readOf(exchange) {
  const request = parseHex(exchange.request);
  const reply = parseHex(exchange.reply);
  if ((request[1] !== 3 && request[1] !== 4) || exchange.exception || reply.length < 5) return null;
  const words = [];
  for (let at = 3; at + 3 < reply.length; at += 2) words.push(word(reply, at));
  return { slave: request[0], register: word(request, 2), words };
}

/** A register's value from words starting at its address (MSW first unless
 *  the profile says LSW); null when the words do not cover it. */
function rawValue(register, words, offset) {
  const length = Number(register.length ?? 1);
  if (offset < 0 || offset + length > words.length) return null;
  if (length === 1) return register.format === 'INT' && words[offset] > 0x7fff ? words[offset] - 0x10000 : words[offset];
  const [a, b] = [words[offset], words[offset + 1]];
  const [hi, lo] = register.wordOrder === 'LSW' ? [b, a] : [a, b];
  const u32 = hi * 0x10000 + lo;
  if (register.format === 'FLOAT') {
    const view = new DataView(new ArrayBuffer(4));
    view.setUint32(0, u32);
    return view.getFloat32(0);
  }
  return register.format === 'INT' && u32 > 0x7fffffff ? u32 - 0x100000000 : u32;
}

/** The value shown for |register|: scaled, with its unit or choice name. */
export function valueText(register, raw) {
  const choice = (register.choices ?? []).find((c) => Number(c.value) === raw);
  if (choice) return choice.name;
  const value = rawToScaled(raw, register);
  return register.unit ? `${value} ${register.unit}` : String(value);
}

/** Each register of |profile| that |words| (from |first|) hold, with its
 *  value: [{ register, raw }]. */
export function valuesIn(profile, first, words) {
  const found = [];
  for (const register of profile?.registers ?? []) {
    const raw = rawValue(register, words, register.register - first);
    if (raw !== null) found.push({ register, raw });
  }
  return found;
}

/** Models of the addresses whose identification register the master read:
 *  Map address -> profile. |byCode|: profiles by device-ID code. */
export function modelsFromReads(exchanges, profiles, byCode) {
  const models = new Map();
  const idRegisters = new Set(profiles.map((p) => Number(p.idRegister ?? 11)));
  for (const exchange of exchanges) {
    const read = readOf(exchange);
    if (!read) continue;
    for (const idRegister of idRegisters) {
      const offset = idRegister - read.register;
      if (offset < 0 || offset >= read.words.length) continue;
      const profile = byCode.get(read.words[offset]);
      if (profile && Number(profile.idRegister ?? 11) === idRegister) models.set(read.slave, profile);
    }
  }
  return models;
}

/** The events of the master's writes in |exchanges|, one per register
 *  written: { time, text }. |modelOf(address)| gives the profile or null;
 *  |t| the page's texts. */
export function writeEvents(exchanges, modelOf, t) {
  const events = [];
  for (const exchange of exchanges) {
    const write = writeOf(exchange);
    if (!write) continue;
    const time = timeOfDayMs(exchange.time);
    const profile = modelOf(write.slave);
    const named = valuesIn(profile, write.register, write.words);
    if (named.length === 0) {
      events.push({ time: exchange.time, text: t('listen.event.rawWrite', { register: write.register, words: write.words.join(', '), address: write.slave, time }) });
      continue;
    }
    for (const { register, raw } of named) {
      events.push({ time: exchange.time, text: t('listen.event.write', { name: register.name, value: valueText(register, raw), address: write.slave, time }) });
    }
  }
  return events;
}

// Device information: identification of a starter from the bus, its
// connection and the identification registers its profile names.

import { localText } from '../lib/profile-text.js';
import { deviceName } from '../lib/profiles.js';

/** Text of an identification value: "version" registers hold the major
 *  number in the high byte and the minor one in the low byte (0x0203 is
 *  2.03); others are plain numbers. */
export function infoText(register, raw) {
  if (raw === undefined || raw === null) return '–';
  if (register.display === 'version') return `${raw >> 8}.${String(raw & 0xff).padStart(2, '0')}`;
  return String(raw);
}

/** Line settings of a connection record as one text ("" when unknown). */
export function lineText(conn) {
  if (!conn) return '';
  if (conn.tcp) return `Modbus TCP ${conn.port}:${conn.speed}`;
  return `${conn.port} · ${conn.speed} Bd · 8${conn.parity}${conn.stopBits}`;
}

/** Rows [{key, text}] of a device's information; `key` is a language key,
 *  or null with `label` for the profile's own identification registers. */
export function infoRows(device, conn, values, lang) {
  const rows = [
    { key: 'cx.info.model', text: device.profile?.model ?? '–' },
    { key: 'cx.info.name', text: deviceName(device) },
    { key: 'cx.info.idCode', text: `${device.code} (0x${device.code.toString(16).toUpperCase().padStart(4, '0')})` },
    { key: 'cx.info.address', text: String(device.address) },
    { key: 'cx.info.line', text: lineText(conn) || '–' },
  ];
  for (const register of device.profile?.deviceInfo ?? []) {
    rows.push({ key: null, label: localText(register.name, lang), text: infoText(register, values[register.id]) });
  }
  return rows;
}

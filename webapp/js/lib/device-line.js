// Finding the identity of the devices on the open line: the host tells the
// real device node of a serial port, and the device its serial number where
// its profile names the register.

import { queryJson } from './query.js';
import { readValues } from './device-io.js';
import { lineOf, deviceIdentity, serialRegister } from './device-identity.js';

/** The line of `conn` (history record or site line), its serial port
 *  resolved by the host. A port the host cannot resolve keeps the name it
 *  was opened by: two names of one node then ask twice, never share. */
export async function resolveLine(conn, api = queryJson) {
  if (!conn) return null;
  if (conn.tcp || conn.transport === 'tcp') return lineOf(conn);
  try {
    const answer = await api('ResolveSerialPortPath', { port: conn.port });
    return lineOf(conn, typeof answer?.path === 'string' ? answer.path : null);
  } catch {
    return lineOf(conn);
  }
}

// One attempt, not the retries of a value shown to the user: a silent device
// would hold up the page for each of them.
const readOnce = (device, registers) => readValues(device, registers, (command, arg) => queryJson('DeviceReadValues', arg));

/** The identity of `device` on `line`, with the serial number read from the
 *  device where its profile has one; a failed read leaves it out. */
export async function identify(device, line, read = readOnce) {
  const register = serialRegister(device?.profile);
  let serial = null;
  if (register && line) {
    try {
      serial = (await read(device, [register]))[register.id] ?? null;
    } catch {
      serial = null;
    }
  }
  return deviceIdentity(line, device?.address, serial);
}

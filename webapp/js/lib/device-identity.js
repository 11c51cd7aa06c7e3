// Which device a memory or a safety question belongs to. A model and an
// address name many starters at once: unit 1 of one model sits on every line
// of a plant. A device is its line (the real device node of a serial port,
// whatever link named it, or host:port of a gateway) with its unit address,
// and its serial number where the profile reads one.

/** The line of a connection: {kind, name, text} or null when unknown.
 *  `conn` is a history record ({tcp, port, speed}) or a site line
 *  ({transport, port, address, tcp_port}); `realPort` is the serial port's
 *  real device node as the host resolved it, when known. */
export function lineOf(conn, realPort = null) {
  if (!conn) return null;
  if (conn.tcp || conn.transport === 'tcp') {
    const host = String(conn.tcp ? conn.port : conn.address ?? '').trim().toLowerCase();
    const port = Number(conn.tcp ? conn.speed : conn.tcp_port);
    if (!host || !Number.isInteger(port) || port <= 0) return null;
    const name = `${host}:${port}`;
    return { kind: 'tcp', name, text: `TCP ${name}` };
  }
  const port = String(realPort || conn.port || '').trim();
  if (!port) return null;
  return { kind: 'serial', name: port, text: port };
}

/** A serial number read from the device, or null when none was read. */
function serialOf(raw) {
  if (raw === undefined || raw === null || raw === '') return null;
  const text = String(raw).trim();
  return text === '' ? null : text;
}

/** The identity of the device at `address` on `line` (from lineOf), with its
 *  serial number when read: {line, address, serial, key}; null when the line
 *  or the address is unknown, so nothing is kept or agreed under a guess. */
export function deviceIdentity(line, address, serial = null) {
  const unit = address === null || address === undefined || address === '' ? NaN : Number(address);
  if (!line?.kind || !line.name || !Number.isInteger(unit) || unit < 0 || unit > 255) return null;
  const sn = serialOf(serial);
  const key = `${line.kind}:${line.name}#${unit}${sn === null ? '' : `#sn:${sn}`}`;
  return Object.freeze({ line, address: unit, serial: sn, key });
}

/** The register of `profile` that holds the serial number, or null. */
export function serialRegister(profile) {
  const info = profile?.deviceInfo ?? [];
  const registers = profile?.registers ?? [];
  return [...info, ...registers].find((r) => /^serial(_?number)?$/i.test(r.id ?? '')) ?? null;
}

/** Storage key of `identity` under `prefix`, or null without an identity. */
export function identityKey(prefix, identity) {
  return identity?.key ? `${prefix}${identity.key}` : null;
}

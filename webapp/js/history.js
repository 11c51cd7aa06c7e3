// The connection history (table `connections`): the SQL the pages send and
// the rows they get back. User text enters SQL only as an escaped literal;
// identifiers and flags only as checked integers.

const NAME_MAX = 80;

/** SQL string literal of any text: quotes doubled, NUL characters dropped. */
export function sqlString(text) {
  return `'${String(text).replace(/\0/g, '').replace(/'/g, "''")}'`;
}

/** The value as an SQL integer literal; throws for anything but a safe integer. */
export function sqlInt(value) {
  const text = typeof value === 'number' ? String(value) : String(value ?? '').trim();
  if (!/^-?\d+$/.test(text) || !Number.isSafeInteger(Number(text))) throw new Error(`Not an integer: ${value}`);
  return String(Number(text));
}

export function selectHistorySql({ favouritesOnly = false, limit = 100 } = {}) {
  const where = favouritesOnly ? ' WHERE IsFav = 1' : '';
  return `SELECT * FROM connections${where} ORDER BY Timestamp DESC, ID DESC LIMIT ${sqlInt(limit)}`;
}

export function setFavouriteSql(id, favourite) {
  return `UPDATE connections SET IsFav = ${favourite ? 1 : 0} WHERE ID = ${sqlInt(id)}`;
}

/** Renames a row; an empty name clears it. */
export function renameSql(id, name) {
  const clean = String(name ?? '').trim().slice(0, NAME_MAX);
  const value = clean === '' ? 'NULL' : sqlString(clean);
  return `UPDATE connections SET ConnectionName = ${value} WHERE ID = ${sqlInt(id)}`;
}

export function deleteSql(id) {
  return `DELETE FROM connections WHERE ID = ${sqlInt(id)}`;
}

/** Port text as typed for connecting: without the Windows device prefix
 *  that older rows may carry. */
export function portForConnecting(stored) {
  return String(stored).replace(/^\\\\\.\\/, '');
}

/** One row of ExecuteSelectQuery's answer (all cells are strings; a NULL
 *  cell is the text "null") as a typed record. */
export function parseHistoryRow(row) {
  const int = (k) => parseInt(row[k], 10);
  const name = row.ConnectionName;
  return {
    id: int('ID'),
    name: name === undefined || name === 'null' ? '' : name,
    port: portForConnecting(row.Port ?? ''),
    tcp: row.Parity === '@',
    speed: int('Speed'),
    parity: row.Parity,
    stopBits: int('StopBits'),
    timeout: int('Timeout'),
    minAddr: int('MinAddr'),
    maxAddr: int('MaxAddr'),
    devicesCount: int('DevicesCount'),
    isAuto: row.IsAuto === '1',
    isFav: row.IsFav === '1',
    timestamp: int('Timestamp'),
    ok: row.IsSuccessful === '1',
  };
}

/** The record with its address range stretched to cover `addresses`, so a
 *  reconnect still finds a starter whose address was moved outside it. */
export function widenRange(rec, addresses) {
  const valid = addresses.filter((a) => Number.isInteger(a) && a >= 1 && a <= 247);
  if (!rec || rec.tcp || !valid.length) return rec;
  return {
    ...rec,
    minAddr: Math.min(rec.minAddr, ...valid),
    maxAddr: Math.max(rec.maxAddr, ...valid),
  };
}

/** ModbusConnect argument that repeats a stored connection. */
export function connectArgFromRecord(rec) {
  if (rec.tcp) return { port: rec.port, ipPort: rec.speed, timeout: rec.timeout };
  return {
    port: rec.port,
    baud_rate: rec.speed,
    parity: rec.parity,
    stop_bits: rec.stopBits,
    min_address: rec.minAddr,
    max_address: rec.maxAddr,
    timeout: rec.timeout,
  };
}

/** SQL finding an older successful row with the same port and line settings
 *  as the row SaveConnectionInfo has just answered with (`saved`). */
export function sameConnectionSql(saved) {
  return 'SELECT ID FROM connections WHERE '
    + `Port = ${sqlString(saved.port)} AND Speed = ${sqlInt(saved.baud_rate)} `
    + `AND Parity = ${sqlString(saved.parity)} AND StopBits = ${sqlInt(saved.stop_bits)} `
    + `AND Timeout = ${sqlInt(saved.timeout)} AND MinAddr = ${sqlInt(saved.min_address)} `
    + `AND MaxAddr = ${sqlInt(saved.max_address)} AND IsSuccessful = 1 AND ID <> ${sqlInt(saved.id)} `
    + 'ORDER BY Timestamp DESC, ID DESC LIMIT 1';
}

/** SQL that moves the time and device count of the new row `newId` into
 *  the older row `oldId` (keeping its name and favourite mark) and drops
 *  the new row. */
export function mergeIntoSql(oldId, newId, devicesCount) {
  const o = sqlInt(oldId);
  const n = sqlInt(newId);
  return `UPDATE connections SET Timestamp = (SELECT Timestamp FROM connections WHERE ID = ${n}), `
    + `DevicesCount = ${sqlInt(devicesCount)}, IsSuccessful = 1 WHERE ID = ${o}; `
    + `DELETE FROM connections WHERE ID = ${n}`;
}

/** The last serial port and the last gateway used, from history records
 *  newest first, to fill an empty form with. */
export function lastUsed(records) {
  const serial = records.find((r) => !r.tcp);
  const tcp = records.find((r) => r.tcp);
  return { serialPort: serial?.port ?? '', host: tcp?.port ?? '', ipPort: tcp ? tcp.speed : null };
}

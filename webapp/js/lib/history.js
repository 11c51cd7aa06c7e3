// The connection history (table `connections`): the SQL the pages send and
// the rows they get back. Every statement of the pages on this table is built
// here, so its columns are named here only. User text enters SQL only as an
// escaped literal; identifiers and flags only as checked integers.

const NAME_MAX = 80;
const TABLE = 'connections';

/** The columns of the table, by the name of the record field they fill. */
export const COLUMNS = Object.freeze({
  id: 'ID',
  name: 'ConnectionName',
  port: 'Port',
  speed: 'Speed',
  parity: 'Parity',
  stopBits: 'StopBits',
  timeout: 'Timeout',
  minAddr: 'MinAddr',
  maxAddr: 'MaxAddr',
  devicesCount: 'DevicesCount',
  isAuto: 'IsAuto',
  isFav: 'IsFav',
  timestamp: 'Timestamp',
  ok: 'IsSuccessful',
});
/** The columns of the line options table beside it, joined by the selects. */
export const LINE_OPTION_COLUMNS = Object.freeze({ rs485: 'Rs485Mode', rtsDirection: 'RtsDirection' });
const C = { ...COLUMNS, ...LINE_OPTION_COLUMNS };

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

const newestFirst = `ORDER BY ${C.timestamp} DESC, ${C.id} DESC`;

// A connection's direction control is kept beside the history table, one
// row per connection that asked for it; rows without one read as NULL.
const OPTIONS = 'connection_line_options';
const selectRows = `SELECT ${TABLE}.*, ${OPTIONS}.${C.rs485}, ${OPTIONS}.${C.rtsDirection} `
  + `FROM ${TABLE} LEFT JOIN ${OPTIONS} ON ${OPTIONS}.ConnectionID = ${TABLE}.${C.id}`;

export function selectHistorySql({ favouritesOnly = false, limit = 100 } = {}) {
  const where = favouritesOnly ? ` WHERE ${C.isFav} = 1` : '';
  return `${selectRows}${where} ${newestFirst} LIMIT ${sqlInt(limit)}`;
}

/** The one row of the connection `id`. */
export function selectConnectionSql(id) {
  return `${selectRows} WHERE ${C.id} = ${sqlInt(id)}`;
}

/** The direction control of connection `idSql` (an SQL expression) as one
 *  number, 0 when it has none: rows only count as the same connection with
 *  the same control. */
function lineOptionsOf(idSql) {
  return `coalesce((SELECT ${C.rs485} * 2 + ${C.rtsDirection} FROM ${OPTIONS} WHERE ConnectionID = ${idSql}), 0)`;
}

export function setFavouriteSql(id, favourite) {
  return `UPDATE ${TABLE} SET ${C.isFav} = ${favourite ? 1 : 0} WHERE ${C.id} = ${sqlInt(id)}`;
}

/** Renames a row; an empty name clears it. */
export function renameSql(id, name) {
  const clean = String(name ?? '').trim().slice(0, NAME_MAX);
  const value = clean === '' ? 'NULL' : sqlString(clean);
  return `UPDATE ${TABLE} SET ${C.name} = ${value} WHERE ${C.id} = ${sqlInt(id)}`;
}

export function deleteSql(id) {
  return `DELETE FROM ${TABLE} WHERE ${C.id} = ${sqlInt(id)}`;
}

/** Port text as typed for connecting: without the Windows device prefix
 *  that older rows may carry. */
export function portForConnecting(stored) {
  return String(stored).replace(/^\\\\\.\\/, '');
}

/** One row of ExecuteSelectQuery's answer (all cells are strings; a NULL
 *  cell is the text "null") as a typed record. */
export function parseHistoryRow(row) {
  const cell = (field) => row[C[field]];
  const int = (field) => parseInt(cell(field), 10);
  const flag = (field) => cell(field) === '1';
  const name = cell('name');
  return {
    id: int('id'),
    name: name === undefined || name === 'null' ? '' : name,
    port: portForConnecting(cell('port') ?? ''),
    tcp: cell('parity') === '@',
    speed: int('speed'),
    parity: cell('parity'),
    stopBits: int('stopBits'),
    timeout: int('timeout'),
    minAddr: int('minAddr'),
    maxAddr: int('maxAddr'),
    devicesCount: int('devicesCount'),
    isAuto: flag('isAuto'),
    isFav: flag('isFav'),
    timestamp: int('timestamp'),
    ok: flag('ok'),
    // Absent from rows read before the columns existed.
    rs485: flag('rs485'),
    rtsDirection: flag('rtsDirection'),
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
  if (rec.tcp) {
    const arg = { port: rec.port, ipPort: rec.speed, timeout: rec.timeout };
    // The units behind a gateway, when more than unit 1 was asked.
    if (rec.minAddr !== 1 || rec.maxAddr !== 1) Object.assign(arg, { min_address: rec.minAddr, max_address: rec.maxAddr });
    return arg;
  }
  return {
    port: rec.port,
    baud_rate: rec.speed,
    parity: rec.parity,
    stop_bits: rec.stopBits,
    min_address: rec.minAddr,
    max_address: rec.maxAddr,
    timeout: rec.timeout,
    ...(rec.rs485 ? { rs485: true } : {}),
    ...(rec.rtsDirection ? { rtsDirection: true } : {}),
  };
}

/** SQL finding an older successful row with the same port and line settings
 *  as the row SaveConnectionInfo has just answered with (`saved`). */
export function sameConnectionSql(saved) {
  return `SELECT ${C.id} FROM ${TABLE} WHERE `
    + `${C.port} = ${sqlString(saved.port)} AND ${C.speed} = ${sqlInt(saved.baud_rate)} `
    + `AND ${C.parity} = ${sqlString(saved.parity)} AND ${C.stopBits} = ${sqlInt(saved.stop_bits)} `
    + `AND ${C.timeout} = ${sqlInt(saved.timeout)} AND ${C.minAddr} = ${sqlInt(saved.min_address)} `
    + `AND ${C.maxAddr} = ${sqlInt(saved.max_address)} AND ${C.ok} = 1 AND ${C.id} <> ${sqlInt(saved.id)} `
    + `AND ${lineOptionsOf(`${TABLE}.${C.id}`)} = ${lineOptionsOf(sqlInt(saved.id))} `
    + `${newestFirst} LIMIT 1`;
}

/** SQL that moves the time and device count of the new row `newId` into
 *  the older row `oldId` (keeping its name and favourite mark) and drops
 *  the new row. */
export function mergeIntoSql(oldId, newId, devicesCount) {
  const o = sqlInt(oldId);
  const n = sqlInt(newId);
  return `UPDATE ${TABLE} SET ${C.timestamp} = (SELECT ${C.timestamp} FROM ${TABLE} WHERE ${C.id} = ${n}), `
    + `${C.devicesCount} = ${sqlInt(devicesCount)}, ${C.ok} = 1 WHERE ${C.id} = ${o}; `
    + `DELETE FROM ${TABLE} WHERE ${C.id} = ${n}`;
}

/** The last serial port and the last gateway used, from history records
 *  newest first, to fill an empty form with. */
export function lastUsed(records) {
  const serial = records.find((r) => !r.tcp);
  const tcp = records.find((r) => r.tcp);
  return { serialPort: serial?.port ?? '', host: tcp?.port ?? '', ipPort: tcp ? tcp.speed : null };
}

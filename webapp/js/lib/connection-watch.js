// What the device and commissioning pages share about the open connection:
// its history record, the line text in their header, and the watch for its
// loss. Both run on the page's one thread.

import { query, queryJson } from './query.js';
import { CONNECTION_FAILURE } from './failure-codes.js';
import { parseHistoryRow, selectConnectionSql } from './history.js';

const PARITY_OF_SETTING = { no: 'N', even: 'E', odd: 'O' };

/** Line settings as the technician reads them: "19200 8E1" or "TCP host:502";
 *  `changes` [{register, raw}] of the comm settings about to be written are
 *  shown as the line will be after them. */
export function lineText(conn, changes = []) {
  if (!conn) return '';
  if (conn.tcp) return `TCP ${conn.port}:${conn.speed}`;
  const line = { baudRate: conn.speed, parity: conn.parity, stopBits: conn.stopBits };
  for (const c of changes) {
    const choice = (c.register.choices ?? []).find((x) => Number(x.value) === Number(c.raw));
    if (!choice || choice.setting === undefined) continue;
    const setting = String(choice.setting);
    if (c.register.comm === 'baudRate') line.baudRate = setting;
    if (c.register.comm === 'stopBits') line.stopBits = setting;
    if (c.register.comm === 'parity') line.parity = PARITY_OF_SETTING[setting.split('.').pop()] ?? 'E';
  }
  return `${line.baudRate} 8${line.parity}${line.stopBits}`;
}

/** The header's text for a connection: the port and its line ("" unknown). */
export function connectionHeading(conn) {
  if (!conn) return '';
  return conn.tcp ? lineText(conn) : `${conn.port} · ${lineText(conn)}`;
}

/** The history record of connection `connId`, or null when there is none or
 *  it cannot be read (the pages then show the line as unknown). */
export async function loadConnection(connId, api = queryJson) {
  if (connId === null) return null;
  try {
    const { results } = await api('ExecuteSelectQuery', { query: selectConnectionSql(connId) });
    return results.length ? parseHistoryRow(results[0]) : null;
  } catch {
    return null;
  }
}

/** Calls onLost() each time the host reports the connection lost, for as
 *  long as the page lives; stops quietly when no Modbus host is there. */
export function watchConnection(onLost, api = query) {
  api('SubscribeLostConnection').then(() => watchConnection(onLost, api), (e) => {
    if (e.code !== CONNECTION_FAILURE) return;
    onLost();
    watchConnection(onLost, api);
  });
}

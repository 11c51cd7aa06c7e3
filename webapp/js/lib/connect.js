// Connecting as a sequence of host commands: a scan with given settings (the
// automatic search in auto-search.js is made of such scans). It ends by
// listing the devices and storing a working connection in the history, once
// per port and line settings.

import { query, poll } from './query.js';
import { sameConnectionSql, mergeIntoSql, COLUMNS } from './history.js';

const defaultApi = (command, arg) => query(command, arg);

function onAbort(signal, fn) {
  if (!signal) return () => {};
  if (signal.aborted) { fn(); return () => {}; }
  signal.addEventListener('abort', fn, { once: true });
  return () => signal.removeEventListener('abort', fn);
}

/** Stores the current connection and folds it into an older row of the same
 *  port and settings, so the history holds each bus once, with its latest
 *  time. Resolves the row as SaveConnectionInfo answers it, with the id of
 *  the row kept. */
export async function saveConnection(api, saveArg) {
  const saved = JSON.parse(await api('SaveConnectionInfo', saveArg));
  if (!saved.id) return saved;
  try {
    const { results } = JSON.parse(await api('ExecuteSelectQuery', { query: sameConnectionSql(saved) }));
    if (!results.length) return saved;
    const oldId = results[0][COLUMNS.id];
    await api('ExecuteQuery', { query: mergeIntoSql(oldId, saved.id, saved.devicesCount) });
    return { ...saved, id: String(oldId) };
  } catch {
    // A copy in the history is better than a lost connection.
    return saved;
  }
}

async function listAndSave(api, saveArg) {
  const devices = JSON.parse(await api('GetDevicesJSON'));
  let saved = null;
  // Only a connection that found devices is worth coming back to.
  if (devices.length) {
    try {
      saved = await saveConnection(api, saveArg);
    } catch {
      // The history is a convenience: a row that cannot be stored does not
      // undo a working connection.
    }
  }
  return { devices, saved };
}

/** Runs ModbusConnect with `arg`, reporting devices found so far through
 *  onProgress(count). `save` is the SaveConnectionInfo argument, or false to
 *  store nothing. Resolves {devices, saved}, {cancelled: true} or
 *  {error}; a failed attempt leaves the history as it was. */
export async function manualConnect(arg, { onProgress = () => {}, signal, api = defaultApi, intervalMs = 400, save } = {}) {
  const connecting = api('ModbusConnect', arg).then((text) => ({ text }), (error) => ({ error }));
  const poller = poll(async () => {
    const status = JSON.parse(await api('ManualConnect_QueryStatus'));
    onProgress(status.foundDevices);
  }, intervalMs, { onError: () => true });
  let cancel;
  const cancelled = new Promise((resolve) => { cancel = () => resolve({ cancelled: true }); });
  const detach = onAbort(signal, cancel);
  try {
    const outcome = await Promise.race([connecting, cancelled]);
    poller.stop();
    if (outcome.cancelled) {
      await api('ManualConnect_Cancel');
      return { cancelled: true };
    }
    if (outcome.error) {
      await api('ManualConnect_Cancel').catch(() => {});
      return { error: outcome.error };
    }
    await api('ManualConnect_Done');
    if (save === false) return { devices: JSON.parse(await api('GetDevicesJSON')), saved: null };
    return await listAndSave(api, save);
  } finally {
    poller.stop();
    detach();
  }
}

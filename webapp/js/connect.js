// The two ways of connecting, as sequences of host commands: a manual scan
// with typed-in settings, and the automatic search on one serial port.
// Both end by listing the devices and storing the connection in the history.

import { query, poll } from './query.js';

const defaultApi = (command, arg) => query(command, arg);

function onAbort(signal, fn) {
  if (!signal) return () => {};
  if (signal.aborted) { fn(); return () => {}; }
  signal.addEventListener('abort', fn, { once: true });
  return () => signal.removeEventListener('abort', fn);
}

async function listAndSave(api, saveArg) {
  const devices = JSON.parse(await api('GetDevicesJSON'));
  let saved = null;
  try {
    saved = JSON.parse(await api('SaveConnectionInfo', saveArg));
  } catch {
    // The history is a convenience: a row that cannot be stored does not
    // undo a working connection.
  }
  return { devices, saved };
}

/** Runs ModbusConnect with `arg`, reporting devices found so far through
 *  onProgress(count). Resolves {devices, saved}, {cancelled: true} or
 *  {error, saved}; a failed attempt is stored in the history too. */
export async function manualConnect(arg, { onProgress = () => {}, signal, api = defaultApi, intervalMs = 400 } = {}) {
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
      const { saved } = await listAndSave(api, undefined).catch(() => ({ saved: null }));
      await api('ManualConnect_Cancel').catch(() => {});
      return { error: outcome.error, saved };
    }
    await api('ManualConnect_Done');
    return await listAndSave(api, undefined);
  } finally {
    poller.stop();
    detach();
  }
}

/** Runs ModbusAutoConnect on `port`, reporting {percent, phase,
 *  foundDevices} through onProgress until the search has ended (the status
 *  query then fails). Resolves {devices, saved} or {cancelled: true}. */
export async function autoConnect(port, { onProgress = () => {}, signal, api = defaultApi, intervalMs = 500 } = {}) {
  await api('ModbusAutoConnect', { port });
  let cancelled = false;
  const poller = poll(async () => {
    onProgress(JSON.parse(await api('AutoConnect_QueryStatus')));
  }, intervalMs, { onError: () => false });
  const detach = onAbort(signal, () => { cancelled = true; poller.stop(); });
  try {
    await poller.done;
  } finally {
    detach();
  }
  if (cancelled) {
    await api('AutoConnect_Cancel');
    return { cancelled: true };
  }
  return listAndSave(api, 'Auto');
}

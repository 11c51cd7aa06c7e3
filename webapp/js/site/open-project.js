// The open site project as every page of the site sees it: kept by the
// program for the window (store.js), with the file's path and whether it has
// unsaved changes. Also the line connected now and the last sync state of
// each device, which the overview, the sync page and the site report share
// in the page's sessionStorage.

import { fetchOpenSite, loadOpenSite, storeOpenSite, siteChanged } from './store.js';

export const LINE_KEY = 'tolvastra.site.line';
export const SYNC_KEY = 'tolvastra.site.sync';

const store = () => globalThis.sessionStorage;

function parse(text) {
  try { return JSON.parse(text); } catch { return null; }
}

/** {project, path, dirty, stamp} of the open project, read from the
 *  program, or null when none is open or what is kept is no project. */
export async function readOpenProject(api) {
  const open = await fetchOpenSite(api);
  if (!Array.isArray(open?.project?.devices) || !Array.isArray(open.project.lines)) return null;
  return open;
}

/** Keeps `project` as the open project, marked as changed since it was saved. */
export function writeOpenProject(project, api) {
  const open = loadOpenSite();
  return storeOpenSite({ project, path: open?.path ?? '', stamp: open?.stamp ?? '', dirty: true, keepSaved: true }, api);
}

/** Id of the project line connected now, or null. */
export function connectedLine(storage = store()) {
  return storage?.getItem(LINE_KEY) ?? null;
}

/** Records which line is connected, with the history row of the connection. */
export function setConnectedLine(lineId, connId, storage = store()) {
  if (lineId === null) storage.removeItem(LINE_KEY);
  else storage.setItem(LINE_KEY, lineId);
  if (connId !== undefined) storage.setItem(`${LINE_KEY}.conn`, String(connId ?? ''));
  siteChanged();
}

/** The history row id of the connected line's connection, or null. */
export function connectedConnId(storage = store()) {
  const v = storage?.getItem(`${LINE_KEY}.conn`);
  return v && /^\d+$/.test(v) ? Number(v) : null;
}

/** {deviceId: {key, params, at}} of the last comparison of each device. */
export function readSyncStates(storage = store()) {
  return parse(storage?.getItem(SYNC_KEY)) ?? {};
}

export function writeSyncStates(states, storage = store()) {
  storage.setItem(SYNC_KEY, JSON.stringify(states));
}

/** "19200 8E1" / "TCP 192.168.1.20:502" of a project line. */
export function lineSettingsText(line) {
  if (line.transport === 'tcp') return `TCP ${line.address}:${line.tcp_port ?? 502}`;
  return `${line.port} · ${line.baud_rate} 8${line.parity}${line.stop_bits}`;
}

/** Profiles by model from loadProfiles' byCode index. */
export function profilesByModel(byCode) {
  return new Map([...byCode.values()].map((p) => [p.model, p]));
}

/** The host device of a project device: {key, address, code, profile, label}. */
export function hostDevice(device, profiles) {
  const profile = profiles.get(device.model) ?? null;
  return { key: device.id, address: device.address, code: profile?.deviceIdCode, profile, label: device.tag || device.id };
}

// Settings backup of one device: a JSON file the technician downloads, and
// reading such a file back to compare it with the device and restore it.

import { registersOfKind } from './profiles.js';
import { validateSetting, rawToScaled } from './format.js';

export const BACKUP_FORMAT = 'tolvastra-settings';
export const BACKUP_VERSION = 1;

/** The backup document of a device's settings; values are raw register values. */
export function makeBackup(device, rawValues, now = new Date()) {
  const values = {};
  for (const r of registersOfKind(device.profile, 'setting')) {
    if (rawValues[r.id] !== undefined) values[r.id] = rawValues[r.id];
  }
  return {
    format: BACKUP_FORMAT,
    version: BACKUP_VERSION,
    model: device.profile.model,
    deviceIdCode: device.code,
    address: device.address,
    savedAt: now.toISOString(),
    values,
  };
}

/** File name for a backup: lower case, no spaces. */
export function backupFileName(backup) {
  const model = String(backup.model).toLowerCase().replace(/[^a-z0-9-]+/g, '-');
  const stamp = backup.savedAt.slice(0, 19).replace(/[:T]/g, '-');
  return `${model}-addr${backup.address}-${stamp}.json`;
}

/** Offers the backup as a file download through a temporary link. */
export function downloadBackup(doc, backup) {
  const blob = new Blob([JSON.stringify(backup, null, 2)], { type: 'application/json' });
  const url = URL.createObjectURL(blob);
  const a = doc.createElement('a');
  a.href = url;
  a.download = backupFileName(backup);
  doc.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

/** Reads a backup file's text. Returns {backup} or {error: languageKey}. */
export function readBackup(text, profile) {
  let doc;
  try {
    doc = JSON.parse(text);
  } catch {
    return { error: 'backup.error.notJson' };
  }
  if (!doc || doc.format !== BACKUP_FORMAT || typeof doc.values !== 'object' || doc.values === null) {
    return { error: 'backup.error.notBackup' };
  }
  if (doc.version !== BACKUP_VERSION) return { error: 'backup.error.version' };
  if (doc.model !== profile.model) return { error: 'backup.error.model', params: { model: String(doc.model) } };
  return { backup: doc };
}

/** Compares a backup with the device's current raw values, one row per
 *  setting of the profile found in the file. A row is `valid` when the
 *  file's value passes the setting's limits and choices. */
export function compareBackup(profile, backup, current) {
  const rows = [];
  for (const r of registersOfKind(profile, 'setting')) {
    if (!(r.id in backup.values)) continue;
    const fileRaw = backup.values[r.id];
    const deviceRaw = current[r.id];
    const asText = r.choices?.length ? String(fileRaw) : String(rawToScaled(fileRaw, r));
    const valid = typeof fileRaw === 'number' && validateSetting(r, asText).ok;
    rows.push({ register: r, fileRaw, deviceRaw, differs: deviceRaw === undefined || deviceRaw !== fileRaw, valid });
  }
  return rows;
}

/** Changes to write for the chosen rows: differing, valid ones only. */
export function restoreChanges(rows, chosenIds) {
  return rows
    .filter((row) => row.differs && row.valid && chosenIds.has(row.register.id))
    .map((row) => ({ register: row.register, raw: row.fileRaw }));
}

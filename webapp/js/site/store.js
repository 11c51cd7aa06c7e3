// The open site project, kept in the window's session storage so that every
// page of the site (project, overview, sync, device) sees the same one while
// the program runs. Stored as {text, path, dirty}: the project's file text,
// where it was last saved ('' for never) and whether it changed since.

import { serializeSiteProject } from './project.js';

export const SITE_STORE_KEY = 'tolvastra.site';

const defaultStorage = () => globalThis.sessionStorage;

/** The open project as {project, path, dirty}, or null when none is open
 *  (or what is stored cannot be read). */
export function loadOpenSite(storage = defaultStorage()) {
  const stored = storage?.getItem(SITE_STORE_KEY);
  if (!stored) return null;
  try {
    const { text, path, dirty } = JSON.parse(stored);
    return { project: JSON.parse(text), path: String(path ?? ''), dirty: Boolean(dirty) };
  } catch {
    return null;
  }
}

/** Makes {project, path, dirty} the open project. */
export function storeOpenSite({ project, path = '', dirty = false }, storage = defaultStorage()) {
  storage.setItem(SITE_STORE_KEY, JSON.stringify({ text: serializeSiteProject(project), path, dirty }));
}

/** Changes the open project with change(project) and marks it unsaved;
 *  returns the changed project, or null when none is open. */
export function updateOpenSite(change, storage = defaultStorage()) {
  const open = loadOpenSite(storage);
  if (!open) return null;
  change(open.project);
  storeOpenSite({ ...open, dirty: true }, storage);
  return open.project;
}

/** Closes the open project. */
export function closeOpenSite(storage = defaultStorage()) {
  storage?.removeItem(SITE_STORE_KEY);
}

// The open site project, kept in the window's session storage so that every
// page of the site (project, overview, sync, device) sees the same one while
// the program runs. Stored as {text, path, dirty, saved}: the project's file
// text, where it was last saved ('' for never), whether it changed since, and
// the text as it was when it last had no unsaved changes (null for never), so
// that discarding changes can give that back.

import { serializeSiteProject, newSiteProject } from './project.js';

export const SITE_STORE_KEY = 'tolvastra.site';

const defaultStorage = () => globalThis.sessionStorage;

/** The open project as {project, path, dirty, saved}, or null when none is
 *  open (or what is stored cannot be read). */
export function loadOpenSite(storage = defaultStorage()) {
  const stored = storage?.getItem(SITE_STORE_KEY);
  if (!stored) return null;
  try {
    const { text, path, dirty, saved } = JSON.parse(stored);
    return { project: JSON.parse(text), path: String(path ?? ''), dirty: Boolean(dirty), saved: typeof saved === 'string' ? saved : null };
  } catch {
    return null;
  }
}

/** Makes {project, path, dirty} the open project. A project with changes
 *  keeps `saved`, the text it had with none. */
export function storeOpenSite({ project, path = '', dirty = false, saved = null }, storage = defaultStorage()) {
  const text = serializeSiteProject(project);
  storage.setItem(SITE_STORE_KEY, JSON.stringify({ text, path, dirty, saved: dirty ? saved : text }));
}

/** Opens a new, empty project named `name`. Untouched, it has nothing to
 *  lose, so it has no unsaved changes until the first edit. */
export function startNewSite(name, storage = defaultStorage()) {
  storeOpenSite({ project: newSiteProject(name), path: '', dirty: false }, storage);
}

/** Drops the open project's unsaved changes: it is again as it was when it
 *  had none, and one that never was so is closed. Returns what stays open. */
export function discardOpenSiteChanges(storage = defaultStorage()) {
  const open = loadOpenSite(storage);
  if (!open?.dirty) return open;
  if (open.saved === null) {
    closeOpenSite(storage);
    return null;
  }
  storeOpenSite({ project: JSON.parse(open.saved), path: open.path, dirty: false }, storage);
  return loadOpenSite(storage);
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

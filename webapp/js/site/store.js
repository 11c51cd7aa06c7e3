// The open site project. The program keeps it for the window (the
// SiteProject… commands), so that every page of the site (project,
// overview, sync, report) sees the same one, of any size the file may have;
// each page holds it in memory once read. A field typed into sends that
// field alone, a change of the project's shape sends the whole text.
// {project, path, dirty, stamp}: where it was last opened or saved ('' for
// never), whether it changed since, and the file as it was then. The
// program also keeps the project as it last had no unsaved changes, so that
// discarding changes can give that back.

import { queryJson } from '../lib/query.js';
import { serializeSiteProject, newSiteProject } from './project.js';

const defaultApi = (command, arg) => queryJson(command, arg);

let held = null;

/** A field typed into, as the pointer the program keeps it under. */
export function fieldPointer(...parts) {
  return `/${parts.map((p) => String(p).replace(/~/g, '~0').replace(/\//g, '~1')).join('/')}`;
}

function pointerParts(at) {
  return at.slice(1).split('/').map((p) => p.replace(/~1/g, '/').replace(/~0/g, '~'));
}

/** Sets the text at pointer `at` in `project`; false when no such field. */
export function setAtPointer(project, at, text) {
  const parts = pointerParts(at);
  const last = parts.pop();
  let node = project;
  for (const part of parts) node = node?.[Array.isArray(node) ? Number(part) : part];
  if (!node || typeof node !== 'object' || !(last in node)) return false;
  node[last] = text;
  return true;
}

function fromHost(answer) {
  if (!answer?.open) return null;
  try {
    const project = JSON.parse(answer.text);
    for (const { at, text } of answer.edits ?? []) setAtPointer(project, at, text);
    return { project, path: String(answer.path ?? ''), dirty: Boolean(answer.dirty), stamp: String(answer.stamp ?? '') };
  } catch {
    return null;
  }
}

/** Reads the window's open project from the program into this page; the
 *  project or null when none is open (or what is kept cannot be read). */
export async function fetchOpenSite(api = defaultApi) {
  held = fromHost(await api('SiteProjectGet'));
  return held;
}

/** Opens a new, empty project named `name`. Untouched, it has nothing to
 *  lose, so it has no unsaved changes until the first edit. */
export function startNewSite(name, api = defaultApi) {
  return storeOpenSite({ project: newSiteProject(name), path: '', dirty: false }, api);
}

/** Drops the open project's unsaved changes: it is again as it was when it
 *  had none, and one that never was so is closed. Resolves to what stays
 *  open, or null. */
export async function discardOpenSiteChanges(api = defaultApi) {
  held = fromHost(await api('SiteProjectDiscard'));
  siteChanged();
  return held;
}

/** The window's open project as the program keeps it, read without
 *  making it this page's (the project tree beside a page only shows it). */
export async function readKeptSite(api = defaultApi) {
  return fromHost(await api('SiteProjectGet'));
}

/** The open project as {project, path, dirty, stamp}, or null. */
export function loadOpenSite() {
  return held;
}

/** Makes {project, path, dirty, stamp} the open project; resolves once the
 *  program keeps it. `keepSaved` when it is a change of the open one, whose
 *  saved state then stays what discarding gives back. */
export function storeOpenSite({ project, path = '', dirty = false, stamp = '', keepSaved = false }, api = defaultApi) {
  held = { project, path, dirty, stamp };
  return api('SiteProjectPut', { text: serializeSiteProject(project), path, dirty, stamp, keepSaved }).then((answer) => {
    siteChanged();
    return answer;
  });
}

export const SITE_CHANGED = 'tolvastra-site-changed';

/** Tells what shows the project beside the page (the tree) to show it anew. */
export function siteChanged() {
  globalThis.dispatchEvent?.(new Event(SITE_CHANGED));
}

/** Changes the open project's shape with change(project) and marks it
 *  unsaved; returns the changed project, or null when none is open. */
export function updateOpenSite(change, api = defaultApi) {
  if (!held) return null;
  change(held.project);
  held.dirty = true;
  storeOpenSite({ ...held, keepSaved: true }, api).catch(reportStoreFailure);
  return held.project;
}

/** A text typed into one field of the open project (fieldPointer's parts);
 *  false when none is open or there is no such field. */
export function editOpenSite(parts, text, api = defaultApi) {
  const at = fieldPointer(...parts);
  if (!held || !setAtPointer(held.project, at, text)) return false;
  held.dirty = true;
  api('SiteProjectEdit', { at, text }).catch(reportStoreFailure);
  return true;
}

/** After a save: the project is at `path`, unchanged since, as `stamp`. */
export function markOpenSiteSaved({ path, stamp = '' }, api = defaultApi) {
  if (!held) return Promise.resolve();
  Object.assign(held, { path, stamp, dirty: false });
  return api('SiteProjectMark', { path, dirty: false, stamp });
}

/** Closes the open project. */
export function closeOpenSite(api = defaultApi) {
  held = null;
  return api('SiteProjectClose');
}

let onStoreFailure = (error) => console.error('The open project was not kept:', error);

/** Who hears when the program did not keep a change (the page shows it). */
export function onOpenSiteStoreFailure(listener) {
  onStoreFailure = listener;
}

function reportStoreFailure(error) {
  onStoreFailure(error);
}

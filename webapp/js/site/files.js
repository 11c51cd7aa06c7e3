// The host's site file commands (SiteFile…), with their failures as texts
// of the page's language. Dialog texts are sent with every request so the
// desktop's file dialog speaks the program's language.

import { queryJson, QueryError } from '../lib/query.js';
import { t } from '../lib/i18n.js';
import { describeFailure } from '../lib/dom.js';
import { parseSiteProject, serializeSiteProject } from './project.js';

const defaultApi = (command, arg) => queryJson(command, arg);

function dialogTexts(save) {
  return {
    title: t(save ? 'site.file.saveTitle' : 'site.file.openTitle'),
    accept: t(save ? 'common.save' : 'site.file.open'),
    cancel: t('common.cancel'),
    filter: t('site.file.filter'),
    ...(save ? { overwriteQuestion: t('site.file.overwrite'), overwriteAccept: t('site.file.replace') } : {}),
  };
}

/** The code of a failed site file command ("changedOnDisk"), or ''. */
export function siteFileCode(error) {
  if (!(error instanceof QueryError) || error.code !== 0) return '';
  try {
    return String(JSON.parse(error.message).code ?? '');
  } catch {
    return '';
  }
}

/** Text of a failed site file command: what happened, to which file. */
export function siteFileFailureText(error) {
  if (error instanceof QueryError && error.code === 0) {
    try {
      const { code, path, detail } = JSON.parse(error.message);
      const text = t(`site.file.error.${code}`, { path });
      return detail ? `${text} (${detail})` : text;
    } catch {
      // Not one of ours: said as the host said it.
    }
  }
  return describeFailure(error);
}

/** The file answer read into a project: {ok, project, path, warnings} or
 *  {ok: false, errors}. */
export function readAnswer(answer, profiles) {
  if (answer.cancelled) return { cancelled: true };
  if (answer.jsonError) {
    return { ok: false, path: answer.path, errors: [{ path: '', message: { key: 'site.error.brokenJsonAt', params: answer.jsonError } }] };
  }
  return { ...parseSiteProject(answer.text, profiles), path: answer.path, stamp: answer.stamp ?? '' };
}

/** Shows the open dialog and reads the chosen file. */
export async function openSiteFile(profiles, api = defaultApi) {
  return readAnswer(await api('SiteFileOpen', dialogTexts(false)), profiles);
}

/** Reads the project at `path` (a recent one). */
export async function readSiteFile(path, profiles, api = defaultApi) {
  return readAnswer(await api('SiteFileRead', { path }), profiles);
}

/** Saves over `path`, unless the file is no longer as `expect` (its stamp
 *  when opened or last saved; '' to overwrite whatever is there); resolves
 *  {path, stamp}. */
export function writeSiteFile(path, project, expect = '', api = defaultApi) {
  return api('SiteFileWrite', { path, text: serializeSiteProject(project), expect, siteName: project.site.name });
}

/** Asks where to save, then saves; resolves {path} or {cancelled: true}. */
export function saveSiteFileAs(project, api = defaultApi) {
  const name = project.site.name.replace(/[/\\:*?"<>|]+/g, ' ').trim() || t('site.file.defaultName');
  return api('SiteFileSaveAs', { ...dialogTexts(true), name, siteName: project.site.name, text: serializeSiteProject(project) });
}

/** The recent projects: [{path, name, site, exists}], newest first. */
export async function recentSiteFiles(api = defaultApi) {
  return (await api('SiteFileRecent')).recent ?? [];
}

export async function forgetSiteFile(path, api = defaultApi) {
  return (await api('SiteFileForget', { path })).recent ?? [];
}

/** One line per problem: "where: what". */
export function problemLines(problems) {
  return problems.map((p) => (p.path ? `${p.path}: ${t(p.message.key, p.message.params)}` : t(p.message.key, p.message.params))).join('\n');
}

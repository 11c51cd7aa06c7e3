// The start page's part of the site projects: the recent projects with
// Open and Forget, and the way from a scan to a new project.

import { t } from '../lib/i18n.js';
import { el, $, showStatus } from '../lib/dom.js';
import { recentSiteFiles, forgetSiteFile, siteFileFailureText } from './files.js';

// Session storage keys the project page (site/page.js) reads when it starts.
export const SCAN_KEY = 'tolvastra.scan';
export const OPEN_PATH_KEY = 'tolvastra.siteOpenPath';

/** Opens the project page to build a project from the line just scanned
 *  with the connection argument `arg`. */
export function startSiteFromScan(arg) {
  sessionStorage.setItem(SCAN_KEY, JSON.stringify({ arg }));
  location.href = 'site.html#scan';
}

function item(entry, refresh) {
  const openButton = el('button', { type: 'button', class: 'small', disabled: !entry.exists }, t('site.recent.open'));
  openButton.addEventListener('click', () => {
    sessionStorage.setItem(OPEN_PATH_KEY, entry.path);
    location.href = 'site.html';
  });
  const forget = el('button', { type: 'button', class: 'small', title: t('site.recent.forget') }, '✕');
  forget.setAttribute('aria-label', t('site.recent.forgetNamed', { name: entry.name }));
  forget.addEventListener('click', async () => refresh(await forgetSiteFile(entry.path)));
  return el('li', { class: 'recent-site', dataset: { path: entry.path } },
    el('strong', {}, entry.site || entry.name), ' ',
    entry.site ? el('span', { class: 'hint' }, entry.name) : null, ' ',
    el('span', { class: 'hint mono' }, entry.exists ? entry.path : t('site.recent.missing', { path: entry.path })), ' ',
    openButton, ' ', forget);
}

/** Fills the recent projects list of the start page. */
export async function showRecentSites() {
  const refresh = (list) => {
    $('#recent-sites').replaceChildren(...list.map((entry) => item(entry, refresh)));
    $('#recent-sites-empty').hidden = list.length > 0;
  };
  try {
    refresh(await recentSiteFiles());
  } catch (e) {
    showStatus($('#recent-sites-status'), siteFileFailureText(e), 'error');
  }
}

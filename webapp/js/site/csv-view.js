// Importing and exporting the device list as a spreadsheet file on the
// project page: the file through the program's file dialogs, the import
// shown row by row (add, change, unchanged, refused and why) before
// anything enters the project.

import { el, $, openDialog } from '../lib/dom.js';
import { t, languageCode } from '../lib/i18n.js';
import { queryJson } from '../lib/query.js';
import { devicesToCsv, previewCsvImport, applyCsvImport, previewCounts } from './device-csv.js';

const defaultApi = (command, arg) => queryJson(command, arg);

function dialogTexts(save) {
  return {
    kind: 'csv',
    title: t(save ? 'site.csv.saveTitle' : 'site.csv.openTitle'),
    accept: t(save ? 'common.save' : 'site.file.open'),
    cancel: t('common.cancel'),
    filter: t('site.csv.filter'),
    ...(save ? { overwriteQuestion: t('site.file.overwrite'), overwriteAccept: t('site.file.replace') } : {}),
  };
}

/** The preview dialog's element, added to the page once. */
export function importDialog() {
  return el('dialog', { id: 'import-dialog', class: 'import-dialog', 'aria-labelledby': 'import-title' },
    el('form', { method: 'dialog' },
      el('h2', { id: 'import-title' }),
      el('p', { id: 'import-summary', class: 'pre-line' }),
      el('div', { class: 'scroll import-rows' },
        el('table', { class: 'import-table' },
          el('thead', {}, el('tr', {},
            el('th', { class: 'num', 'data-i18n': 'site.csv.row' }),
            el('th', { 'data-i18n': 'site.csv.action' }),
            el('th', { 'data-i18n': 'site.csv.what' }))),
          el('tbody', { id: 'import-body' }))),
      el('div', { class: 'actions' },
        el('button', { type: 'button', 'data-close': true, 'data-i18n': 'common.cancel' }),
        el('button', { class: 'primary', value: 'ok', id: 'import-take' }))));
}

const memberName = (member) => t(`site.devices.${member}`);

function rowText(row, project) {
  if (row.action === 'refuse') return row.reasons.map((m) => t(m.key, m.params)).join('\n');
  if (row.action === 'add') {
    const v = row.values;
    return t('site.csv.adds', { model: v.model, line: v.line, address: v.address, tag: v.tag || '–' });
  }
  if (row.action === 'same') return project.devices[row.device].tag || project.devices[row.device].id;
  return row.changes.map((c) => t('site.csv.changes', { member: memberName(c.member), from: c.from || '–', to: c.to })).join('\n');
}

function showPreview(preview, project, answer) {
  const counts = previewCounts(preview);
  $('#import-title').textContent = t('site.csv.previewTitle', { path: answer.path });
  const notes = [t('site.csv.summary', counts)];
  if (answer.encoding === 'windows-1252') notes.push(t('site.csv.windows1252'));
  $('#import-summary').textContent = notes.join('\n');
  $('#import-body').replaceChildren(...preview.rows.map((row) => el('tr', { class: `import-${row.action}`, dataset: { action: row.action } },
    el('td', { class: 'num' }, String(row.line)),
    el('td', {}, t(`site.csv.action.${row.action}`)),
    el('td', { class: 'pre-line' }, rowText(row, project)))));
  const take = counts.add + counts.change;
  $('#import-take').textContent = t('site.csv.take', { count: take });
  $('#import-take').disabled = take === 0;
}

/** Asks for a spreadsheet file, shows what it would do to `project` and,
 *  when the user takes it, answers {project, counts} (a new project);
 *  {cancelled: true} otherwise, or {error} (a message) when the file as a
 *  whole cannot be read. */
export async function importDeviceList(project, profiles, api = defaultApi) {
  const answer = await api('SiteFileOpen', dialogTexts(false));
  if (answer.cancelled) return { cancelled: true };
  const preview = previewCsvImport(project, answer.text, profiles);
  if (preview.error) return { error: t('site.csv.refused', { path: answer.path, reason: t(preview.error.key, preview.error.params) }) };
  showPreview(preview, project, answer);
  if ((await openDialog($('#import-dialog'))) !== 'ok') return { cancelled: true };
  return { project: applyCsvImport(project, preview), counts: previewCounts(preview) };
}

/** Asks where, then writes the device list; resolves {path} or {cancelled}.
 *  German sheets take ';' (the comma is their decimal mark); the byte order
 *  mark makes spreadsheets read it as UTF-8. */
export function exportDeviceList(project, api = defaultApi) {
  const text = `\uFEFF${devicesToCsv(project, languageCode() === 'de' ? ';' : ',')}`;
  const name = project.site.name.replace(/[/\\:*?"<>|]+/g, ' ').trim() || t('site.file.defaultName');
  return api('SiteFileSaveAs', { ...dialogTexts(true), name, text });
}

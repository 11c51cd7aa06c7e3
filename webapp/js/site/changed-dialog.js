// The question when a save finds the project file changed since this
// window opened or saved it (another instance, another program): overwrite
// it with this window's project, reload it dropping this window's changes,
// or save this window's project under another name.

import { el, $, openDialog } from '../lib/dom.js';
import { t } from '../lib/i18n.js';

/** The dialog's element, added to the page once. */
export function changedDialog() {
  return el('dialog', { id: 'changed-dialog', 'aria-labelledby': 'changed-title' },
    el('form', { method: 'dialog' },
      el('h2', { id: 'changed-title', 'data-i18n': 'site.changed.title' }),
      el('p', { id: 'changed-message', class: 'pre-line' }),
      el('div', { class: 'actions' },
        el('button', { type: 'button', 'data-close': true, autofocus: true, 'data-i18n': 'common.cancel' }),
        el('button', { value: 'saveAs', id: 'changed-save-as', 'data-i18n': 'site.changed.saveAs' }),
        el('button', { value: 'reload', id: 'changed-reload', 'data-i18n': 'site.changed.reload' }),
        el('button', { value: 'overwrite', id: 'changed-overwrite', class: 'danger', 'data-i18n': 'site.changed.overwrite' }))));
}

/** Asks what to do about `path`: 'overwrite', 'reload', 'saveAs' or '' to do nothing. */
export async function askFileChanged(path) {
  const dialog = $('#changed-dialog');
  $('#changed-message', dialog).textContent = t('site.changed.question', { path });
  const choice = await openDialog(dialog);
  return ['overwrite', 'reload', 'saveAs'].includes(choice) ? choice : '';
}

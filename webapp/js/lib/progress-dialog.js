// The dialog that shows a connect or a search running, with its Cancel
// button: its markup and the handle a page drives it with.

import { t } from './i18n.js';
import { el, $ } from './dom.js';

/** The dialog's element, to add to the page before its texts are filled.
 *  search adds the progress bar, the time left and the link to the bus view. */
export function progressDialog({ search = false } = {}) {
  const actions = el('div', { class: 'actions' },
    search ? el('a', { class: 'btn', href: 'bus.html', id: 'progress-bus', 'data-i18n': 'bus.watch' }) : null,
    el('button', { type: 'button', id: 'progress-cancel', 'data-i18n': 'common.cancel' }));
  return el('dialog', { id: 'progress-dialog', 'aria-labelledby': 'progress-title' },
    el('div', { class: 'dialog-body' },
      el('h2', { id: 'progress-title' }),
      el('p', { id: 'progress-detail' }, el('span', { class: 'spinner' })),
      search ? el('progress', { id: 'progress-bar', max: 100, value: 0, hidden: true }) : null,
      search ? el('p', { id: 'progress-phase', class: 'hint' }) : null,
      el('p', {}, el('strong', { id: 'progress-found' })),
      actions));
}

/** Opens the dialog with `title`; Cancel and Escape abort `signal`. */
export function openProgress(title) {
  const dialog = $('#progress-dialog');
  const ac = new AbortController();
  const detail = (...nodes) => $('#progress-detail').replaceChildren(el('span', { class: 'spinner' }), ' ', ...nodes);
  const found = (n) => { $('#progress-found').textContent = t('progress.found', { count: n }); };
  const cancel = () => {
    $('#progress-detail').textContent = t('progress.cancelling');
    ac.abort();
  };
  $('#progress-title').textContent = title;
  found(0);
  $('#progress-cancel').onclick = cancel;
  dialog.oncancel = (e) => { e.preventDefault(); cancel(); };
  detail(t('progress.working'));
  dialog.showModal();
  $('#progress-cancel').focus();
  return { signal: ac.signal, found, detail, close: () => dialog.close() };
}

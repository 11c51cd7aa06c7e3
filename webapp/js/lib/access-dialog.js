// The access-code dialog of the pages that offer more than the user level:
// its markup, and the check of a typed code with the host.

import { queryJson } from './query.js';
import { CONNECTION_FAILURE } from './failure-codes.js';
import { t } from './i18n.js';
import { el, $, describeFailure } from './dom.js';
import { ACCESS_LEVELS } from './profiles.js';
import { sessionAccess, keepSessionAccess, lockSessionAccess } from './session-access.js';

/** The dialog's element, to add to the page before its texts are filled.
 *  hint is the text key of the line under the title; password hides the
 *  digits typed. */
export function accessDialog({ hint = 'access.text', password = false } = {}) {
  return el('dialog', { id: 'access-dialog', 'aria-labelledby': 'access-title' },
    el('form', { method: 'dialog', id: 'access-form' },
      el('h2', { id: 'access-title', 'data-i18n': 'access.title' }),
      el('p', { class: 'hint', 'data-i18n': hint }),
      // What each level opens and where its code comes from, where the code is asked.
      el('ul', { class: 'plain-list hint access-levels', id: 'access-levels' },
        ...ACCESS_LEVELS.map((level) => el('li', { 'data-i18n': `access.levels.${level}`, dataset: { level } }))),
      el('p', { class: 'hint', id: 'access-where', 'data-i18n': 'access.where' }),
      el('div', { class: 'field' },
        el('label', { for: 'access-code', 'data-i18n': 'access.code' }),
        el('input', { id: 'access-code', type: password ? 'password' : undefined, inputmode: 'numeric', autocomplete: 'off', maxlength: 9 }),
        el('div', { class: 'field-error', id: 'access-error' })),
      el('div', { class: 'actions' },
        el('button', { type: 'button', id: 'access-lock', 'data-i18n': 'access.lock' }),
        el('div', { class: 'spacer' }),
        el('button', { type: 'button', 'data-close': true, 'data-i18n': 'common.cancel' }),
        el('button', { class: 'primary', value: 'ok', 'data-i18n': 'access.unlock' }))));
}

/** Hands accept(access, code) the level the host named; a level the page
 *  takes is kept for the session. Returns the page's refusal text, if any. */
export function takeAccess(accept, access, code, storage) {
  const refusal = accept(access, code);
  if (!refusal) keepSessionAccess(access, code, storage);
  return refusal;
}

/** Gives the page the level unlocked earlier in this session, if any. */
export function restoreSessionAccess(accept, storage) {
  const kept = sessionAccess(ACCESS_LEVELS, storage);
  if (kept.access !== 'user') accept(kept.access, kept.code);
}

/** Back to User, on this page and the ones opened later in the session. */
export function lockAccess(accept, storage) {
  lockSessionAccess(storage);
  accept('user', null);
}

/** Opens the dialog from the #access-open button and checks the code typed
 *  with the host. accept(access, code) takes the level the host names; it
 *  returns a refusal text to show in the dialog, or nothing to close it,
 *  after which accepted() runs. The level unlocked earlier in the session
 *  is handed to accept() at once. */
export function bindAccessDialog(accept, accepted = () => {}) {
  restoreSessionAccess(accept);
  const dialog = $('#access-dialog');
  const input = $('#access-code');
  const error = $('#access-error');
  $('#access-open').addEventListener('click', () => {
    input.value = '';
    error.textContent = '';
    dialog.showModal();
    input.focus();
  });
  $('#access-lock').addEventListener('click', () => {
    lockAccess(accept);
    dialog.close();
    accepted();
  });
  $('#access-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    const code = input.value.trim();
    if (!/^\d{1,9}$/.test(code)) {
      error.textContent = t('access.digits');
      return;
    }
    try {
      const { access } = await queryJson('CheckPermissionLevel', { code: Number(code) });
      const refusal = takeAccess(accept, access, Number(code));
      if (refusal) {
        error.textContent = refusal;
        return;
      }
      dialog.close('ok');
      accepted();
    } catch (err) {
      error.textContent = err.code === CONNECTION_FAILURE ? t('access.wrong') : describeFailure(err);
      input.select();
    }
  });
}

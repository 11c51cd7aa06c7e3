// Small DOM helpers shared by the pages: element building, dialogs, notices.

import { t } from './i18n.js';
import { knownHostLine, hostLine } from './host-text.js';
import { CANCELLED, NO_BRIDGE, UNREADABLE_ANSWER } from './failure-codes.js';

/** Creates an element: el('button', {class: 'x', onclick: f}, 'text', child). */
export function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v === undefined || v === null || v === false) continue;
    if (k.startsWith('on') && typeof v === 'function') node.addEventListener(k.slice(2), v);
    else if (k === 'class') node.className = v;
    else if (k === 'dataset') Object.assign(node.dataset, v);
    else if (v === true) node.setAttribute(k, '');
    else node.setAttribute(k, String(v));
  }
  for (const c of children.flat()) {
    if (c === undefined || c === null || c === false) continue;
    node.append(c instanceof Node ? c : document.createTextNode(String(c)));
  }
  return node;
}

export const $ = (sel, root = document) => root.querySelector(sel);

/** Shows a message in a status element: kind is 'info', 'ok' or 'error'. */
export function showStatus(target, text, kind = 'info') {
  clearTimeout(target.passingTimer);
  target.textContent = text;
  target.dataset.kind = kind;
  target.hidden = !text;
}

/** Shows the answer to what the user just did, and brings it into view
 *  where a small window left it below the fold. */
export function showAnswer(target, text, kind = 'info') {
  showStatus(target, text, kind);
  if (text) target.scrollIntoView({ block: 'nearest' });
}

/** Shows a confirmation that is only news for a moment (a command sent):
 *  it goes after `ms` unless another message took its place. */
export function showPassingStatus(target, text, kind = 'ok', ms = 5000) {
  showStatus(target, text, kind);
  target.passingTimer = setTimeout(() => showStatus(target, ''), ms);
}

/** Opens a modal <dialog>; resolves with its returnValue when closed
 *  (Escape closes it with an empty value). */
export function openDialog(dialog) {
  return new Promise((resolve) => {
    dialog.returnValue = '';
    dialog.addEventListener('close', () => resolve(dialog.returnValue), { once: true });
    dialog.showModal();
    const first = dialog.querySelector('[autofocus], input, select, button');
    first?.focus();
  });
}

/** Makes every [data-close] button close its dialog without a value, so
 *  that Enter in a dialog's form always means its primary button. */
export function bindDialogCloseButtons(root = document) {
  for (const b of root.querySelectorAll('dialog [data-close]')) {
    b.addEventListener('click', () => b.closest('dialog').close('cancel'));
  }
}

/** The shared confirmation dialog's element, to add to the page before its
 *  texts are filled; lines keeps the line breaks of the message. */
export function confirmDialog({ lines = false } = {}) {
  return el('dialog', { id: 'confirm-dialog', 'aria-labelledby': 'confirm-title' },
    el('form', { method: 'dialog' },
      el('h2', { id: 'confirm-title' }),
      el('p', { id: 'confirm-message', class: lines ? 'pre-line' : undefined }),
      el('div', { class: 'actions' },
        el('button', { type: 'button', 'data-close': true, autofocus: true, 'data-i18n': 'common.cancel' }),
        el('button', { class: 'primary', value: 'ok', id: 'confirm-ok' }))));
}

/** Asks a yes/no question in the shared confirmation dialog. */
export async function confirmAction(title, message, okText = t('common.ok'), danger = false) {
  const dialog = $('#confirm-dialog');
  $('#confirm-title', dialog).textContent = title;
  $('#confirm-message', dialog).textContent = message;
  const ok = $('#confirm-ok', dialog);
  ok.textContent = okText;
  ok.classList.toggle('danger', danger);
  return (await openDialog(dialog)) === 'ok';
}

/** Text for a failed query in the page's language, with a hint where the
 *  cause is a known one. */
export function describeFailure(error) {
  const message = String(error?.message ?? error ?? '');
  const first = message.split('\n')[0];
  if (error?.code === CANCELLED) return t('error.hostRefused');
  if (error?.code === NO_BRIDGE) return t('error.noBridge');
  if (error?.code === UNREADABLE_ANSWER) return t('error.unreadableAnswer');
  const known = knownHostLine(first);
  if (known) return known;
  if (/permission/i.test(message)) return `${first} ${t('hint.dialout')}`;
  return hostLine(first) || t('error.unknown');
}

// Factory-defaults tab: the settings that differ from the profile's
// defaults, restored (all or chosen ones) after a review.

import { t } from '../lib/i18n.js';
import { el, $, showStatus, confirmAction } from '../lib/dom.js';
import { formatValue } from '../lib/format.js';
import { defaultsDiff, defaultsChanges } from './settings.js';
import { readSettings } from './sources.js';
import { nameOf, errorText, writeAndVerify } from './write.js';

export class DefaultsView {
  constructor(ctx) {
    this.ctx = ctx;
    this.rows = [];
    this.device = null;
    this.reading = 0; // only the newest read may show its rows
    $('#defaults-read').addEventListener('click', () => this.read());
    $('#defaults-restore').addEventListener('click', () => this.restore());
    $('#defaults-device').addEventListener('change', () => this.read());
  }

  open() {
    if (!this.device) this.read();
  }

  accessChanged() {
    if (this.device) this.read();
  }

  async read(keepStatus = false) {
    this.device = this.ctx.byAddress($('#defaults-device').value);
    const status = $('#defaults-status');
    $('#defaults-restore').disabled = true;
    if (!this.device) return;
    const reading = ++this.reading;
    if (!keepStatus) showStatus(status, t('settings.reading'), 'info');
    try {
      const values = await readSettings(this.device);
      if (reading !== this.reading) return;
      this.rows = defaultsDiff(this.device.profile, values, this.ctx.access);
      if (!keepStatus) showStatus(status, this.rows.length ? '' : t('cx.defaults.allDefault'), 'ok');
    } catch (e) {
      if (reading !== this.reading) return;
      this.rows = [];
      showStatus(status, errorText(e), 'error');
    }
    this.render();
  }

  render() {
    const locale = this.ctx.lang();
    const note = (row) => (row.reason === 'line' ? t('cx.defaults.line')
      : row.reason === 'access' ? t('settings.locked', { level: t(`access.level.${row.register.access}`) }) : '');
    $('#defaults-table').replaceChildren(!this.rows.length ? '' : el('table', { id: 'defaults-result' },
      el('thead', {}, el('tr', {}, el('th', {}, ''), el('th', {}, t('settings.name')), el('th', { class: 'num' }, t('settings.current')),
        el('th', { class: 'num' }, t('cx.defaults.default')), el('th', {}, ''))),
      el('tbody', {}, this.rows.map((row) => el('tr', { class: 'differs', dataset: { id: row.register.id } },
        el('td', {}, el('input', { type: 'checkbox', 'aria-label': nameOf(this.ctx, row.register), disabled: !row.restorable, checked: row.restorable, dataset: { id: row.register.id } })),
        el('td', {}, nameOf(this.ctx, row.register)),
        el('td', { class: 'num' }, formatValue(row.register, row.raw, locale)),
        el('td', { class: 'num' }, formatValue(row.register, row.def, locale)),
        el('td', { class: 'hint' }, note(row)))))));
    $('#defaults-restore').disabled = !this.rows.some((r) => r.restorable);
  }

  async restore() {
    const chosen = new Set([...document.querySelectorAll('#defaults-table input:checked')].map((b) => b.dataset.id));
    const changes = defaultsChanges(this.rows, chosen);
    const status = $('#defaults-status');
    if (!changes.length) {
      showStatus(status, t('settings.nothing'), 'info');
      return;
    }
    const locale = this.ctx.lang();
    const list = changes.map((c) => `${nameOf(this.ctx, c.register)}: ${formatValue(c.register, this.rows.find((r) => r.register === c.register).raw, locale)} → ${formatValue(c.register, c.raw, locale)}`).join('\n');
    if (!(await confirmAction(t('cx.defaults.confirmTitle'), t('cx.defaults.confirm', { list }), t('cx.defaults.restoreShort')))) return;
    showStatus(status, t('settings.writing'), 'info');
    const device = this.device;
    let result;
    try {
      result = await writeAndVerify(this.ctx, device, changes);
    } catch (e) {
      result = { ok: false, text: errorText(e) };
    }
    await this.read(true);
    showStatus(status, result.text, result.ok ? 'ok' : 'error');
  }
}

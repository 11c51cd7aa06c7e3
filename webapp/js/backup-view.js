// Backup tab: saves a device's settings to a file, and compares a file with
// the device to write back the values the technician picks.

import { t, languageCode } from './i18n.js';
import { el, $, showStatus, confirmAction, describeFailure } from './dom.js';
import { registersOfKind, canEdit } from './profiles.js';
import { formatValue } from './format.js';
import { readValues, applyChanges } from './device-io.js';
import { makeBackup, downloadBackup, readBackup, compareBackup, restoreChanges } from './backup.js';
import { names, writeReport } from './settings-view.js';

export class BackupView {
  /** options as for SettingsView. */
  constructor(options) {
    this.options = options;
    this.device = null;
    this.backup = null;
    this.rows = [];
    $('#backup-export').addEventListener('click', () => this.export());
    $('#backup-file').addEventListener('change', (e) => this.importFile(e.target.files?.[0]));
    $('#backup-apply').addEventListener('click', () => this.restore());
  }

  show(device) {
    this.device = device;
    this.backup = null;
    this.rows = [];
    $('#backup-file').value = '';
    $('#backup-compare').replaceChildren();
    $('#backup-actions').hidden = true;
    showStatus($('#backup-status'), '');
    showStatus($('#backup-result'), '');
  }

  async export() {
    const status = $('#backup-status');
    showStatus(status, t('settings.reading'), 'info');
    try {
      const settings = registersOfKind(this.device.profile, 'setting');
      const values = await readValues(this.device, settings);
      const missing = settings.filter((r) => values[r.id] === undefined);
      if (Object.keys(values).length === 0) {
        showStatus(status, t('backup.nothingRead'), 'error');
        return;
      }
      downloadBackup(document, makeBackup(this.device, values));
      const text = t('backup.saved', { count: Object.keys(values).length });
      showStatus(status, missing.length ? `${text}\n${t('settings.unread', { names: names(missing) })}` : text, missing.length ? 'warn' : 'ok');
    } catch (e) {
      showStatus(status, describeFailure(e), 'error');
    }
  }

  async importFile(file) {
    if (!file) return;
    const status = $('#backup-status');
    const read = readBackup(await file.text(), this.device.profile);
    if (read.error) {
      showStatus(status, t(read.error, read.params), 'error');
      return;
    }
    this.backup = read.backup;
    await this.compare();
  }

  async compare() {
    const status = $('#backup-status');
    showStatus(status, t('settings.reading'), 'info');
    let current = {};
    try {
      current = await readValues(this.device, registersOfKind(this.device.profile, 'setting'));
      showStatus(status, '');
    } catch (e) {
      showStatus(status, describeFailure(e), 'error');
    }
    this.rows = compareBackup(this.device.profile, this.backup, current);
    this.render();
  }

  render() {
    const level = this.options.access();
    const locale = languageCode();
    const body = this.rows.map((row) => {
      const r = row.register;
      const allowed = row.differs && row.valid && canEdit(r, level);
      const box = el('input', { type: 'checkbox', 'aria-label': r.name, disabled: !allowed, dataset: { id: r.id } });
      box.checked = allowed && !r.comm;
      const state = !row.valid ? t('backup.invalid') : !row.differs ? t('backup.same')
        : canEdit(r, level) ? t('backup.differs') : t('settings.locked', { level: t(`access.level.${r.access}`) });
      return el('tr', { class: row.differs ? 'differs' : '' },
        el('td', {}, box), el('td', {}, r.name),
        el('td', { class: 'num' }, formatValue(r, row.deviceRaw, locale)),
        el('td', { class: 'num' }, formatValue(r, row.fileRaw, locale)),
        el('td', { class: 'hint' }, state));
    });
    const saved = new Date(this.backup.savedAt).toLocaleString(locale);
    $('#backup-compare').replaceChildren(
      el('p', { class: 'hint' }, t('backup.fileInfo', { model: this.backup.model, address: this.backup.address, saved })),
      el('table', {},
        el('thead', {}, el('tr', {}, el('th', {}, ''), el('th', {}, t('settings.name')),
          el('th', { class: 'num' }, t('backup.device')), el('th', { class: 'num' }, t('backup.file')), el('th', {}, ''))),
        el('tbody', {}, body)));
    $('#backup-actions').hidden = !this.rows.some((r) => r.differs);
    if (!this.rows.some((r) => r.differs)) showStatus($('#backup-status'), t('backup.allSame'), 'ok');
  }

  async restore() {
    const chosen = new Set([...document.querySelectorAll('#backup-compare input[type=checkbox]:checked')].map((b) => b.dataset.id));
    const changes = restoreChanges(this.rows, chosen).filter((c) => canEdit(c.register, this.options.access()));
    if (!changes.length) {
      showStatus($('#backup-status'), t('settings.nothing'), 'info');
      return;
    }
    const ok = await confirmAction(t('backup.restoreTitle'), t('backup.restoreConfirm', { names: names(changes.map((c) => c.register)) }), t('backup.restore'));
    if (!ok) return;
    showStatus($('#backup-result'), t('settings.writing'), 'info');
    const result = await applyChanges(this.device, changes, { tcp: this.options.tcp() });
    let report = writeReport(result);
    if (result.written.some((r) => r.comm)) {
      if (!(await this.options.afterComm(changes))) report += `\n${t('settings.deviceGone')}`;
    } else {
      await this.compare();
    }
    showStatus($('#backup-result'), report, result.failed ? 'error' : 'ok');
  }
}

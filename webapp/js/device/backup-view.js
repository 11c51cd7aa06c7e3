// Backup tab: saves a device's settings to a file, and compares a file with
// the device to write back the values the technician picks.

import { t, languageCode } from '../lib/i18n.js';
import { el, $, showStatus, confirmAction, describeFailure } from '../lib/dom.js';
import { registersOfKind, canEdit } from '../lib/profiles.js';
import { formatValue } from '../lib/format.js';
import { readValues } from '../lib/device-io.js';
import { makeBackup, downloadBackup, readBackup, compareBackup, restoreChanges } from '../lib/backup.js';
import { names, changeLines, addressClash, writeAndReport } from './settings-view.js';
import { dateTimeShort } from '../lib/formatters.js';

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
    $('#backup-differs-only').addEventListener('change', () => { if (this.backup) this.render(); });
    this.lost = false;
  }

  setLost(lost) {
    this.lost = lost;
    $('#backup-compare').classList.toggle('stale', lost);
    for (const id of ['backup-apply', 'backup-export']) $(`#${id}`).disabled = lost;
  }

  show(device) {
    this.device = device;
    this.backup = null;
    this.rows = [];
    $('#backup-file').value = '';
    $('#backup-file-name').textContent = t('backup.noFile');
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
      // The program itself says where the file went; only a gap is worth a word here.
      showStatus(status, missing.length ? t('settings.unread', { names: names(missing) }) : '', 'warn');
    } catch (e) {
      showStatus(status, describeFailure(e), 'error');
    }
  }

  async importFile(file) {
    if (!file) return;
    $('#backup-file-name').textContent = file.name;
    showStatus($('#backup-result'), '');
    const status = $('#backup-status');
    const read = readBackup(await file.text(), this.device.profile);
    if (read.error) {
      showStatus(status, t(read.error, read.params), 'error');
      return;
    }
    this.backup = read.backup;
    $('#backup-compare').replaceChildren();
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
    const differsOnly = $('#backup-differs-only').checked;
    const kept = new Set([...document.querySelectorAll('#backup-compare input[type=checkbox]')].map((b) => [b.dataset.id, b.checked]).filter(([, on]) => !on).map(([id]) => id));
    const body = this.rows.filter((row) => row.differs || !differsOnly).map((row) => {
      const r = row.register;
      const allowed = row.differs && row.valid && canEdit(r, level);
      const box = el('input', { type: 'checkbox', 'aria-label': r.name, disabled: !allowed, dataset: { id: r.id } });
      box.checked = allowed && !r.comm && !kept.has(r.id);
      const state = !row.valid ? t('backup.invalid') : !row.differs ? t('backup.same')
        : canEdit(r, level) ? t('backup.differs') : t('settings.locked', { level: t(`access.level.${r.access}`) });
      return el('tr', { class: row.differs ? 'differs' : '' },
        el('td', {}, box), el('td', {}, r.name),
        el('td', { class: 'num' }, formatValue(r, row.deviceRaw, locale)),
        el('td', { class: 'num' }, formatValue(r, row.fileRaw, locale)),
        el('td', { class: 'hint' }, state));
    });
    const saved = dateTimeShort(new Date(this.backup.savedAt), locale);
    $('#backup-compare').replaceChildren(
      el('p', { class: 'hint' }, t('backup.fileInfo', { model: this.backup.model, address: this.backup.address, saved })),
      el('table', {},
        el('thead', {}, el('tr', {}, el('th', {}, ''), el('th', {}, t('settings.name')),
          el('th', { class: 'num' }, t('backup.device')), el('th', { class: 'num' }, t('backup.file')), el('th', {}, ''))),
        el('tbody', {}, body)));
    $('#backup-actions').hidden = false;
    $('#backup-apply').disabled = this.lost || !this.rows.some((r) => r.differs);
    if (!this.rows.some((r) => r.differs)) showStatus($('#backup-status'), t('backup.allSame'), 'ok');
  }

  async restore() {
    const chosen = new Set([...document.querySelectorAll('#backup-compare input[type=checkbox]:checked')].map((b) => b.dataset.id));
    const changes = restoreChanges(this.rows, chosen).filter((c) => canEdit(c.register, this.options.access()));
    if (!changes.length) {
      showStatus($('#backup-status'), t('settings.nothing'), 'info');
      return;
    }
    const clash = addressClash(this.device, changes, this.options.deviceAt, this.options.deviceLabel);
    if (clash) {
      showStatus($('#backup-result'), clash.text, 'error');
      return;
    }
    const locale = languageCode();
    const current = Object.fromEntries(this.rows.map((row) => [row.register.id, row.deviceRaw]));
    const ok = await confirmAction(t('backup.restoreTitle'), `${changeLines(changes, current, locale)}\n\n${t('backup.restoreConfirm')}`, t('backup.restore'));
    if (!ok || this.lost) return;
    showStatus($('#backup-result'), t('settings.writing'), 'info');
    const reread = async () => {
      await this.compare();
      return Object.fromEntries(this.rows.map((row) => [row.register.id, row.deviceRaw]));
    };
    const report = await writeAndReport(this.device, changes, this.options, reread, locale);
    showStatus($('#backup-result'), report.text, report.kind);
  }
}

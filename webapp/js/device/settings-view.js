// Settings editor of one device: the profile's groups with the device's
// current values; checks every change before writing and reports exactly
// what was written.

import { t, languageCode } from '../lib/i18n.js';
import { el, $, showStatus, showPassingStatus, confirmAction, describeFailure } from '../lib/dom.js';
import { groupSettings, registersOfKind, canEdit } from '../lib/profiles.js';
import { formatValue, formatNumber, rawToScaled, decimalsFor, validateSetting } from '../lib/format.js';
import { readValues, applyChanges } from '../lib/device-io.js';

/** Text put into a setting's input for a raw value. */
function inputText(register, raw) {
  if (raw === undefined) return '';
  if (register.choices?.length) return String(raw);
  return formatNumber(rawToScaled(raw, register), decimalsFor(register), languageCode());
}

function limitsText(register) {
  if (register.choices?.length || (register.min === undefined && register.max === undefined)) return '';
  const d = decimalsFor(register);
  const f = (v) => formatNumber(rawToScaled(v, register), d, languageCode());
  return `${f(register.min ?? 0)} … ${f(register.max ?? 0)}`;
}

/** Names of registers as a list for messages. */
export function names(registers) {
  return registers.map((r) => r.name).join(', ');
}

/** "Name: old → new", one line per change, for confirmations. */
export function changeLines(changes, current, locale) {
  return changes.map((c) => `${c.register.name}: ${formatValue(c.register, current[c.register.id], locale)} → ${formatValue(c.register, c.raw, locale)}`).join('\n');
}

/** The refusal of a change that would put the device on the address of
 *  another device found on this bus; null when there is no clash. */
export function addressClash(device, changes, deviceAt, label) {
  const change = changes.find((c) => c.register.comm === 'address');
  if (!change) return null;
  const other = deviceAt(Number(change.raw), device);
  if (!other) return null;
  return { register: change.register, text: t('settings.addressTaken', { address: Number(change.raw), device: label(other) }) };
}

/** What became of the device after its bus settings were written. */
export function commOutcomeText(outcome) {
  if (outcome.answered) return t('settings.answersAt', { address: outcome.address, line: outcome.line });
  if (outcome.lineChanged) return t('settings.otherLine', { address: outcome.address, line: outcome.line });
  return t('settings.deviceGone', { address: outcome.address, line: outcome.line });
}

/** Summary of writing then reading back: which settings hold what was
 *  written, and which do not. */
export function readBackText(written, changes, readBack, locale) {
  if (!written.length) return '';
  const differ = changes.filter((c) => written.includes(c.register) && readBack[c.register.id] !== c.raw);
  const count = written.length;
  const head = t(count === 1 ? 'write.countOne' : 'write.count', { count, names: names(written) });
  if (!differ.length) return `${head} ${t('write.readBackOk')}`;
  const list = differ.map((c) => t('write.differs', { name: c.register.name, value: formatValue(c.register, readBack[c.register.id], locale) })).join('; ');
  return `${head} ${t('write.readBackDiffers', { list })}`;
}

/** Writes `changes` to the device and tells how it went: after bus settings,
 *  where the device went (options.afterComm); otherwise what reread()
 *  resolves as read back, by register id. Resolves {text, kind}. */
export async function writeAndReport(device, changes, options, reread, locale) {
  const result = await applyChanges(device, changes, { tcp: options.tcp() });
  let lines;
  if (result.written.some((r) => r.comm)) {
    lines = [writeReport(result), commOutcomeText(await options.afterComm(changes))];
  } else {
    const readBack = await reread();
    lines = [readBackText(result.written, changes, readBack, locale), writeReport({ ...result, written: [] })];
  }
  return { text: lines.filter(Boolean).join('\n'), kind: result.failed ? 'error' : 'ok' };
}

export class SettingsView {
  /** options: access() -> level, tcp() -> bool, afterComm(changes) -> Promise
   *  resolving whether the device still answers at its (new) address. */
  constructor(options) {
    this.options = options;
    this.device = null;
    this.values = {};
    this.rows = new Map();
    $('#settings-form').addEventListener('submit', (e) => { e.preventDefault(); this.apply(); });
    $('#settings-reload').addEventListener('click', () => this.readAgain());
    $('#settings-revert').addEventListener('click', () => this.render());
    this.lost = false;
  }

  /** While the line is lost nothing is read or written; values shown stay
   *  greyed as the last ones read. */
  setLost(lost) {
    this.lost = lost;
    $('#settings-groups').classList.toggle('stale', lost);
    for (const id of ['settings-apply', 'settings-reload']) $(`#${id}`).disabled = lost;
  }

  async show(device) {
    if (this.device?.profile !== device.profile || this.device?.address !== device.address) {
      showStatus($('#settings-result'), '');
    }
    this.device = device;
    this.values = {};
    this.render();
    await this.load();
  }

  /** "Read again": the button waits while the device is read, and the
   *  answer is said beside it, as a write's is. */
  async readAgain() {
    const button = $('#settings-reload');
    button.disabled = true;
    showStatus($('#settings-result'), t('settings.reading'), 'info');
    const read = await this.load();
    button.disabled = this.lost;
    if (read) showPassingStatus($('#settings-result'), t('settings.readAgainDone', { n: read }), 'ok');
    else showStatus($('#settings-result'), '');
  }

  /** Reads the settings into the table; resolves with how many were read
   *  when every one was, else 0. */
  async load() {
    if (!this.device) return 0;
    showStatus($('#settings-status'), t('settings.reading'), 'info');
    let read = 0;
    try {
      this.values = await readValues(this.device, registersOfKind(this.device.profile, 'setting'));
      const missing = registersOfKind(this.device.profile, 'setting').filter((r) => this.values[r.id] === undefined);
      showStatus($('#settings-status'), missing.length ? t('settings.unread', { names: names(missing) }) : '', 'warn');
      read = missing.length ? 0 : registersOfKind(this.device.profile, 'setting').length;
    } catch (e) {
      showStatus($('#settings-status'), describeFailure(e), 'error');
    }
    this.render();
    this.restoreTyped();
    return read;
  }

  /** Values typed but not written, by input id, to put back once the
   *  device's values are shown again (after a language switch). */
  keepTyped(typed) {
    this.typed = typed;
  }

  /** The values typed but not written yet, by input id. */
  typedValues() {
    const typed = {};
    for (const { input } of this.rows.values()) {
      if (input.closest('tr').classList.contains('differs')) typed[input.id] = input.value;
    }
    return typed;
  }

  restoreTyped() {
    if (!this.typed) return;
    for (const [id, value] of Object.entries(this.typed)) {
      const input = document.getElementById(id);
      if (!input || input.disabled) continue;
      input.value = value;
      input.dispatchEvent(new Event('input'));
    }
    this.typed = null;
  }

  render() {
    if (!this.device) return;
    const level = this.options.access();
    this.rows.clear();
    const groups = groupSettings(this.device.profile).map((g) => el('div', {},
      el('h3', {}, g.name || t('settings.other')),
      el('table', { class: 'settings-table' },
        el('thead', {}, el('tr', {},
          el('th', {}, t('settings.name')), el('th', {}, t('settings.current')),
          el('th', {}, t('settings.new')), el('th', {}, t('settings.limits')))),
        el('tbody', {}, g.registers.map((r) => this.row(r, level))))));
    $('#settings-groups').replaceChildren(...groups);
    $('#settings-access').textContent = t('settings.accessNote', { level: t(`access.level.${level}`) });
  }

  row(register, level) {
    const raw = this.values[register.id];
    const editable = canEdit(register, level);
    const id = `set-${register.id}`;
    let input;
    if (register.choices?.length) {
      input = el('select', { id, disabled: !editable },
        raw === undefined ? el('option', { value: '' }, '–') : null,
        register.choices.map((c) => el('option', { value: String(c.value) }, c.name)));
    } else {
      input = el('input', { id, inputmode: 'decimal', autocomplete: 'off', disabled: !editable });
    }
    input.value = inputText(register, raw);
    const error = el('div', { class: 'field-error' });
    const tr = el('tr', {},
      el('td', {}, el('label', { for: id, style: 'color: inherit; font-size: inherit; margin: 0;' }, register.name),
        register.comm ? el('span', { class: 'badge accent', style: 'margin-left: 6px;' }, t('settings.comm')) : null,
        editable ? null : el('div', { class: 'lock' }, t('settings.locked', { level: t(`access.level.${register.access}`) }))),
      el('td', { class: 'num' }, formatValue(register, raw, languageCode())),
      el('td', {}, input, error),
      el('td', { class: 'hint' }, [limitsText(register), register.unit].filter(Boolean).join(' ')));
    // Checked while typing: an error shows at once and goes once corrected.
    const check = () => {
      tr.classList.toggle('differs', this.isChanged(register, input));
      this.checkRow(register, input, error);
      const result = $('#settings-result');
      if (result.dataset.kind === 'error' && !$('#settings-groups [aria-invalid="true"]')) showStatus(result, '');
    };
    input.addEventListener('input', check);
    input.addEventListener('change', check);
    this.rows.set(register.id, { register, input, error, editable });
    return tr;
  }

  /** Checks one row; returns its change, null when unchanged, or false. */
  checkRow(register, input, error) {
    error.textContent = '';
    input.removeAttribute('aria-invalid');
    if (!this.isChanged(register, input)) return null;
    const check = validateSetting(register, input.value);
    if (!check.ok) {
      error.textContent = t(check.error.key, check.error.params);
      input.setAttribute('aria-invalid', 'true');
      return false;
    }
    return check.raw !== this.values[register.id] ? { register, raw: check.raw } : null;
  }

  isChanged(register, input) {
    return input.value.trim() !== inputText(register, this.values[register.id]);
  }

  /** Checks every changed row; returns the changes or null when one is wrong. */
  collectChanges() {
    const changes = [];
    let firstBad = null;
    for (const { register, input, error, editable } of this.rows.values()) {
      if (!editable) continue;
      const change = this.checkRow(register, input, error);
      if (change === false) firstBad ??= input;
      else if (change) changes.push(change);
    }
    if (firstBad) { firstBad.focus(); return null; }
    return changes;
  }

  async apply() {
    const changes = this.collectChanges();
    if (!changes) {
      showStatus($('#settings-result'), t('settings.fixErrors'), 'error');
      return;
    }
    if (!changes.length) {
      showStatus($('#settings-result'), t('settings.nothing'), 'info');
      return;
    }
    const clash = addressClash(this.device, changes, this.options.deviceAt, this.options.deviceLabel);
    if (clash) {
      const row = this.rows.get(clash.register.id);
      row.error.textContent = clash.text;
      row.input.setAttribute('aria-invalid', 'true');
      showStatus($('#settings-result'), clash.text, 'error');
      return;
    }
    const locale = languageCode();
    const comm = changes.filter((c) => c.register.comm);
    if (comm.length) {
      const question = t(this.options.tcp() ? 'settings.commConfirmTcp' : 'settings.commConfirm', { names: names(comm.map((c) => c.register)) });
      const ok = await confirmAction(t('settings.commTitle'), `${changeLines(changes, this.values, locale)}\n\n${question}`, t('settings.apply'));
      if (!ok) return;
    }
    if (this.lost) return;
    showStatus($('#settings-result'), t('settings.writing'), 'info');
    $('#settings-apply').disabled = true;
    try {
      const reread = async () => { await this.load(); return this.values; };
      const report = await writeAndReport(this.device, changes, this.options, reread, locale);
      showStatus($('#settings-result'), report.text, report.kind);
    } finally {
      $('#settings-apply').disabled = this.lost;
    }
  }
}

/** Message describing an applyChanges result. */
export function writeReport(result) {
  const lines = [];
  if (result.written.length) lines.push(t('write.done', { names: names(result.written) }));
  if (result.failed) lines.push(t('write.failed', { names: names(result.failed.registers), message: describeFailure(result.failed.error) }));
  if (result.skipped.length) lines.push(t('write.skipped', { names: names(result.skipped) }));
  return lines.join('\n');
}

// Settings of one project device, edited without a connection: the
// profile's groups, ranges, units, choices and access levels as on the
// device page; values changed here are marked and stored into the project
// as "edited" with the time.

import { t, languageCode } from '../lib/i18n.js';
import { el } from '../lib/dom.js';
import { groupSettings, canEdit } from '../lib/profiles.js';
import { formatNumber, rawToScaled, scaledToRaw, decimalsFor, validateSetting, formatValue } from '../lib/format.js';

/** The raw register value of a stored (engineering) value; undefined when
 *  there is none. */
export function storedRaw(register, entry) {
  if (!entry || typeof entry.value !== 'number') return undefined;
  if (register.choices?.length || register.format === 'FLOAT') return entry.value;
  return scaledToRaw(entry.value, register) ?? undefined;
}

function inputText(register, raw) {
  if (raw === undefined) return '';
  if (register.choices?.length) return String(raw);
  return formatNumber(rawToScaled(raw, register), decimalsFor(register), languageCode());
}

function limitsText(register) {
  if (register.choices?.length || (register.min === undefined && register.max === undefined)) return register.unit ?? '';
  const f = (v) => formatNumber(rawToScaled(v, register), decimalsFor(register), languageCode());
  return [`${f(register.min ?? 0)} … ${f(register.max ?? 0)}`, register.unit].filter(Boolean).join(' ');
}

/** Checks the typed rows against the stored settings: {changes:
 *  [{register, raw}], errors: [{register, key, params}]}. */
export function collectEdits(rows, settings) {
  const changes = [];
  const errors = [];
  for (const { register, input } of rows) {
    if (input.disabled) continue;
    const before = storedRaw(register, settings[register.id]);
    if (input.value.trim() === inputText(register, before)) continue;
    const check = validateSetting(register, input.value);
    if (!check.ok) errors.push({ register, ...check.error });
    else if (check.raw !== before) changes.push({ register, raw: check.raw });
  }
  return { changes, errors };
}

/** Stores `changes` into the device's settings as edited now. */
export function applyEdits(device, changes, time) {
  for (const { register, raw } of changes) {
    device.settings[register.id] = { value: rawToScaled(raw, register), time, source: 'edited' };
  }
}

/** Renders the editor for `device` (its profile localized) into `target`;
 *  returns the rows for collectEdits. */
export function renderOfflineSettings(target, device, profile, level) {
  const rows = [];
  const row = (register) => {
    const entry = device.settings[register.id];
    const raw = storedRaw(register, entry);
    const editable = canEdit(register, level);
    const id = `offline-${register.id}`;
    const input = register.choices?.length
      ? el('select', { id, disabled: !editable },
        raw === undefined ? el('option', { value: '' }, '–') : null,
        register.choices.map((c) => el('option', { value: String(c.value) }, c.name)))
      : el('input', { id, inputmode: 'decimal', autocomplete: 'off', disabled: !editable });
    input.value = inputText(register, raw);
    const error = el('div', { class: 'field-error' });
    const tr = el('tr', { dataset: { setting: register.id, source: entry?.source ?? '' } },
      el('td', {}, el('label', { for: id }, register.name),
        entry?.source === 'edited' ? el('span', { class: 'badge accent', style: 'margin-left: 6px;' }, t('site.offline.edited')) : null,
        editable ? null : el('div', { class: 'lock' }, t('settings.locked', { level: t(`access.level.${register.access}`) }))),
      el('td', { class: 'num' }, formatValue(register, raw, languageCode())),
      el('td', {}, input, error),
      el('td', { class: 'hint' }, limitsText(register)));
    const mark = () => {
      const check = input.value.trim() === inputText(register, raw) ? null : validateSetting(register, input.value);
      tr.classList.toggle('differs', Boolean(check));
      error.textContent = check && !check.ok ? t(check.error.key, check.error.params) : '';
      input.toggleAttribute('aria-invalid', Boolean(check && !check.ok));
    };
    input.addEventListener('input', mark);
    input.addEventListener('change', mark);
    rows.push({ register, input, error });
    return tr;
  };
  target.replaceChildren(...groupSettings(profile).map((g) => el('div', {},
    el('h3', {}, g.name || t('settings.other')),
    el('table', { class: 'settings-table' },
      el('thead', {}, el('tr', {},
        el('th', {}, t('settings.name')), el('th', {}, t('site.offline.stored')),
        el('th', {}, t('settings.new')), el('th', {}, t('settings.limits')))),
      el('tbody', {}, g.registers.map(row))))));
  return rows;
}

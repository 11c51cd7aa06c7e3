// The planning dialogs of the project page: a line, a starter, and one
// setting for every starter of a model. What would clash is shown while it
// is typed, and the dialog's button stays off while anything is wrong.

import { el, $, openDialog } from '../lib/dom.js';
import { t } from '../lib/i18n.js';
import { BAUD_RATES, settingRegisters } from './project.js';
import { lineProblems, starterProblems, templatePreview } from './planning.js';

const field = (id, label, input) => el('div', { class: 'field' }, el('label', { for: id, 'data-i18n': label }), input);
const select = (id, options) => el('select', { id }, ...options.map(([value, text]) => el('option', { value }, text)));
const actions = (okId, okKey) => el('div', { class: 'actions' },
  el('button', { type: 'button', 'data-close': true, 'data-i18n': 'common.cancel' }),
  el('button', { class: 'primary', value: 'ok', id: okId, 'data-i18n': okKey }));

/** The three dialogs' elements, added to the page once. */
export function planDialogs() {
  const lineDialog = el('dialog', { id: 'plan-line-dialog', class: 'plan-dialog', 'aria-labelledby': 'plan-line-title' },
    el('form', { method: 'dialog' },
      el('h2', { id: 'plan-line-title', 'data-i18n': 'site.plan.addLine' }),
      el('div', { class: 'grid cols-2' },
        field('plan-line-name', 'site.lines.name', el('input', { id: 'plan-line-name', autocomplete: 'off' })),
        field('plan-line-transport', 'site.plan.transport', select('plan-line-transport', [['serial', 'RS-485'], ['tcp', 'Modbus TCP']])),
        field('plan-line-port', 'site.plan.port', el('input', { id: 'plan-line-port', autocomplete: 'off', value: '/dev/ttyUSB0' })),
        field('plan-line-baud', 'site.plan.baud', select('plan-line-baud', BAUD_RATES.map((b) => [String(b), String(b)]))),
        field('plan-line-parity', 'site.plan.parity', select('plan-line-parity', [['E', 'E'], ['N', 'N'], ['O', 'O']])),
        field('plan-line-stop', 'site.plan.stopBits', select('plan-line-stop', [['1', '1'], ['2', '2']])),
        field('plan-line-host', 'site.plan.host', el('input', { id: 'plan-line-host', autocomplete: 'off' })),
        field('plan-line-tcp-port', 'site.plan.tcpPort', el('input', { id: 'plan-line-tcp-port', type: 'number', min: 1, max: 65535, value: 502 }))),
      el('ul', { id: 'plan-line-problems', class: 'plan-problems' }),
      actions('plan-line-add', 'site.plan.add')));
  const starterDialog = el('dialog', { id: 'plan-starter-dialog', class: 'plan-dialog', 'aria-labelledby': 'plan-starter-title' },
    el('form', { method: 'dialog' },
      el('h2', { id: 'plan-starter-title', 'data-i18n': 'site.plan.addStarter' }),
      el('div', { class: 'grid cols-2' },
        field('plan-starter-line', 'site.devices.line', el('select', { id: 'plan-starter-line' })),
        field('plan-starter-address', 'site.devices.address', el('input', { id: 'plan-starter-address', type: 'number', min: 1, max: 247 })),
        field('plan-starter-model', 'site.devices.model', el('select', { id: 'plan-starter-model' })),
        field('plan-starter-tag', 'site.devices.tag', el('input', { id: 'plan-starter-tag', autocomplete: 'off' })),
        field('plan-starter-location', 'site.devices.location', el('input', { id: 'plan-starter-location', autocomplete: 'off' }))),
      el('p', { class: 'hint', 'data-i18n': 'site.plan.defaultsHint' }),
      el('ul', { id: 'plan-starter-problems', class: 'plan-problems' }),
      actions('plan-starter-add', 'site.plan.add')));
  const templateDialog = el('dialog', { id: 'plan-template-dialog', class: 'plan-dialog', 'aria-labelledby': 'plan-template-title' },
    el('form', { method: 'dialog' },
      el('h2', { id: 'plan-template-title', 'data-i18n': 'site.plan.template' }),
      el('div', { class: 'grid cols-2' },
        field('plan-template-model', 'site.devices.model', el('select', { id: 'plan-template-model' })),
        field('plan-template-setting', 'site.plan.setting', el('select', { id: 'plan-template-setting' })),
        field('plan-template-value', 'site.plan.value', el('input', { id: 'plan-template-value', type: 'number', step: 'any' }))),
      el('p', { id: 'plan-template-summary', class: 'hint' }),
      el('ul', { id: 'plan-template-problems', class: 'plan-problems' }),
      el('div', { class: 'scroll plan-review' }, el('table', {}, el('tbody', { id: 'plan-template-rows' }))),
      actions('plan-template-apply', 'site.plan.apply')));
  return [lineDialog, starterDialog, templateDialog];
}

function showProblems(list, problems, button) {
  list.replaceChildren(...problems.map((p) => el('li', { class: p.warning ? 'warn' : 'error', dataset: { field: p.field } }, t(p.message.key, p.message.params))));
  button.disabled = problems.some((p) => !p.warning);
}

/** Runs `dialog` with `check` on every keystroke; resolves its value when
 *  the user adds, null when cancelled. */
async function ask(dialog, read, check, button, list) {
  const update = () => showProblems(list, check(read()), button);
  dialog.addEventListener('input', update);
  update();
  const answer = await openDialog(dialog);
  dialog.removeEventListener('input', update);
  return answer === 'ok' ? read() : null;
}

function readLine() {
  const transport = $('#plan-line-transport').value;
  const common = { name: $('#plan-line-name').value.trim(), transport, timeout_ms: transport === 'tcp' ? 500 : 100 };
  if (transport === 'tcp') return { ...common, address: $('#plan-line-host').value.trim(), tcp_port: Number($('#plan-line-tcp-port').value) };
  return { ...common, port: $('#plan-line-port').value.trim(), baud_rate: Number($('#plan-line-baud').value), parity: $('#plan-line-parity').value, stop_bits: Number($('#plan-line-stop').value) };
}

/** Asks for a new line of `project`; the line or null. */
export function askLine(project) {
  $('#plan-line-name').value = t('site.plan.lineName', { n: project.lines.length + 1 });
  $('#plan-line-baud').value = '19200';
  const showTransport = () => {
    const tcp = $('#plan-line-transport').value === 'tcp';
    for (const id of ['port', 'baud', 'parity', 'stop']) $(`#plan-line-${id}`).closest('.field').hidden = tcp;
    for (const id of ['host', 'tcp-port']) $(`#plan-line-${id}`).closest('.field').hidden = !tcp;
  };
  $('#plan-line-transport').onchange = showTransport;
  showTransport();
  return ask($('#plan-line-dialog'), readLine, (line) => lineProblems(project, line), $('#plan-line-add'), $('#plan-line-problems'));
}

function readStarter() {
  const address = $('#plan-starter-address').value;
  return {
    line: $('#plan-starter-line').value, address: address === '' ? '' : Number(address), model: $('#plan-starter-model').value,
    tag: $('#plan-starter-tag').value.trim(), location: $('#plan-starter-location').value.trim(),
  };
}

/** Asks for a new starter of `project`; its fields or null. */
export function askStarter(project, byModel) {
  $('#plan-starter-line').replaceChildren(...project.lines.map((l) => el('option', { value: l.id }, `${l.id} – ${l.name}`)));
  $('#plan-starter-model').replaceChildren(...[...byModel.values()].map((p) => el('option', { value: p.model }, `${p.model}${p.name ? ` – ${p.name}` : ''}`)));
  const line = project.lines[0]?.id;
  const used = new Set(project.devices.filter((d) => d.line === line).map((d) => d.address));
  let free = 1;
  while (used.has(free) && free < 247) free += 1;
  $('#plan-starter-address').value = String(free);
  $('#plan-starter-tag').value = '';
  return ask($('#plan-starter-dialog'), readStarter, (s) => starterProblems(project, s, byModel), $('#plan-starter-add'), $('#plan-starter-problems'));
}

const valueText = (v) => (v === undefined ? '–' : String(v));

/** Asks for one setting of every starter of a model and shows what it
 *  changes; {settingId, preview} or null. */
export async function askTemplate(project, byModel) {
  const models = [...new Set(project.devices.map((d) => d.model))].filter((m) => byModel.has(m));
  $('#plan-template-model').replaceChildren(...models.map((m) => el('option', { value: m }, m)));
  const fillSettings = () => {
    const registers = [...settingRegisters(byModel.get($('#plan-template-model').value)).values()].filter((r) => r.group !== 'comm');
    $('#plan-template-setting').replaceChildren(...registers.map((r) => el('option', { value: r.id }, `${r.name}${r.unit ? ` (${r.unit})` : ''}`)));
  };
  $('#plan-template-model').onchange = fillSettings;
  fillSettings();
  const read = () => {
    const model = $('#plan-template-model').value;
    const settingId = $('#plan-template-setting').value;
    const raw = $('#plan-template-value').value;
    return { model, settingId, preview: templatePreview(project, model, settingId, raw === '' ? NaN : Number(raw), byModel.get(model)) };
  };
  const check = ({ model, preview }) => {
    $('#plan-template-rows').replaceChildren(...preview.rows.map((r) => el('tr', {},
      el('td', {}, r.tag), el('td', { class: 'num' }, valueText(r.from)), el('td', {}, '→'), el('td', { class: 'num' }, valueText(r.to)))));
    $('#plan-template-summary').textContent = preview.problem ? '' : t('site.plan.templateSummary', { count: preview.rows.length, model });
    const problems = preview.problem ? [{ field: 'value', message: preview.problem }] : [];
    if (!preview.problem && !preview.rows.length) problems.push({ field: 'value', message: { key: 'site.plan.templateNothing', params: { model } } });
    return problems;
  };
  const answer = await ask($('#plan-template-dialog'), read, check, $('#plan-template-apply'), $('#plan-template-problems'));
  return answer && { settingId: answer.settingId, preview: answer.preview };
}

// Start recorder tab: watches the chosen starter at the fastest period the
// line allows, records every start with all live values, and shows each
// start as a chart with its figures.

import { query, queryJson, poll } from '../lib/query.js';
import { CONNECTION_FAILURE } from '../lib/failure-codes.js';
import { t } from '../lib/i18n.js';
import { el, $, showStatus, showPassingStatus, describeFailure } from '../lib/dom.js';
import { registersOfKind, buildMotorArg, deviceName } from '../lib/profiles.js';
import { formatNumber, formatValue } from '../lib/format.js';
import { exclusive } from '../lib/device-io.js';
import { registerRuns, buildRunArg, parseRunAnswer } from '../lib/register-runs.js';
import { startFigures, StartTrigger } from './start.js';
import { startRegisters, startRoles, scaledValues } from './roles.js';
import { samplesCsv } from './csv.js';
import { localText } from '../lib/profile-text.js';
import { drawStartChart } from './chart.js';
import { loadStarts, saveStart } from './store.js';
import { downloadText, fileStamp } from './download.js';
import { motorMoving } from '../dashboard/motor-start.js';
import { isTripped, startRefusal } from '../dashboard/view.js';
import { offerOf, MOTOR_COMMANDS } from '../lib/motor-policy.js';
import { confirmMotor } from '../lib/motor-confirm.js';

/** Reads every live value of `device` in a few block reads; {id: raw}. */
export function readLive(device, runs) {
  return exclusive(async () => parseRunAnswer(runs, await queryJson('DeviceReadMultipleValues', buildRunArg(device, runs, deviceName(device)))));
}

export class RecorderView {
  constructor(ctx) {
    this.ctx = ctx;
    this.poller = null;
    this.shown = null;
    this.destroyChart = null;
    $('#start-device').addEventListener('change', () => { if (this.poller) this.watch(); });
    $('#start-motor').addEventListener('click', () => this.motor('start'));
    $('#stop-motor').addEventListener('click', () => this.motor('stop'));
    $('#start-csv').addEventListener('click', () => this.exportCsv());
  }

  device() {
    return this.ctx.byAddress($('#start-device').value);
  }

  open() { this.watch(); }

  /** True while a start is being recorded: it is not kept until it ends. */
  hasUnsaved() {
    return Boolean(this.poller && this.trigger?.current);
  }
  hide() { this.stop(); }

  stop() {
    this.poller?.stop();
    this.poller = null;
    $('#start-watch').textContent = '';
  }

  watch() {
    this.stop();
    const device = this.device();
    this.renderList(device);
    $('#start-motor').disabled = false;
    if (!device) return;
    const roles = startRoles(device.profile);
    if (!roles) {
      showStatus($('#start-status'), t('cx.start.noState'), 'warn');
      return;
    }
    const live = registersOfKind(device.profile, 'live');
    const runs = registerRuns(live);
    const stateReg = startRegisters(device.profile).state;
    this.trigger = new StartTrigger(roles);
    let cycles = 0;
    const since = performance.now();
    this.poller = poll(async () => {
      const raw = await readLive(device, runs);
      // A reading without the motor state cannot be placed in a start.
      if (raw[stateReg.id] === undefined) return;
      const sample = { t: performance.now() / 1000, clock: Date.now(), values: scaledValues(live, raw) };
      cycles += 1;
      $('#start-watch').textContent = t('cx.start.watching', { ms: Math.round((performance.now() - since) / cycles) });
      const badge = $('#start-state');
      badge.textContent = formatValue(stateReg, raw[stateReg.id], this.ctx.lang());
      const state = raw[stateReg.id];
      const start = offerOf('start', { connected: true, hasCommand: true, tripped: isTripped(stateReg, state), moving: motorMoving(stateReg, state, isTripped) });
      $('#start-motor').disabled = !start.offered;
      $('#start-motor').title = start.reason ? startRefusal(device.profile, raw) ?? t(start.reason) : '';
      const done = this.trigger.push(sample);
      if (done && startFigures(done, roles)) this.keep(device, done);
    }, 0, {
      onError: (e) => { showStatus($('#start-status'), describeFailure(e), 'error'); return e.code !== CONNECTION_FAILURE; },
    });
  }

  keep(device, recording) {
    const list = saveStart(device, { ...recording, at: Date.now() });
    this.renderList(device, list);
    this.show(device, list[0]);
    showStatus($('#start-status'), t('cx.start.recorded'), 'ok');
  }

  async motor(action) {
    const device = this.device();
    const arg = device && buildMotorArg(device);
    if (!arg) return;
    if (!(await confirmMotor(action, device))) return;
    if (action === 'start') this.trigger?.commandSent(performance.now() / 1000);
    try {
      await query(MOTOR_COMMANDS[action], arg);
      showPassingStatus($('#start-status'), t(action === 'start' ? 'motor.started' : 'motor.stopped'));
    } catch (e) {
      showStatus($('#start-status'), describeFailure(e), 'error');
    }
  }

  renderList(device, list = device ? loadStarts(device) : []) {
    const locale = this.ctx.lang();
    $('#start-none').hidden = list.length > 0;
    $('#start-list').replaceChildren(...list.map((rec, i) => el('li', {}, el('button', {
      dataset: { index: String(i) },
      onclick: () => this.show(device, rec, i),
    }, t('cx.start.item', { time: new Date(rec.at).toLocaleTimeString(locale) })))));
    if (!list.length) this.show(device, null);
  }

  async show(device, recording, index = 0) {
    this.shown = recording ? { device, recording } : null;
    this.destroyChart?.();
    this.destroyChart = null;
    $('#start-csv').disabled = !recording;
    const chart = $('#start-chart');
    chart.replaceChildren();
    $('#start-figures').replaceChildren();
    if (!recording) return;
    for (const b of document.querySelectorAll('#start-list button')) b.setAttribute('aria-current', String(b.dataset.index === String(index)));
    const figures = startFigures(recording, startRoles(device.profile));
    $('#start-figures').replaceChildren(...figureRows(device, figures, this.ctx.lang()));
    this.destroyChart = await drawStartChart(chart, recording, startRegisters(device.profile), {
      lang: this.ctx.lang(), missingText: t('chart.missing'), secondsLabel: t('cx.start.seconds'),
      cursorText: (a, b) => cursorText(a, b, this.ctx.lang()),
    });
  }

  exportCsv() {
    if (!this.shown) return;
    const { device, recording } = this.shown;
    const live = registersOfKind(device.profile, 'live');
    const csv = samplesCsv(recording.samples, live, { t0: recording.commandTime ?? recording.samples[0].t, lang: this.ctx.lang() });
    downloadText(document, `start-${device.profile.model.toLowerCase()}-addr${device.address}-${fileStamp(new Date(recording.at))}.csv`, csv);
  }
}

/** Readout of the chart's two cursors (times in s, or null). */
export function cursorText(a, b, lang) {
  const s = (v) => formatNumber(v, 2, lang);
  if (a === null) return b === null ? t('cx.start.cursorHint') : t('cx.start.cursorB', { b: s(b) });
  if (b === null) return t('cx.start.cursorA', { a: s(a) });
  return t('cx.start.cursors', { a: s(a), b: s(b), dt: s(b - a) });
}

/** Table rows of a start's figures; each value cell carries its number in
 *  data-value for machines. */
export function figureRows(device, figures, lang) {
  const regs = startRegisters(device.profile);
  const cell = (name, value, decimals, unit) => el('td', { class: 'num', dataset: { figure: name, value: value === null ? '' : String(value) } },
    value === null ? '–' : `${formatNumber(value, decimals, lang)} ${unit}`);
  const rows = [
    el('tr', {}, el('th', {}, t('cx.fig.startTime')), cell('startTime', figures.startTime, 2, 's')),
    el('tr', {}, el('th', {}, t('cx.fig.imbalance')), cell('imbalance', figures.imbalance, 1, '%')),
  ];
  for (const r of regs.phases) {
    const name = localText(r.name, lang);
    rows.push(el('tr', {}, el('th', {}, t('cx.fig.peak', { name })), cell(`peak.${r.id}`, figures.peaks[r.id], 1, r.unit)));
    rows.push(el('tr', {}, el('th', {}, t('cx.fig.end', { name })), cell(`end.${r.id}`, figures.endCurrents[r.id] ?? null, 1, r.unit)));
  }
  if (!figures.reachedRunning) rows.push(el('tr', {}, el('td', { colspan: 2, class: 'hint' }, t('cx.fig.notRunning'))));
  return rows;
}

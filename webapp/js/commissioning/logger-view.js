// Data logger tab: records the chosen live values of one starter at a
// chosen period, and saves them as CSV.

import { poll } from '../lib/query.js';
import { CONNECTION_FAILURE } from '../lib/failure-codes.js';
import { t, tCount } from '../lib/i18n.js';
import { el, $, showStatus, describeFailure } from '../lib/dom.js';
import { registersOfKind } from '../lib/profiles.js';
import { localText } from '../lib/profile-text.js';
import { registerRuns } from '../lib/register-runs.js';
import { scaledValues } from './roles.js';
import { samplesCsv } from './csv.js';
import { downloadText, fileStamp } from './download.js';
import { readLive } from './recorder-view.js';

const MIN_PERIOD_MS = 50;
const MAX_PERIOD_MS = 3600000;

/** The period typed by the user in ms, or null when out of range. */
export function loggerPeriod(text) {
  const ms = Number(String(text).trim());
  return Number.isInteger(ms) && ms >= MIN_PERIOD_MS && ms <= MAX_PERIOD_MS ? ms : null;
}

export class LoggerView {
  constructor(ctx) {
    this.ctx = ctx;
    this.poller = null;
    this.log = null;
    this.savedRows = 0; // rows of this.log already offered as a file
    $('#logger-device').addEventListener('change', () => this.fillValues());
    $('#logger-start').addEventListener('click', () => this.start());
    $('#logger-stop').addEventListener('click', () => this.stop());
    $('#logger-save').addEventListener('click', () => this.save());
  }

  init() { this.fillValues(); }

  /** True while it records, or holds rows not yet saved. */
  hasUnsaved() {
    return Boolean(this.poller) || (this.log?.samples.length ?? 0) > this.savedRows;
  }

  device() {
    return this.ctx.byAddress($('#logger-device').value);
  }

  fillValues() {
    const live = this.device() ? registersOfKind(this.device().profile, 'live') : [];
    $('#logger-values').replaceChildren(...live.map((r) => el('label', {},
      el('input', { type: 'checkbox', value: r.id, checked: true }), localText(r.name, this.ctx.lang()))));
  }

  start() {
    const device = this.device();
    const status = $('#logger-status');
    const period = loggerPeriod($('#logger-period').value);
    if (period === null) {
      showStatus(status, t('cx.logger.badPeriod', { min: MIN_PERIOD_MS }), 'error');
      return;
    }
    const chosen = new Set([...document.querySelectorAll('#logger-values input:checked')].map((b) => b.value));
    const registers = registersOfKind(device?.profile, 'live').filter((r) => chosen.has(r.id));
    if (!device || !registers.length) {
      showStatus(status, t('cx.logger.chooseValues'), 'error');
      return;
    }
    const runs = registerRuns(registers);
    this.log = { device, registers, samples: [], started: new Date() };
    this.savedRows = 0;
    showStatus(status, t('cx.logger.running', { period }), 'info');
    $('#logger-start').disabled = true;
    $('#logger-stop').disabled = false;
    $('#logger-save').disabled = true;
    this.poller = poll(async () => {
      const raw = await readLive(device, runs);
      this.log.samples.push({ t: performance.now() / 1000, clock: Date.now(), values: scaledValues(registers, raw) });
      $('#logger-count').textContent = tCount('cx.logger.count', this.log.samples.length);
    }, period, {
      onError: (e) => { showStatus(status, describeFailure(e), 'error'); return e.code !== CONNECTION_FAILURE; },
    });
  }

  stop() {
    if (!this.poller) return;
    this.poller.stop();
    this.poller = null;
    $('#logger-start').disabled = false;
    $('#logger-stop').disabled = true;
    $('#logger-save').disabled = !this.log?.samples.length;
    if (this.log) showStatus($('#logger-status'), tCount('cx.logger.stopped', this.log.samples.length), 'ok');
  }

  save() {
    if (!this.log?.samples.length) return;
    const { device, registers, samples, started } = this.log;
    this.savedRows = samples.length;
    downloadText(document, `log-${device.profile.model.toLowerCase()}-addr${device.address}-${fileStamp(started)}.csv`,
      samplesCsv(samples, registers, { lang: this.ctx.lang() }));
  }
}

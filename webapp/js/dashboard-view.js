// Dashboard of one device: live values polled from the device, motor state
// and commands, reset, and the chart of the currents.

import { query, poll } from './query.js';
import { t, languageCode } from './i18n.js';
import { el, $, showStatus, confirmAction, describeFailure } from './dom.js';
import { registersOfKind, buildMotorArg, buildResetArg } from './profiles.js';
import { formatValue, rawToScaled } from './format.js';
import { readValues } from './device-io.js';
import { createChart } from './chart.js';

/** Poll periods the dashboard offers; the user's choice is kept by the host. */
export const POLL_PERIODS = [500, 1000, 2000, 5000];
const DEFAULT_POLL_MS = 1000;

/** The period to use for the host's stored answer: an offered one, else 1 s. */
export function pollPeriodOf(answer) {
  const ms = Number(answer);
  return POLL_PERIODS.includes(ms) ? ms : DEFAULT_POLL_MS;
}

/** "0,5 s" / "2 s" in the page's language. */
export function periodLabel(ms, locale = 'en') {
  return `${(ms / 1000).toLocaleString(locale)} s`;
}

/** The live register that reports the motor state: one with choices whose
 *  id names a state or status; null when the profile has none. */
export function stateRegister(profile) {
  const live = registersOfKind(profile, 'live').filter((r) => r.choices?.length);
  return live.find((r) => /state|status/i.test(r.id)) ?? null;
}

/** Badge style of a motor state: faults red, a moving motor green. */
export function stateClass(register, raw) {
  const choice = (register.choices ?? []).find((c) => Number(c.value) === Number(raw));
  if (!choice) return '';
  if (/trip|fault|error|alarm/i.test(choice.name)) return 'fail';
  return Number(raw) === 0 ? '' : 'ok';
}

/** Live registers that are currents (unit A), drawn in the chart. */
export function currentRegisters(profile) {
  return registersOfKind(profile, 'live').filter((r) => r.unit === 'A' && !r.choices?.length);
}

export class DashboardView {
  constructor() {
    this.device = null;
    this.poller = null;
    this.chart = null;
    this.pollMs = DEFAULT_POLL_MS;
    this.bindPollPeriod();
    $('#motor-start').addEventListener('click', () => this.motor('DeviceStartMotor', 'motor.started'));
    $('#motor-stop').addEventListener('click', () => this.motor('DeviceMotorCancel', 'motor.stopped'));
    $('#reset-device').addEventListener('click', () => this.reset());
  }

  /** A period choice beside the update time; the stored one is asked for
   *  once, and a change restarts polling at once. */
  bindPollPeriod() {
    const select = el('select', { id: 'poll-period', 'aria-label': t('dash.pollPeriod'), title: t('dash.pollPeriod') },
      POLL_PERIODS.map((ms) => new Option(periodLabel(ms, languageCode()), String(ms), false, ms === this.pollMs)));
    $('#poll-info').before(select);
    query('PollPeriodRead').then((answer) => {
      this.pollMs = pollPeriodOf(answer);
      select.value = String(this.pollMs);
      this.restart();
    }).catch(() => {});
    select.addEventListener('change', () => {
      this.pollMs = pollPeriodOf(select.value);
      query('PollPeriodWrite', { ms: this.pollMs }).catch((e) => showStatus($('#dash-status'), describeFailure(e), 'error'));
      this.restart();
    });
  }

  restart() {
    if (!this.poller) return;
    this.stop();
    this.start();
  }

  /** Shows `device` (with a profile); polling starts with start(). */
  async show(device) {
    this.stop();
    this.chart?.destroy();
    this.chart = null;
    this.device = device;
    const profile = device.profile;
    this.state = stateRegister(profile);
    this.cards = new Map();
    const shown = registersOfKind(profile, 'live').filter((r) => r !== this.state);
    $('#live-values').replaceChildren(...shown.map((r) => {
      const val = el('div', { class: 'val' }, '–');
      const card = el('div', { class: 'value-card failed' }, el('div', { class: 'name' }, r.name), val);
      this.cards.set(r.id, { card, val, register: r });
      return card;
    }));
    $('#motor-start').disabled = $('#motor-stop').disabled = !buildMotorArg(device);
    $('#reset-device').disabled = !buildResetArg(device);
    showStatus($('#dash-status'), '');
    this.currents = currentRegisters(profile);
    const chartBox = $('#chart');
    chartBox.replaceChildren();
    chartBox.classList.remove('hint');
    if (this.currents.length) {
      this.chart = await createChart(chartBox, this.currents.map((r) => ({ label: r.name, unit: r.unit })), { missingText: t('chart.missing') });
    } else {
      chartBox.textContent = t('chart.none');
    }
  }

  start() {
    if (!this.device || this.poller) return;
    const live = registersOfKind(this.device.profile, 'live');
    this.poller = poll(async () => {
      const values = await readValues(this.device, live);
      this.render(values, live.length);
    }, this.pollMs, {
      onError: (e) => { showStatus($('#dash-status'), describeFailure(e), 'error'); return true; },
    });
  }

  stop() {
    this.poller?.stop();
    this.poller = null;
  }

  render(values, asked) {
    const locale = languageCode();
    for (const { card, val, register } of this.cards.values()) {
      const raw = values[register.id];
      val.textContent = formatValue(register, raw, locale);
      card.classList.toggle('failed', raw === undefined);
    }
    const badge = $('#motor-state');
    if (this.state) {
      const raw = values[this.state.id];
      badge.textContent = formatValue(this.state, raw, locale);
      badge.className = `badge ${stateClass(this.state, raw)}`;
    }
    const answered = Object.keys(values).length;
    $('#poll-info').textContent = answered ? t('dash.updated', { time: new Date().toLocaleTimeString(locale) }) : '';
    if (asked && !answered) showStatus($('#dash-status'), t('dash.noAnswer'), 'error');
    else if ($('#dash-status').dataset.kind === 'error') showStatus($('#dash-status'), '');
    if (this.chart) {
      this.chart.push(Date.now() / 1000, this.currents.map((r) => (values[r.id] === undefined ? null : rawToScaled(values[r.id], r))));
    }
  }

  async motor(command, okKey) {
    const arg = buildMotorArg(this.device);
    if (!arg) return;
    try {
      await query(command, arg);
      showStatus($('#dash-status'), t(okKey), 'ok');
    } catch (e) {
      showStatus($('#dash-status'), describeFailure(e), 'error');
    }
  }

  async reset() {
    const arg = buildResetArg(this.device);
    if (!arg) return;
    const ok = await confirmAction(t('reset.title'), t('reset.confirm', { address: this.device.address }), t('reset.do'), true);
    if (!ok) return;
    try {
      await query('DeviceDoReset', arg);
      showStatus($('#dash-status'), t('reset.done'), 'ok');
    } catch (e) {
      showStatus($('#dash-status'), describeFailure(e), 'error');
    }
  }
}

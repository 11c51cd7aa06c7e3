// Dashboard of one device: live values polled from the device, motor state
// and commands, reset, and the chart of the currents. A value that could not
// be read again stays on screen greyed, with its age.

import { query, poll } from '../lib/query.js';
import { t, languageCode } from '../lib/i18n.js';
import { el, $, showStatus, showPassingStatus, describeFailure } from '../lib/dom.js';
import { registersOfKind, buildMotorArg, buildResetArg } from '../lib/profiles.js';
import { formatValue, rawToScaled, formatNumber } from '../lib/format.js';
import { readLiveValues } from '../lib/block-reads.js';
import { createChart } from '../lib/chart.js';
import { motorMoving } from './motor-start.js';
import { offerOf, MOTOR_COMMANDS } from '../lib/motor-policy.js';
import { confirmMotor } from '../lib/motor-confirm.js';
import { recallDashboard, keepDashboard } from './memory.js';
import { numberText, timeText } from '../lib/formatters.js';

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
  return `${numberText(ms / 1000, locale)} s`;
}

/** The live register that reports the motor state: one with choices whose
 *  id names a state or status; null when the profile has none. */
export function stateRegister(profile) {
  const live = registersOfKind(profile, 'live').filter((r) => r.choices?.length);
  return live.find((r) => /state|status/i.test(r.id)) ?? null;
}

/** The live register that records the last trip, or null. */
export function tripRegister(profile) {
  return registersOfKind(profile, 'live').find((r) => r.choices?.length && /trip/i.test(r.id)) ?? null;
}

// States are recognised by their English name, whatever the page's language.
const englishName = (register, raw) => {
  const choice = (register?.choices ?? []).find((c) => Number(c.value) === Number(raw));
  return choice ? String(choice.en ?? choice.name) : '';
};

export const isTripped = (register, raw) => /trip|fault|error|alarm/i.test(englishName(register, raw));
export const isStarting = (register, raw) => /start/i.test(englishName(register, raw));

/** Badge style of a motor state: faults red, a moving motor green. */
export function stateClass(register, raw) {
  if (!englishName(register, raw)) return '';
  if (isTripped(register, raw)) return 'fail';
  return Number(raw) === 0 ? '' : 'ok';
}

/** Text of a live value; null is a value the device reports as not
 *  available (NaN or infinity on the device). */
export function valueText(register, raw) {
  return raw === null ? t('value.notAvailable') : formatValue(register, raw, languageCode());
}

/** Live registers that are currents (unit A), drawn in the chart. */
export function currentRegisters(profile) {
  return registersOfKind(profile, 'live').filter((r) => r.unit === 'A' && !r.choices?.length);
}

/** Why a start would do nothing, from the last values read; null when none
 *  is known. A tripped starter ignores the start until it is reset. */
export function startRefusal(profile, values) {
  const state = stateRegister(profile);
  if (!state || !isTripped(state, values[state.id])) return null;
  const trip = tripRegister(profile);
  const name = trip && values[trip.id] !== undefined ? formatValue(trip, values[trip.id]) : '';
  return name ? t('motor.trippedBecause', { trip: name }) : t('motor.tripped');
}

/** "5 s" / "3 min" since a time in ms. */
export function ageText(sinceMs, nowMs) {
  const s = Math.max(0, Math.round((nowMs - sinceMs) / 1000));
  return s < 120 ? t('time.seconds', { s }) : t('time.minutesOnly', { m: Math.floor(s / 60) });
}

export class DashboardView {
  constructor() {
    this.device = null;
    this.poller = null;
    this.chart = null;
    this.lost = false;
    this.values = {};
    this.pollMs = DEFAULT_POLL_MS;
    this.bindPollPeriod();
    $('#motor-start').addEventListener('click', () => this.startMotor());
    $('#motor-stop').addEventListener('click', () => this.stopMotor());
    $('#reset-device').addEventListener('click', () => this.reset());
    // Ages of values that are not current move on by themselves.
    setInterval(() => this.showAges(), 1000);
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
    this.values = {};
    this.peak = null;
    this.wasStarting = false;
    const profile = device.profile;
    this.state = stateRegister(profile);
    this.cards = new Map();
    const shown = registersOfKind(profile, 'live').filter((r) => r !== this.state);
    $('#live-values').replaceChildren(...shown.map((r) => {
      const val = el('div', { class: 'val' }, '–');
      const age = el('div', { class: 'age' });
      const card = el('div', { class: 'value-card failed' }, el('div', { class: 'name' }, r.name), val, age);
      this.cards.set(r.id, { card, val, age, register: r, at: null });
      return card;
    }));
    $('#motor-state').textContent = '–';
    $('#motor-state').className = 'badge';
    $('#peak-info').textContent = '';
    $('#poll-info').textContent = '';
    this.updateCommands();
    showStatus($('#dash-status'), '');
    this.currents = currentRegisters(profile);
    // What this device's dashboard showed earlier in the session.
    const kept = recallDashboard(device, this.currents.length);
    this.peak = kept?.peak ?? null;
    this.showPeak(languageCode());
    const chartBox = $('#chart');
    chartBox.replaceChildren();
    chartBox.classList.remove('hint');
    if (this.currents.length) {
      this.chart = await createChart(chartBox, this.currents.map((r) => ({ label: r.name, unit: r.unit })), {
        missingText: t('chart.missing'), timeLabel: t('chart.time'), locale: languageCode(), columns: kept?.columns,
      });
    } else {
      chartBox.textContent = t('chart.none');
    }
  }

  /** Marks the connection lost (or back): values turn stale, commands off. */
  setLost(lost) {
    this.lost = lost;
    if (lost) {
      for (const c of this.cards?.values() ?? []) c.card.classList.add('stale');
      $('#motor-state').classList.add('stale');
      this.showAges();
    }
    this.updateCommands();
  }

  updateCommands() {
    const device = this.device;
    const raw = this.values?.[this.state?.id];
    const state = {
      connected: !this.lost && Boolean(device),
      hasCommand: Boolean(device && buildMotorArg(device)),
      tripped: Boolean(this.state) && raw !== undefined && isTripped(this.state, raw),
      moving: motorMoving(this.state, raw, isTripped),
    };
    const start = offerOf('start', state);
    $('#motor-stop').disabled = !offerOf('stop', state).offered;
    $('#motor-start').disabled = !start.offered;
    $('#motor-start').title = start.reason ? startRefusal(device.profile, this.values) ?? t(start.reason) : '';
    $('#reset-device').disabled = !offerOf('reset', { ...state, hasCommand: Boolean(device && buildResetArg(device)) }).offered;
  }

  start() {
    if (!this.device || this.poller || this.lost) return;
    const live = registersOfKind(this.device.profile, 'live');
    this.poller = poll(async () => {
      const values = await readLiveValues(this.device, live, undefined, { withNotAvailable: true });
      if (this.poller) this.render(values, live.length);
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
    const now = Date.now();
    Object.assign(this.values, values);
    for (const c of this.cards.values()) {
      const raw = values[c.register.id];
      if (raw !== undefined) {
        c.val.textContent = valueText(c.register, raw);
        c.at = now;
      }
      c.card.classList.toggle('failed', c.at === null);
      c.card.classList.toggle('stale', raw === undefined && c.at !== null);
    }
    const badge = $('#motor-state');
    if (this.state) {
      const raw = values[this.state.id];
      if (raw !== undefined) {
        badge.textContent = valueText(this.state, raw);
        badge.className = `badge ${stateClass(this.state, raw)}`;
      } else {
        badge.classList.add('stale');
      }
      this.trackPeak(raw, values, locale);
      this.updateCommands();
    }
    this.showAges();
    const answered = Object.keys(values).length;
    if (answered) $('#poll-info').textContent = t('dash.updated', { time: timeText(now, locale) });
    if (asked && !answered) showStatus($('#dash-status'), t('dash.noAnswer'), 'error');
    else if ($('#dash-status').dataset.kind === 'error') showStatus($('#dash-status'), '');
    if (this.chart) {
      this.chart.push(now / 1000, this.currents.map((r) => (values[r.id] == null ? null : rawToScaled(values[r.id], r))));
      keepDashboard(this.device, { columns: this.chart.columns(), peak: this.peak });
    }
  }

  /** Highest phase current while the motor was starting, kept after it. */
  trackPeak(stateRaw, values, locale) {
    if (stateRaw === undefined || !this.currents.length) return;
    const starting = isStarting(this.state, stateRaw);
    if (starting && !this.wasStarting) this.peak = null;
    this.wasStarting = starting;
    if (starting) {
      for (const r of this.currents) {
        if (values[r.id] != null) this.peak = Math.max(this.peak ?? 0, rawToScaled(values[r.id], r));
      }
    }
    this.showPeak(locale);
  }

  showPeak(locale) {
    if (this.peak === null || !this.currents.length) return;
    const text = formatNumber(this.peak, 1, locale);
    $('#peak-info').textContent = t('motor.peak', { value: `${text} ${this.currents[0].unit}` });
  }

  showAges() {
    if (!this.cards) return;
    const now = Date.now();
    for (const c of this.cards.values()) {
      const stale = c.card.classList.contains('stale');
      c.age.textContent = stale && c.at !== null ? t('dash.age', { age: ageText(c.at, now) }) : '';
    }
  }

  async startMotor() {
    const refusal = startRefusal(this.device.profile, this.values);
    if (refusal) {
      showStatus($('#dash-status'), refusal, 'error');
      return;
    }
    if (!(await confirmMotor('start', this.device))) return;
    await this.motor(MOTOR_COMMANDS.start, 'motor.started');
  }

  async stopMotor() {
    if (!(await confirmMotor('stop', this.device))) return;
    await this.motor(MOTOR_COMMANDS.stop, 'motor.stopped');
  }

  async motor(command, okKey) {
    const arg = buildMotorArg(this.device);
    if (!arg || this.lost) return;
    try {
      await query(command, arg);
      showPassingStatus($('#dash-status'), t(okKey));
    } catch (e) {
      showStatus($('#dash-status'), describeFailure(e), 'error');
    }
  }

  async reset() {
    const arg = buildResetArg(this.device);
    if (!arg || this.lost) return;
    if (!(await confirmMotor('reset', this.device))) return;
    try {
      await query(MOTOR_COMMANDS.reset, arg);
      showPassingStatus($('#dash-status'), t('reset.done'), 'ok', 10000);
    } catch (e) {
      showStatus($('#dash-status'), describeFailure(e), 'error');
    }
  }
}

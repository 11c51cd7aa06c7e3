// Listen page: a line another master drives, heard without a byte sent.
// Shows the settings found with their evidence, each starter's counts, the
// values the master reads of one starter and the master's writes as events.

import { query, queryJson, poll } from '../lib/query.js';
import { t, languageCode } from '../lib/i18n.js';
import { el, $, showStatus, describeFailure } from '../lib/dom.js';
import { initTexts, bindLanguageSelect } from '../lib/page-common.js';
import { loadProfiles } from '../lib/profiles.js';
import { modelsFromReads, readOf, valuesIn, valueText, writeEvents } from './events.js';

const POLL_MS = 500;
const KEPT_EXCHANGES = 5000;
const SETTINGS = ['auto', '19200 E 1', '9600 E 1', '19200 N 1', '9600 N 1', '38400 E 1', '115200 E 1', '19200 O 1'];

const state = {
  after: 0,
  exchanges: [],
  events: [],
  chosen: new Map(),  // address -> model chosen by the user
  profiles: [],
  byCode: new Map(),
  lastRead: new Map(),  // address -> { register, words } of its last read
};

function startArgument() {
  const arg = { port: $('#listen-port').value.trim() };
  const setting = $('#listen-settings').value;
  if (setting !== 'auto') {
    const [baud, parity, stopBits] = setting.split(' ');
    Object.assign(arg, { baud: Number(baud), parity, stopBits: Number(stopBits) });
  }
  return arg;
}

function forgetHeard() {
  Object.assign(state, { after: 0, exchanges: [], events: [], lastRead: new Map() });
  $('#listen-events').replaceChildren();
}

async function start(e) {
  e.preventDefault();
  forgetHeard();
  try {
    await query('ListenLineStart', startArgument());
  } catch (error) {
    showStatus($('#listen-status'), describeFailure(error), 'error');
  }
}

/** Shows what a saved capture holds, as if heard now. */
async function openCapture(e) {
  e.preventDefault();
  forgetHeard();
  try {
    await query('ListenLineOpenCapture', { path: $('#capture-path').value.trim() });
  } catch (error) {
    showStatus($('#listen-status'), describeFailure(error), 'error');
  }
}

function modelOf(address, seen) {
  return state.chosen.get(address) ?? seen.get(address) ?? null;
}

function stateText(status) {
  if (status.state === 'failed') return t('listen.state.failed', { message: status.message });
  if (status.state === 'listening') return t('listen.state.listening', { port: status.port, settings: status.settings });
  return t(`listen.state.${status.state}`, { port: status.port });
}

function modelSelect(address, model) {
  const select = el('select', { 'aria-label': t('listen.slaves.model') },
    new Option(t('listen.slaves.noModel'), ''),
    ...state.profiles.map((p) => new Option(p.model, p.model, false, p === model)));
  select.addEventListener('change', () => {
    const chosen = state.profiles.find((p) => p.model === select.value);
    if (chosen) state.chosen.set(address, chosen); else state.chosen.delete(address);
  });
  return select;
}

function renderSlaves(slaves, seen) {
  const focused = document.activeElement?.closest?.('#listen-slaves-body');
  if (focused) return;  // a model being chosen: the next poll redraws
  $('#listen-slaves-body').replaceChildren(...slaves.map((s) => el('tr', { 'data-address': s.address },
    el('td', { class: 'num' }, String(s.address)),
    el('td', {}, modelSelect(s.address, modelOf(s.address, seen))),
    ...[s.requests, s.replies, s.exceptions, s.crcErrors, s.missing, s.late, s.collisions]
      .map((n) => el('td', { class: 'num' }, String(n))),
    el('td', { class: 'num' }, `${s.slowestMs} ms`))));
  const select = $('#listen-values-address');
  const shown = select.value;
  const addresses = slaves.filter((s) => s.address !== 0).map((s) => String(s.address));
  if (addresses.join() !== [...select.options].map((o) => o.value).join()) {
    select.replaceChildren(...addresses.map((a) => new Option(a, a, false, a === shown)));
  }
}

function renderValues(seen) {
  const address = Number($('#listen-values-address').value);
  const profile = modelOf(address, seen);
  const rows = [];
  for (const [, read] of state.lastRead.get(address) ?? new Map()) {
    const named = profile ? valuesIn(profile, read.register, read.words) : [];
    if (named.length === 0) {
      read.words.forEach((w, i) => rows.push([t('listen.values.register', { register: read.register + i }), String(w)]));
    } else {
      named.forEach(({ register, raw }) => rows.push([register.name, valueText(register, raw)]));
    }
  }
  $('#listen-values-body').replaceChildren(...rows.map(([name, value]) =>
    el('tr', {}, el('td', {}, name), el('td', { class: 'num' }, value))));
}

function addEvents(fresh, seen) {
  const events = writeEvents(fresh, (address) => modelOf(address, seen), t);
  $('#listen-events').prepend(...events.reverse().map((e) => el('li', { class: 'listen-event' }, e.text)));
}

async function refresh() {
  const status = await queryJson('ListenLineStatus', { after: state.after });
  showStatus($('#listen-status'), stateText(status), status.state === 'failed' ? 'error' : 'info');
  $('#listen-evidence').textContent = status.evidence
    ? t('listen.evidence.found', { evidence: t('listen.evidence.frames', { frames: status.evidenceFrames, settings: status.settings }) })
    : (status.settings && status.state === 'listening' ? t('listen.evidence.given', { settings: status.settings }) : '');
  const fresh = status.exchanges;
  state.exchanges.push(...fresh);
  if (state.exchanges.length > KEPT_EXCHANGES) state.exchanges.splice(0, state.exchanges.length - KEPT_EXCHANGES);
  if (fresh.length) state.after = fresh[fresh.length - 1].seq;
  for (const exchange of fresh) {
    const read = readOf(exchange);
    if (!read) continue;
    if (!state.lastRead.has(read.slave)) state.lastRead.set(read.slave, new Map());
    state.lastRead.get(read.slave).set(`${read.register}x${read.words.length}`, read);
  }
  const seen = modelsFromReads(state.exchanges, state.profiles, state.byCode);
  renderSlaves(status.slaves, seen);
  renderValues(seen);
  addEvents(fresh, seen);
}

async function save(command) {
  try {
    const { path } = await queryJson(command);
    showStatus($('#listen-status'), t('listen.saved', { path }), 'ok');
    $('#capture-path').value = path;
  } catch (error) {
    showStatus($('#listen-status'), describeFailure(error), 'error');
  }
}

async function fillPorts() {
  try {
    const ports = await queryJson('GetSerialPorts');
    $('#listen-ports').replaceChildren(...ports.map((p) => el('option', { value: p })));
  } catch {
    // The port can still be typed.
  }
}

async function main() {
  await initTexts();
  bindLanguageSelect($('#language'));
  $('#listen-settings').replaceChildren(...SETTINGS.map((s) => {
    const [baud, parity, stopBits] = s.split(' ');
    return new Option(s === 'auto' ? t('listen.form.auto') : `${baud} 8${parity}${stopBits}`, s);
  }));
  $('#listen-form').addEventListener('submit', start);
  $('#capture-form').addEventListener('submit', openCapture);
  $('#listen-stop').addEventListener('click', () => query('ListenLineStop').catch(() => {}));
  $('#listen-save').addEventListener('click', () => save('ListenLineSave'));
  $('#listen-save-log').addEventListener('click', () => save('ListenLineSaveBusLog'));
  const port = new URLSearchParams(location.hash.slice(1)).get('port');
  if (port) $('#listen-port').value = port;
  try {
    ({ profiles: state.profiles, byCode: state.byCode } = await loadProfiles(fetch, 'profiles/', languageCode()));
  } catch {
    // Without profiles the values and writes show as registers.
  }
  await fillPorts();
  poll(refresh, POLL_MS, { onError: (e) => { showStatus($('#listen-status'), describeFailure(e), 'error'); return true; } });
}

main();

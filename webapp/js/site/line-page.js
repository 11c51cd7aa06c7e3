// Line overview page: every device of one project line on one page, read
// round-robin in the one bus session, with state, phase currents, thermal
// load and the age of each value; motor commands as on the device page.

import { query } from '../lib/query.js';
import { t, languageCode } from '../lib/i18n.js';
import { el, $, showStatus, describeFailure } from '../lib/dom.js';
import { openProgress } from '../lib/progress-dialog.js';
import { loadProfiles, buildMotorArg, buildResetArg } from '../lib/profiles.js';
import { formatValue } from '../lib/format.js';
import { manualConnect } from '../lib/connect.js';
import { connectFailureReason } from '../lib/host-text.js';
import { makeFragment } from '../lib/session.js';
import { connectArgForLine } from './scan.js';
import { ageText, startRefusal } from '../dashboard/view.js';
import { offerOf, MOTOR_COMMANDS } from '../lib/motor-policy.js';
import { confirmMotor } from '../lib/motor-confirm.js';
import { resolveLine } from '../lib/device-line.js';
import { deviceIdentity } from '../lib/device-identity.js';
import { LineCycle, overviewRoles, stateName } from './line-poll.js';
import { startSitePage } from './page-start.js';
import {
  readOpenProject, connectedLine, setConnectedLine, connectedConnId,
  lineSettingsText, profilesByModel, hostDevice,
} from './open-project.js';

const SILENT_LINE_PAUSE_MS = 1000;

const state = { project: null, profiles: new Map(), lineId: null, line: null, rows: new Map(), cycle: null, running: false, access: 'user' };

const lineOf = (id) => state.project?.lines.find((l) => l.id === id) ?? null;
const devicesOf = (lineId) => state.project.devices.filter((d) => d.line === lineId).sort((a, b) => a.address - b.address);

function showConnected() {
  const connected = lineOf(connectedLine());
  $('#line-connected').textContent = connected ? t('site.line.connected', { line: `${connected.id} ${connected.name}` }) : t('site.line.notConnected');
  $('#line-connected').className = `badge ${connected ? 'ok' : ''}`;
  $('#line-connect').textContent = t(connected?.id === state.lineId ? 'site.line.reconnect' : 'site.line.connect');
}

// ---- Rows ----

function cell(cls) {
  return el('td', { class: cls });
}

function buildRows() {
  const devices = devicesOf(state.lineId);
  state.rows.clear();
  $('#line-empty').hidden = devices.length > 0;
  $('#line-rows').replaceChildren(...devices.map((device) => {
    const host = { ...hostDevice(device, state.profiles), identity: deviceIdentity(state.line, device.address) };
    const cells = { state: cell('state'), l1: cell('num'), l2: cell('num'), l3: cell('num'), thermal: cell('num'), age: cell('age') };
    const link = el('a', { class: 'tag', href: '#', onclick: (e) => { e.preventDefault(); openDevice(device); } }, device.tag || device.id);
    const commands = el('td', { class: 'commands' },
      el('button', { class: 'small', dataset: { command: 'start' }, onclick: () => startMotor(device.id) }, t('motor.start')), ' ',
      el('button', { class: 'small', dataset: { command: 'stop' }, onclick: () => motor(device.id, 'stop', 'motor.stopped') }, t('motor.stop')), ' ',
      el('button', { class: 'small danger', dataset: { command: 'reset' }, onclick: () => reset(device.id) }, t('reset.do')));
    const tr = el('tr', { dataset: { device: device.id, address: String(device.address) } },
      el('td', {}, link), el('td', {}, device.model), el('td', { class: 'num' }, String(device.address)),
      cells.state, cells.l1, cells.l2, cells.l3, cells.thermal, cells.age, commands);
    cells.state.append(el('span', { class: 'badge' }, '–'));
    if (!host.profile) cells.state.firstChild.textContent = t('site.line.noProfile');
    state.rows.set(device.id, { tr, cells, host, roles: host.profile ? overviewRoles(host.profile) : null, entry: null });
    return tr;
  }));
  updateCommands();
}

// Currents are shown without their unit, which the column heads carry.
function valueCell(td, register, entry, lang, withUnit = false) {
  const raw = register ? entry.values[register.id] : undefined;
  const text = raw === undefined ? '–' : formatValue(register, raw, lang);
  td.textContent = withUnit || !register?.unit ? text : text.replace(` ${register.unit}`, '');
  td.classList.toggle('stale', raw !== undefined && !entry.answered);
}

function showDevice(id, entry) {
  const row = state.rows.get(id);
  if (!row) return;
  row.entry = entry;
  const lang = languageCode();
  const { roles, cells } = row;
  const name = stateName(roles.state, entry.values[roles.state?.id]);
  const badge = cells.state.firstChild;
  if (!entry.answered) {
    badge.textContent = t('site.state.silent');
    badge.className = 'badge fail';
  } else {
    const cause = name === 'tripped' && roles.trip && entry.values[roles.trip.id] !== undefined ? formatValue(roles.trip, entry.values[roles.trip.id], lang) : '';
    badge.textContent = cause ? t('site.state.trippedBy', { cause }) : t(`site.state.${name}`);
    badge.className = `badge ${name === 'tripped' ? 'fail' : name === 'ready' || name === 'unknown' ? '' : 'ok'}`;
  }
  row.tr.dataset.state = entry.answered ? name : 'silent';
  updateRowCommands(row);
  row.tr.classList.toggle('silent', !entry.answered);
  ['l1', 'l2', 'l3'].forEach((k, i) => valueCell(cells[k], roles.currents[i], entry, lang));
  valueCell(cells.thermal, roles.thermal, entry, lang, true);
  showAge(row, Date.now());
}

function showAge(row, now) {
  const at = Math.max(0, ...Object.values(row.entry?.at ?? {}));
  row.cells.age.textContent = !at ? '–' : row.entry.answered && now - at < 1500 ? t('site.age.now') : ageText(at, now);
}

// ---- Polling ----

function polledDevices() {
  return devicesOf(state.lineId).map((d) => hostDevice(d, state.profiles)).filter((d) => d.profile);
}

async function pollLoop() {
  state.running = true;
  state.cycle = new LineCycle(polledDevices(), {
    // Reads go to the host two at a time, so they do not wait in the page's
    // queue; the host serialises them on the bus with every other command.
    api: async (command, arg) => JSON.parse(await query(command, arg)),
    onDevice: showDevice,
    onCycle: (ms) => {
      $('#cycle-time').textContent = t('site.line.cycle', { ms: Math.round(ms), count: state.cycle.devices.length });
      $('#cycle-time').dataset.ms = String(Math.round(ms));
    },
  });
  const cycle = state.cycle;
  while (state.running && state.cycle === cycle) {
    if (!(await cycle.runOnce(() => !state.running || state.cycle !== cycle))) break;
    // Between cycles the page takes its turn; a line where nobody answered
    // (unplugged, or lost) is asked again after a second, not at once.
    const anyone = [...cycle.entries.values()].some((e) => e.answered);
    await new Promise((r) => setTimeout(r, anyone ? 0 : SILENT_LINE_PAUSE_MS));
  }
}

function stopPolling() {
  state.running = false;
  state.cycle = null;
}

// ---- Connecting ----

async function connectLine() {
  const line = lineOf(state.lineId);
  const devices = devicesOf(state.lineId);
  if (!line || !devices.length) return;
  stopPolling();
  const arg = connectArgForLine(line, devices);
  const progress = openProgress(t('progress.connecting', { target: lineSettingsText(line) }));
  try {
    const result = await manualConnect(arg, { signal: progress.signal, onProgress: progress.found });
    if (result.cancelled) showStatus($('#line-status'), t('conn.cancelled'), 'info');
    else if (result.error) {
      setConnectedLine(null, null);
      showStatus($('#line-status'), connectFailureReason(result.error.message) ?? describeFailure(result.error), 'error');
    } else {
      setConnectedLine(line.id, result.saved?.id ?? null);
      showStatus($('#line-status'), t('site.line.found', { count: result.devices.length }), 'ok');
    }
  } finally {
    progress.close();
  }
  showConnected();
  updateCommands();
  if (connectedLine() === state.lineId) pollLoop();
}

async function chooseLine(lineId) {
  stopPolling();
  state.lineId = lineId;
  const line = lineOf(lineId);
  state.line = await resolveLine(line);
  if (state.lineId !== lineId) return;
  $('#line-settings').textContent = line ? lineSettingsText(line) : '';
  buildRows();
  showConnected();
  if (connectedLine() === lineId) pollLoop();
}

function openDevice(device) {
  const connected = connectedLine() === device.line;
  if (!connected) {
    showStatus($('#line-status'), t('site.line.connectFirst'), 'error');
    return;
  }
  stopPolling();
  state.guard?.leave(); // the program keeps the project for the other pages
  location.href = `device.html${makeFragment({ conn: connectedConnId() ?? undefined, dev: device.address })}`;
}

// ---- Motor commands, as on the device page ----

// Start, Stop and Reset are offered by the motor policy, as on the device page.
function updateRowCommands(row) {
  const values = row.entry?.answered ? row.entry.values : {};
  const refusal = row.host.profile ? startRefusal(row.host.profile, values) : null;
  for (const b of row.tr.querySelectorAll('button[data-command]')) {
    const action = b.dataset.command;
    const arg = action === 'reset' ? buildResetArg(row.host) : buildMotorArg(row.host);
    const offer = offerOf(action, {
      connected: connectedLine() === state.lineId,
      hasCommand: Boolean(row.host.profile && arg),
      tripped: refusal !== null,
      moving: row.tr.dataset.state === 'running' || row.tr.dataset.state === 'starting',
    });
    b.disabled = !offer.offered;
    b.title = offer.reason ? refusal : '';
  }
}

function updateCommands() {
  for (const row of state.rows.values()) updateRowCommands(row);
}

async function startMotor(id) {
  const row = state.rows.get(id);
  const refusal = startRefusal(row.host.profile, row.entry?.values ?? {});
  if (refusal) {
    showStatus($('#line-status'), `${row.host.label}: ${refusal}`, 'error');
    return;
  }
  await motor(id, 'start', 'motor.started');
}

async function motor(id, action, okKey) {
  const row = state.rows.get(id);
  const arg = buildMotorArg(row.host);
  if (!arg) return;
  if (!(await confirmMotor(action, row.host, row.host.label))) return;
  try {
    await query(MOTOR_COMMANDS[action], arg);
    showStatus($('#line-status'), `${row.host.label}: ${t(okKey)}`, 'ok');
  } catch (e) {
    showStatus($('#line-status'), `${row.host.label}: ${describeFailure(e)}`, 'error');
  }
}

async function reset(id) {
  const row = state.rows.get(id);
  const arg = buildResetArg(row.host);
  if (!arg) return;
  if (!(await confirmMotor('reset', row.host, row.host.label))) return;
  try {
    await query(MOTOR_COMMANDS.reset, arg);
    showStatus($('#line-status'), `${row.host.label}: ${t('reset.done')}`, 'ok');
  } catch (e) {
    showStatus($('#line-status'), `${row.host.label}: ${describeFailure(e)}`, 'error');
  }
}

async function main() {
  state.guard = await startSitePage(state);
  const open = await readOpenProject();
  if (!open) {
    showStatus($('#line-status'), t('site.noProject'), 'error');
    $('#line-connect').disabled = true;
    return;
  }
  state.project = open.project;
  $('#site-name').textContent = open.project.site?.name ?? '';
  try {
    state.profiles = profilesByModel((await loadProfiles(fetch, 'profiles/', languageCode())).byCode);
  } catch (e) {
    showStatus($('#line-status'), `${t('profiles.missing')} ${describeFailure(e)}`, 'error');
  }
  const select = $('#line-choice');
  select.replaceChildren(...state.project.lines.map((l) => new Option(`${l.id} ${l.name ?? ''}`, l.id)));
  select.addEventListener('change', () => chooseLine(select.value));
  $('#line-connect').addEventListener('click', connectLine);
  setInterval(() => { const now = Date.now(); for (const row of state.rows.values()) if (row.entry) showAge(row, now); }, 1000);
  const first = connectedLine() && lineOf(connectedLine()) ? connectedLine() : state.project.lines[0]?.id ?? null;
  select.value = first ?? '';
  await chooseLine(first);
  document.body.dataset.ready = 'true';
}

window.addEventListener('pagehide', stopPolling);
main();

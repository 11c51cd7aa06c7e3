// Devices page: the devices of the current connection, each with its
// dashboard, settings and backup; access level; lost-connection banner.

import { queryJson } from '../lib/query.js';
import { t, languageCode } from '../lib/i18n.js';
import { el, $, showStatus, describeFailure, bindDialogCloseButtons, confirmDialog, confirmAction } from '../lib/dom.js';
import { guardLeaving } from '../lib/leave-guard.js';
import { accessDialog, bindAccessDialog } from '../lib/access-dialog.js';
import { progressDialog, openProgress } from '../lib/progress-dialog.js';
import { initTexts, bindLanguageSelect, bindTabs } from '../lib/page-common.js';
import { loadProfiles, describeDevices, addressAfter, registersOfKind, ACCESS_LEVELS } from '../lib/profiles.js';
import { readValues } from '../lib/device-io.js';
import { connectArgFromRecord, widenRange } from '../lib/history.js';
import { loadConnection, watchConnection, connectionHeading, lineText } from '../lib/connection-watch.js';
import { manualConnect } from '../lib/connect.js';
import { connectFailureReason } from '../lib/host-text.js';
import { readFragment, makeFragment } from '../lib/session.js';
import { resolveLine, identify } from '../lib/device-line.js';
import { DashboardView } from '../dashboard/view.js';
import { SettingsView } from './settings-view.js';
import { BackupView } from './backup-view.js';
import { SidebarStates } from '../site/sidebar-states.js';
import { readOpenProject, connectedLine } from '../site/open-project.js';
import { projectLineOf, tagsOf, entryTexts } from './list-entry.js';
import { watchOpenAdapter, showLatencyAdvice } from './adapter-notice.js';

const state = {
  conn: null, // history record of this connection, when known
  line: null, // its line (the port's real node, or host:port), for device identities
  connId: null,
  devices: [],
  device: null,
  byCode: new Map(),
  access: 'user',
  tab: 'tab-dashboard',
  lost: false,
};

/** Asks the device at its (new) address for one value: whether it answers
 *  with the connection's settings now. */
async function answersNow(address) {
  const device = state.devices.find((d) => d.address === address);
  if (!device?.profile) return false;
  const probe = registersOfKind(device.profile, 'setting').slice(0, 1);
  return Object.keys(await readValues(device, probe)).length > 0;
}

const viewOptions = {
  access: () => state.access,
  tcp: () => Boolean(state.conn?.tcp),
  lost: () => state.lost,
  /** Another found device at `address`, or null. */
  deviceAt: (address, self) => state.devices.find((d) => d.address === address && d.address !== self.address) ?? null,
  deviceLabel: (d) => deviceLabel(d),
  /** Follows the device after its bus settings were written and tells what
   *  happened: {answered, address, line, lineChanged}. */
  afterComm: async (changes) => {
    const address = addressAfter(state.device, changes);
    const line = lineText(state.conn, changes);
    const lineChanged = line !== lineText(state.conn);
    state.conn = widenRange(state.conn, [address]);
    await loadDevices(address);
    const answered = state.devices.some((d) => d.address === address) && (await answersNow(address));
    return { answered, address, line, lineChanged };
  },
};
const dashboard = new DashboardView();
const settings = new SettingsView(viewOptions);
const backup = new BackupView(viewOptions);
const sidebarStates = new SidebarStates($('#device-list'));

// ---- Connection ----

async function showConnection() {
  state.conn = await loadConnection(state.connId);
  state.line = await resolveLine(state.conn);
  $('#conn-info').textContent = connectionHeading(state.conn);
}

/** The open tab and the settings typed but not written travel with the
 *  reload of a language switch, in the fragment next to conn and dev. */
function keepAcrossLanguageSwitch() {
  const fragment = makeFragment({ conn: state.connId, dev: state.device?.address });
  const kept = encodeURIComponent(JSON.stringify({ tab: state.tab, typed: settings.typedValues() }));
  history.replaceState(null, '', `${fragment || '#'}${fragment ? '&' : ''}keep=${kept}`);
}

function restoreAfterLanguageSwitch() {
  const m = /[#&]keep=([^&]*)/.exec(location.hash);
  if (!m) return;
  try {
    const kept = JSON.parse(decodeURIComponent(m[1]));
    if (typeof kept.tab === 'string' && document.getElementById(kept.tab)?.getAttribute('role') === 'tab') state.tab = kept.tab;
    if (kept.typed && typeof kept.typed === 'object') settings.keepTyped(kept.typed);
  } catch {
    // A fragment typed by hand: nothing to restore.
  }
}

function setFragment() {
  const fragment = makeFragment({ conn: state.connId, dev: state.device?.address });
  history.replaceState(null, '', fragment);
  $('#commissioning-link').href = `commissioning.html${fragment}`;
  // The Bus view leads back here, to this device on the same connection.
  $('#bus-link').href = `bus.html${fragment}`;
}

/** Everything on screen that came from the bus is stale while the line is
 *  lost, and nothing can be sent to it. */
function setLost(lost) {
  state.lost = lost;
  $('#lost-banner').hidden = !lost;
  if (lost) { dashboard.stop(); sidebarStates.stop(); }
  dashboard.setLost(lost);
  settings.setLost(lost);
  backup.setLost(lost);
}

function onLost() {
  setLost(true);
  $('#lost-detail').textContent = '';
}

async function reconnect() {
  if (!state.conn) {
    $('#lost-detail').textContent = t('lost.noRecord');
    return;
  }
  const button = $('#reconnect');
  button.disabled = true;
  $('#lost-detail').textContent = t('progress.working');
  const progress = openProgress(t('progress.connecting', { target: state.conn.port }));
  try {
    const known = state.devices.map((d) => d.address);
    const result = await manualConnect(connectArgFromRecord(widenRange(state.conn, known)), {
      signal: progress.signal,
      onProgress: progress.found,
    });
    if (result.cancelled) $('#lost-detail').textContent = t('conn.cancelled');
    else if (result.error) $('#lost-detail').textContent = connectFailureReason(result.error.message) ?? t('lost.stillSilent');
    else {
      if (result.saved?.id) state.connId = Number(result.saved.id);
      setLost(false);
      $('#lost-detail').textContent = '';
      await showConnection();
      await loadDevices(state.device?.address);
    }
  } finally {
    progress.close();
    button.disabled = false;
  }
}

// ---- Devices ----

function deviceLabel(d) {
  return d.profile ? d.profile.name ?? d.profile.model : t('devices.unknown', { code: d.code });
}

async function loadDevices(preferred) {
  try {
    state.devices = describeDevices(await queryJson('GetDevicesJSON'), state.byCode);
  } catch (e) {
    state.devices = [];
    showStatus($('#dash-status'), describeFailure(e), 'error');
  }
  $('#devices-empty').hidden = state.devices.length > 0;
  const list = $('#device-list');
  const open = await readOpenProject();
  const tags = open ? tagsOf(open.project, projectLineOf(open.project, { lineId: connectedLine(), conn: state.conn })) : new Map();
  list.replaceChildren(...state.devices.map((d) => {
    const texts = entryTexts(tags.get(d.address), {
      model: d.profile ? d.profile.model : deviceLabel(d),
      address: t('devices.address', { address: d.address }),
      name: d.profile?.name ?? '',
    });
    return el('li', {}, el('button', {
      dataset: { address: String(d.address) },
      title: texts.full,
      onclick: () => selectDevice(d),
    }, el('span', { class: 'model' }, texts.title), el('span', { class: 'addr' }, texts.detail)));
  }));
  if (!state.lost) sidebarStates.watch(state.devices);
  const next = state.devices.find((d) => d.address === preferred) ?? state.devices[0] ?? null;
  await selectDevice(next);
}

/** Past the device list, to the first command of the open tab. */
function bindSkipToCommands() {
  $('#skip-to-commands').addEventListener('click', (e) => {
    e.preventDefault();
    const pane = document.querySelector('#device-tabs ~ .panel:not([hidden])');
    const command = pane?.querySelector('button:not(:disabled), input:not(:disabled), select:not(:disabled)');
    (command ?? document.querySelector('#device-tabs [aria-selected="true"]'))?.focus();
  });
}

async function selectDevice(device) {
  state.device = device;
  dashboard.stop();
  for (const b of document.querySelectorAll('#device-list button')) {
    b.setAttribute('aria-current', String(device !== null && b.dataset.address === String(device.address)));
  }
  setFragment();
  const known = Boolean(device?.profile);
  $('#device-title').textContent = device ? deviceLabel(device) : t('devices.none');
  $('#device-address').textContent = device ? t('devices.address', { address: device.address }) : '';
  $('#device-tabs').hidden = !known;
  for (const id of ['pane-dashboard', 'pane-settings', 'pane-backup']) $(`#${id}`).hidden = true;
  if (!known) {
    if (device) showStatus($('#dash-status'), t('devices.noProfile', { code: device.code }), 'warn');
    $('#pane-dashboard').hidden = !device;
    $('#live-values').replaceChildren();
    $('#chart').replaceChildren();
    return;
  }
  // Memories and questions of the dashboard belong to this one device.
  device.identity ??= await identify(device, state.line);
  if (state.device !== device) return;
  await dashboard.show(device);
  backup.show(device);
  settings.device = null; // read again when its tab is opened
  selectTab(document.getElementById(state.tab));
}

let selectTab = () => {};

function onTab(tabId) {
  state.tab = tabId;
  if (!state.device?.profile) return;
  if (tabId === 'tab-dashboard' && !state.lost) dashboard.start();
  else dashboard.stop();
  if (tabId === 'tab-settings' && settings.device !== state.device) settings.show(state.device);
}

// ---- Access level ----

function showAccess() {
  $('#access-badge').textContent = t(`access.level.${state.access}`);
}

function bindAccess() {
  const accept = (access) => {
    if (ACCESS_LEVELS.includes(access)) state.access = access;
  };
  bindAccessDialog(accept, () => {
    showAccess();
    settings.render();
    if (backup.backup) backup.render();
  });
}

async function main() {
  document.body.append(accessDialog({ password: true }), progressDialog(), confirmDialog({ lines: true }));
  await initTexts();
  // Settings typed but not written are asked about before the page goes; a
  // language switch keeps them across its reload.
  const guard = guardLeaving({
    win: window,
    links: document.querySelectorAll('a[href]:not([href^="#"])'),
    unsaved: () => Object.keys(settings.typedValues()).length > 0,
    ask: () => confirmAction(t('device.leave.title'), t('device.leave.question'), t('device.leave.discard'), true),
  });
  bindLanguageSelect($('#language'), () => {
    keepAcrossLanguageSwitch();
    guard.leave();
  });
  bindDialogCloseButtons();
  bindAccess();
  showAccess();
  selectTab = bindTabs($('#device-tabs'), onTab);
  bindSkipToCommands();
  restoreAfterLanguageSwitch();
  $('#refresh-devices').addEventListener('click', () => loadDevices(state.device?.address));
  $('#reconnect').addEventListener('click', reconnect);
  const fragment = readFragment(location.hash);
  state.connId = fragment.conn;
  try {
    const loaded = await loadProfiles(fetch, 'profiles/', languageCode());
    state.byCode = loaded.byCode;
    if (loaded.failed.length) showStatus($('#dash-status'), t('profiles.failed', { names: loaded.failed.map((f) => f.name).join(', ') }), 'warn');
  } catch (e) {
    showStatus($('#dash-status'), `${t('profiles.missing')} ${describeFailure(e)}`, 'error');
  }
  await showConnection();
  watchConnection(onLost);
  watchOpenAdapter({
    setLost,
    detail: $('#lost-detail'),
    autoReconnect: $('#auto-reconnect'),
    // The same adapter may come back under another ttyUSB name.
    reconnect: (port) => {
      if (state.conn && !state.conn.tcp) state.conn = { ...state.conn, port };
      reconnect();
    },
  });
  showLatencyAdvice($('#latency-banner'));
  await loadDevices(fragment.dev);
}

window.addEventListener('pagehide', () => { dashboard.stop(); sidebarStates.stop(); });
main();

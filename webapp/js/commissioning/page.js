// Commissioning page: device information, start recorder, data logger,
// compare, copy, factory defaults and the commissioning report, for the
// devices of the current connection.

import { queryJson } from '../lib/query.js';
import { t, languageCode } from '../lib/i18n.js';
import { $, el, showStatus, describeFailure, bindDialogCloseButtons, confirmDialog, confirmAction } from '../lib/dom.js';
import { guardLeaving } from '../lib/leave-guard.js';
import { accessDialog, bindAccessDialog } from '../lib/access-dialog.js';
import { initTexts, bindLanguageSelect, bindTabs } from '../lib/page-common.js';
import { loadProfiles, describeDevices, ACCESS_LEVELS } from '../lib/profiles.js';
import { loadConnection, watchConnection, connectionHeading } from '../lib/connection-watch.js';
import { readFragment, makeFragment } from '../lib/session.js';
import { resolveLine, identify } from '../lib/device-line.js';
import { InfoView } from './info-view.js';
import { RecorderView } from './recorder-view.js';
import { LoggerView } from './logger-view.js';
import { CompareView } from './compare-view.js';
import { CopyView } from './copy-view.js';
import { DefaultsView } from './defaults-view.js';
import { ReportView } from './report-view.js';

/** What every view shares: the devices, the connection and the access level. */
const ctx = {
  conn: null,
  line: null, // the connection's line, for device identities
  devices: [],
  byCode: new Map(),
  access: 'user',
  lang: () => languageCode(),
  tcp: () => Boolean(ctx.conn?.tcp),
  known: () => ctx.devices.filter((d) => d.profile),
  byAddress: (address) => ctx.devices.find((d) => d.address === Number(address)) ?? null,
  label: (d) => (d.profile ? `${d.profile.model} · ${t('devices.address', { address: d.address })}` : t('devices.unknown', { code: d.code })),
};

const views = {
  'tab-info': new InfoView(ctx),
  'tab-start': new RecorderView(ctx),
  'tab-logger': new LoggerView(ctx),
  'tab-compare': new CompareView(ctx),
  'tab-copy': new CopyView(ctx),
  'tab-defaults': new DefaultsView(ctx),
  'tab-report': new ReportView(ctx),
};
let openTab = null;

async function showConnection(connId) {
  ctx.conn = await loadConnection(connId);
  ctx.line = await resolveLine(ctx.conn);
  $('#conn-info').textContent = connectionHeading(ctx.conn);
}

async function loadDevices() {
  try {
    ctx.devices = describeDevices(await queryJson('GetDevicesJSON'), ctx.byCode);
    // Recorded starts and start questions belong to each device itself.
    for (const d of ctx.known()) d.identity = await identify(d, ctx.line);
  } catch (e) {
    ctx.devices = [];
    showStatus($('#info-status'), describeFailure(e), 'error');
  }
  for (const select of document.querySelectorAll('select.device-select')) {
    const before = select.value;
    select.replaceChildren(...ctx.known().map((d) => new Option(ctx.label(d), String(d.address))));
    if (ctx.byAddress(before)) select.value = before;
  }
}

function onLost() {
  $('#lost-banner').hidden = false;
  for (const view of Object.values(views)) view.stop?.();
}

function onTab(tabId) {
  if (openTab && openTab !== tabId) views[openTab].hide?.();
  openTab = tabId;
  views[tabId].open?.();
}

function bindAccess() {
  const showLevel = () => { $('#access-badge').textContent = t(`access.level.${ctx.access}`); };
  const accept = (access) => {
    if (ACCESS_LEVELS.includes(access)) ctx.access = access;
  };
  bindAccessDialog(accept, () => {
    showLevel();
    views[openTab]?.accessChanged?.();
  });
  showLevel();
}

async function main() {
  document.body.append(accessDialog(), confirmDialog({ lines: true }));
  await initTexts();
  guardLeaving({
    win: window,
    links: document.querySelectorAll('a[href]:not([href^="#"])'),
    unsaved: () => views['tab-logger'].hasUnsaved() || views['tab-start'].hasUnsaved(),
    ask: () => confirmAction(t('cx.leave.title'), t('cx.leave.question'), t('cx.leave.discard'), true),
  });
  // A language switch reloads the page: the engine's question guards it.
  bindLanguageSelect($('#language'));
  bindDialogCloseButtons();
  bindAccess();
  const fragment = readFragment(location.hash);
  $('#devices-link').href = `device.html${makeFragment(fragment)}`;
  try {
    const loaded = await loadProfiles(fetch, 'profiles/', languageCode());
    ctx.byCode = loaded.byCode;
  } catch (e) {
    showStatus($('#info-status'), `${t('profiles.missing')} ${describeFailure(e)}`, 'error');
  }
  await showConnection(fragment.conn);
  watchConnection(onLost);
  await loadDevices();
  if (fragment.dev !== null && ctx.byAddress(fragment.dev)?.profile) {
    for (const select of document.querySelectorAll('select.device-select')) select.value = String(fragment.dev);
  }
  for (const view of Object.values(views)) view.init?.();
  if (!ctx.devices.length) showStatus($('#info-status'), t('devices.none'), 'warn');
  bindTabs($('#cx-tabs'), onTab);
  document.body.append(el('span', { id: 'cx-ready', hidden: true }));
}

window.addEventListener('pagehide', () => { for (const view of Object.values(views)) view.stop?.(); });
main();

// Start page: new connections (serial, TCP, automatic search), the
// connection history, first-run welcome, language and About.

import { query, queryJson } from '../lib/query.js';
import { CONNECTION_FAILURE } from '../lib/failure-codes.js';
import { t, languageCode, tCount } from '../lib/i18n.js';
import { el, $, showStatus, showAnswer, openDialog, confirmAction, describeFailure, bindDialogCloseButtons, confirmDialog } from '../lib/dom.js';
import { progressDialog, openProgress } from '../lib/progress-dialog.js';
import { initTexts, bindLanguageSelect, bindTabs, showVersionText, keepFormsAcrossReload, versionLines } from '../lib/page-common.js';
import { BAUD_RATES, serialConnectArg, tcpConnectArg, autoSearchArg } from './connect-args.js';
import { manualConnect } from '../lib/connect.js';
import { runAutoSearch, searchPlan, secondsLeft, SEARCH_BAUDS, DEFAULT_SEARCH_BAUDS } from './auto-search.js';
import { selectHistorySql, setFavouriteSql, renameSql, deleteSql, parseHistoryRow, connectArgFromRecord, lastUsed } from '../lib/history.js';
import { connectFailureReason, hostLine } from '../lib/host-text.js';
import { loadProfiles, describeDevices } from '../lib/profiles.js';
import { makeFragment } from '../lib/session.js';
import { showRecentSites, startSiteFromScan } from '../site/recent.js';
import { readDemoLine } from './demo-line.js';
import { watchPorts, portOption, preselectedPort } from '../lib/port-watch.js';
import { dateTimeShort } from '../lib/formatters.js';

let profilesByCode = new Map();

const status = () => $('#connect-status');

// ---- Form handling ----

/** Shows the errors of a form: all of them when `all`, else only those of
 *  fields the technician has already typed in, so an error goes away as soon
 *  as it is corrected and a field not yet reached is not scolded. */
function showFieldErrors(form, errors, all = true) {
  for (const box of form.querySelectorAll('[data-error-for]')) box.textContent = '';
  for (const input of form.querySelectorAll('[aria-invalid]')) input.removeAttribute('aria-invalid');
  for (const e of errors) {
    const input = form.querySelector(`[data-field="${e.field}"]`);
    if (!all && !input?.dataset.touched) continue;
    const box = form.querySelector(`[data-error-for="${e.field}"]`);
    if (box && !box.textContent) box.textContent = t(e.key, e.params);
    input?.setAttribute('aria-invalid', 'true');
  }
  if (all) form.querySelector('[aria-invalid="true"]')?.focus();
}

/** Checks a form while the technician types. */
function checkWhileTyping(form, check) {
  form.addEventListener('input', (e) => {
    if (e.target.dataset.field) e.target.dataset.touched = '1';
    showFieldErrors(form, check().errors ?? [], false);
  });
}

function serialForm() {
  return {
    port: $('#serial-port').value,
    baud: $('#serial-baud').value,
    parity: $('#serial-parity').value,
    stopBits: $('#serial-stop').value,
    minAddress: $('#serial-min').value,
    maxAddress: $('#serial-max').value,
    timeout: $('#serial-timeout').value,
    rs485: $('#serial-rs485').checked,
    rtsDirection: $('#serial-rts').checked,
    ignoreEcho: $('#serial-echo').checked,
    quickSearch: $('#serial-quick').checked,
  };
}

function tcpForm() {
  return {
    host: $('#tcp-host').value,
    ipPort: $('#tcp-port').value,
    timeout: $('#tcp-timeout').value,
    minUnit: $('#tcp-min').value,
    maxUnit: $('#tcp-max').value,
  };
}

function autoForm() {
  return {
    port: $('#auto-port').value,
    bauds: [...document.querySelectorAll('#auto-bauds input:checked')].map((b) => Number(b.value)),
    minAddress: $('#auto-min').value,
    maxAddress: $('#auto-max').value,
  };
}

function describeArg(arg) {
  if (arg.ipPort !== undefined) return `${arg.port}:${arg.ipPort}`;
  return `${arg.port} · ${arg.baud_rate} 8${arg.parity}${arg.stop_bits} · ${arg.min_address}–${arg.max_address}`;
}

/** "3 min 20 s" or "40 s". */
function durationText(seconds) {
  const s = Math.max(0, Math.round(seconds));
  if (s < 60) return t('time.seconds', { s });
  return t('time.minutes', { m: Math.floor(s / 60), s: s % 60 });
}

// ---- Progress dialog ----

/** The progress dialog for a connect or a search: the shared one, with the
 *  search's step, bar and time left. */
function searchProgress(title) {
  $('#progress-phase').textContent = '';
  $('#progress-bar').hidden = true;
  const progress = openProgress(title);
  return {
    ...progress,
    search(p) {
      const bar = $('#progress-bar');
      bar.hidden = false;
      bar.value = Math.min(100, Math.round(p.fraction * 1000) / 10);
      const line = `${p.step.baud} 8${p.step.parity}${p.step.stopBits}`;
      const range = `${p.step.from}–${p.step.to}`;
      progress.detail(t(p.stage === 'scan' ? 'search.scanning' : 'search.trying', { line, range }));
      $('#progress-phase').textContent = t('search.left', { time: durationText(p.secondsLeft) });
      progress.found(p.found);
    },
  };
}

/** Runs task(progress) with the progress dialog open, and resolves with its
 *  result; a failure resolves as {error}. */
async function withProgress(title, task) {
  const progress = searchProgress(title);
  try {
    return await task(progress);
  } catch (e) {
    return { error: e };
  } finally {
    progress.close();
  }
}

function openDevices(result, arg, intoSite) {
  if (intoSite) { startSiteFromScan(arg); return; }
  const conn = result.saved?.id ? Number(result.saved.id) : null;
  const dev = result.devices[0]?.address;
  location.href = `device.html${makeFragment({ conn, dev })}`;
}

/** What went wrong in a failed connection: the host's reason when it gives
 *  one, else who did not answer and what to check. */
export function connectFailureText(error, arg) {
  if (error?.code !== CONNECTION_FAILURE) return describeFailure(error);
  const reason = connectFailureReason(error.message);
  if (reason) return reason;
  const key = arg.ipPort !== undefined ? 'conn.nobodyTcp' : 'conn.nobody';
  return `${t(key, { target: describeArg(arg) })}\n${t(arg.ipPort !== undefined ? 'conn.failedHintTcp' : 'conn.failedHint')}`;
}

/** Runs a manual connection with a progress view; on success opens the devices. */
export async function connectWith(arg, intoSite = false) {
  showStatus(status(), '');
  const result = await withProgress(t('progress.connecting', { target: describeArg(arg) }),
    (progress) => manualConnect(arg, { signal: progress.signal, onProgress: (n) => progress.found(n) }));
  if (result.cancelled) {
    showAnswer(status(), t('conn.cancelled'), 'info');
  } else if (result.error) {
    showAnswer(status(), connectFailureText(result.error, arg), 'error');
  } else {
    openDevices(result, arg, intoSite);
  }
}

function deviceText(d) {
  const profile = profilesByCode.get(d.code);
  const name = profile ? profile.name ?? profile.model : t('devices.unknown', { code: d.code });
  return `${t('devices.address', { address: d.address })}: ${name}`;
}

async function showSearchSummary(result) {
  const s = result.setting;
  $('#summary-text').textContent = tCount('search.summary', result.devices.length, { line: `${s.baud} 8${s.parity}${s.stopBits}` });
  $('#summary-list').replaceChildren(...describeDevices(result.devices, profilesByCode).map((d) => el('li', {}, deviceText(d))));
  const choice = await openDialog($('#summary-dialog'));
  if (choice === 'site') startSiteFromScan({ port: result.port, baud_rate: s.baud, parity: s.parity, stop_bits: s.stopBits });
  else if (choice === 'ok') openDevices(result);
  else loadHistory();
}

async function startAutoSearch(arg) {
  showStatus(status(), '');
  const result = await withProgress(t('progress.searching', { port: arg.port }),
    (progress) => runAutoSearch(arg, { signal: progress.signal, onProgress: (p) => progress.search(p) }));
  if (result.cancelled) showAnswer(status(), t('conn.cancelled'), 'info');
  else if (result.error) showAnswer(status(), connectFailureReason(result.error.message) ?? describeFailure(result.error), 'error');
  else if (!result.devices.length) showAnswer(status(), t('conn.autoNothing'), 'error');
  else showSearchSummary({ ...result, port: arg.port });
}

/** The longest the chosen search can take, shown before it starts. */
function showSearchEstimate() {
  const { arg } = autoSearchArg({ ...autoForm(), port: 'x' });
  if (!arg) { $('#auto-estimate').textContent = ''; return; }
  const plan = searchPlan(arg);
  const addresses = plan.reduce((n, s) => n + s.to - s.from + 1, 0);
  const seconds = secondsLeft({ addressesLeft: addresses, fullScan: arg.max - arg.min + 1, tried: 0, elapsed: 0 });
  $('#auto-estimate').textContent = t('search.estimate', { settings: plan.length ? new Set(plan.map((p) => `${p.baud}${p.parity}${p.stopBits}`)).size : 0, time: durationText(seconds) });
}

function bindForms() {
  $('#serial-baud').replaceChildren(...BAUD_RATES.map((b) => new Option(String(b), String(b), false, b === 19200)));
  $('#auto-bauds').replaceChildren(...SEARCH_BAUDS.map((b) => el('label', { class: 'check' },
    el('input', { type: 'checkbox', id: `auto-baud-${b}`, value: String(b), checked: DEFAULT_SEARCH_BAUDS.includes(b), dataset: { field: 'bauds' } }), ` ${b}`)));
  const forms = [
    [$('#pane-serial'), () => serialConnectArg(serialForm()), connectWith],
    [$('#pane-tcp'), () => tcpConnectArg(tcpForm()), connectWith],
    [$('#pane-auto'), () => autoSearchArg(autoForm()), startAutoSearch],
  ];
  for (const [form, check, run] of forms) {
    checkWhileTyping(form, check);
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      const { arg, errors } = check();
      showFieldErrors(form, errors ?? []);
      if (!errors) run(arg);
    });
    form.querySelector('[data-site-scan]')?.addEventListener('click', () => {
      const { arg, errors } = check();
      showFieldErrors(form, errors ?? []);
      if (!errors) run(arg, true);
    });
  }
  $('#pane-auto').addEventListener('input', showSearchEstimate);
  showSearchEstimate();
  $('#refresh-ports').addEventListener('click', loadPorts);
  bindTabs($('.tabs'));
}

let demoLine = null;

/** The demo's simulated line as a ready entry: one click connects. */
async function offerDemoLine() {
  demoLine = await readDemoLine(fetch);
  if (!demoLine) return;
  $('#demo-text').textContent = t('demo.text', { port: demoLine.port, count: demoLine.max_address - demoLine.min_address + 1 });
  $('#demo-entry').hidden = false;
  $('#demo-connect').addEventListener('click', () => connectWith(demoLine));
}

async function loadPorts() {
  try {
    const ports = await queryJson('GetSerialPorts');
    const links = await queryJson('ListSerialPortLinks').catch(() => []);
    // A by-id name stays the same whichever socket the adapter is plugged into.
    const linked = new Set(links.map((l) => l.port));
    $('#port-list').replaceChildren(
      ...(demoLine ? [el('option', { value: demoLine.port })] : []),
      ...links.map((l) => el('option', { value: l.link, label: l.port })),
      ...ports.filter((p) => !linked.has(p)).map((p) => el('option', { value: p })));
    const preselected = preselectedPort(links, demoLine);
    for (const input of [$('#serial-port'), $('#auto-port')]) {
      if (!input.value && preselected) input.value = preselected;
    }
    showStatus(status(), ports.length ? '' : t('conn.noPorts'), 'info');
  } catch (e) {
    showStatus(status(), describeFailure(e), 'error');
  }
}

/** The list udev keeps: adapters appear and go as they are plugged and
 *  pulled; the only one is preselected. */
function showWatchedPorts({ ports }) {
  // The demo's simulated line is no udev device: it stays offered beside them.
  $('#port-list').replaceChildren(
    ...(demoLine ? [el('option', { value: demoLine.port })] : []),
    ...ports.map((p) => el('option', portOption(p))));
  const preselected = preselectedPort(ports, demoLine);
  for (const input of [$('#serial-port'), $('#auto-port')]) {
    if (preselected && !input.value) input.value = preselected;
  }
  if (!ports.length && !demoLine) showStatus(status(), t('conn.noPorts'), 'info');
  else if (status().textContent === t('conn.noPorts')) showStatus(status(), '', 'info');
}

// ---- History ----

function settingsText(rec) {
  if (rec.tcp) return `TCP ${rec.speed}`;
  return `${rec.speed} 8${rec.parity}${rec.stopBits} · ${rec.minAddr}–${rec.maxAddr}`;
}

async function runSql(sql) {
  try {
    await query('ExecuteQuery', { query: sql });
    return true;
  } catch (e) {
    showStatus($('#history-status'), `${t('history.error')} ${describeFailure(e)}`, 'error');
    return false;
  }
}

async function rename(rec) {
  const input = $('#rename-input');
  input.value = rec.name;
  if ((await openDialog($('#rename-dialog'))) !== 'ok') return;
  if (await runSql(renameSql(rec.id, input.value))) loadHistory();
}

async function remove(rec) {
  const ok = await confirmAction(t('history.deleteTitle'), t('history.deleteText', { name: rec.name || rec.port }), t('common.delete'), true);
  if (ok && (await runSql(deleteSql(rec.id)))) loadHistory();
}

function historyRow(rec) {
  const when = dateTimeShort(new Date(rec.timestamp * 1000), languageCode(), { dateStyle: 'short', timeStyle: 'short' });
  const favLabel = rec.isFav ? t('history.unfavourite') : t('history.makeFavourite');
  return el('tr', {},
    el('td', {}, el('button', {
      class: 'icon', 'aria-pressed': String(rec.isFav), 'aria-label': favLabel, title: favLabel,
      onclick: async () => { if (await runSql(setFavouriteSql(rec.id, !rec.isFav))) loadHistory(); },
    }, el('span', { class: rec.isFav ? 'star' : 'star off' }, rec.isFav ? '★' : '☆'))),
    el('td', { class: 'name-cell' }, rec.name ? el('strong', {}, rec.name) : null, rec.name ? el('br') : null, el('span', { class: 'mono' }, rec.port)),
    el('td', {}, settingsText(rec), rec.isAuto ? el('br') : null, rec.isAuto ? el('span', { class: 'badge accent' }, t('history.auto')) : null),
    el('td', { class: 'num' }, el('span', { class: rec.ok ? 'badge ok' : 'badge fail' }, String(rec.devicesCount))),
    el('td', {}, when),
    el('td', { class: 'actions-cell' },
      el('button', { class: 'small primary', onclick: () => connectWith(connectArgFromRecord(rec)) }, t('history.connect')), ' ',
      el('button', { class: 'small', onclick: () => rename(rec), 'aria-label': t('history.rename'), title: t('history.rename') }, '✎'), ' ',
      el('button', { class: 'small', onclick: () => remove(rec), 'aria-label': t('common.delete'), title: t('common.delete') }, '✕')));
}

async function loadHistory() {
  const sql = selectHistorySql({ favouritesOnly: $('#fav-only').checked });
  try {
    const { results } = await queryJson('ExecuteSelectQuery', { query: sql });
    const records = results.map(parseHistoryRow);
    $('#history-body').replaceChildren(...records.map(historyRow));
    $('#history-empty').hidden = records.length > 0;
    showStatus($('#history-status'), '');
  } catch (e) {
    showStatus($('#history-status'), `${t('history.error')} ${describeFailure(e)}`, 'error');
  }
}

// ---- Application services ----

async function showAbout() {
  try {
    showVersionText($('#about-text'), await query('GetVersionInfo'));
  } catch (e) {
    $('#about-text').textContent = describeFailure(e);
  }
  openDialog($('#about-dialog'));
}

// The package manager updates the program, so there is nothing to check
// here: the page says which version is installed and where updates come from.
async function checkUpdates() {
  try {
    const [, version] = versionLines(await query('GetVersionInfo')).map(hostLine);
    showAnswer(status(), t('about.updates', { version: version ?? '' }), 'info');
  } catch (e) {
    showAnswer(status(), describeFailure(e), 'error');
  }
}

/** Names a settings file the program cannot read or write: what, where, and
 *  what to do. The host names it once per run. */
async function noticeSettingsFile() {
  try {
    const { problem, path, detail } = await queryJson('CheckSettingsFile');
    if (problem) showStatus($('#settings-file-status'), t(`settings.file.${problem}`, { path, detail }), 'error');
  } catch {
    // A host without the command has nothing to name.
  }
}

async function welcomeIfFirstRun() {
  let first;
  try {
    first = (await query('CheckFirstRun')) === 'true';
  } catch {
    return;
  }
  if (first) await openDialog($('#welcome-dialog'));
}

const KEPT_FIELDS = ['serial-port', 'serial-baud', 'serial-parity', 'serial-stop', 'serial-min', 'serial-max',
  'serial-timeout', 'serial-rs485', 'serial-rts', 'serial-echo', 'serial-quick', 'tcp-host', 'tcp-min', 'tcp-max', 'tcp-port', 'tcp-timeout', 'auto-port', 'auto-min', 'auto-max',
  ...SEARCH_BAUDS.map((b) => `auto-baud-${b}`)];

/** Fills the empty port and gateway fields with the last ones used. */
async function rememberLastUsed() {
  try {
    const { results } = await queryJson('ExecuteSelectQuery', { query: selectHistorySql() });
    const last = lastUsed(results.map(parseHistoryRow));
    for (const id of ['serial-port', 'auto-port']) {
      if (last.serialPort && !$(`#${id}`).value) $(`#${id}`).value = last.serialPort;
    }
    // The gateway's TCP port goes with its address.
    if (last.host && !$('#tcp-host').value) {
      $('#tcp-host').value = last.host;
      $('#tcp-port').value = String(last.ipPort);
    }
  } catch {
    // Without the history the fields simply start empty.
  }
}

async function loadProfileNames() {
  try {
    profilesByCode = (await loadProfiles(fetch, 'profiles/', languageCode())).byCode;
  } catch {
    // The search summary then names devices by their ID code.
  }
}

async function main() {
  document.body.append(progressDialog({ search: true }), confirmDialog());
  await initTexts();
  bindDialogCloseButtons();
  bindForms();
  const keep = keepFormsAcrossReload(KEPT_FIELDS, $('.tabs'));
  bindLanguageSelect($('#language'), keep);
  bindLanguageSelect($('#welcome-language'), keep);
  showSearchEstimate();
  loadProfileNames();
  $('#about-open').addEventListener('click', showAbout);
  $('#check-updates').addEventListener('click', checkUpdates);
  $('#fav-only').addEventListener('change', loadHistory);
  await noticeSettingsFile();
  await welcomeIfFirstRun();
  await rememberLastUsed();
  await offerDemoLine();
  loadPorts().then(() => watchPorts(query, showWatchedPorts));
  loadHistory();
  showRecentSites();
  (demoLine ? $('#demo-connect') : $('#serial-port')).focus();
}

main();

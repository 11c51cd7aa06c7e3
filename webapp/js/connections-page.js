// Start page: new connections (serial, TCP, automatic search), the
// connection history, first-run welcome, language and About.

import { query, queryJson } from './query.js';
import { t, languageCode } from './i18n.js';
import { el, $, showStatus, openDialog, confirmAction, describeFailure, bindDialogCloseButtons } from './dom.js';
import { initTexts, bindLanguageSelect, bindTabs, showVersionText } from './page-common.js';
import { BAUD_RATES, serialConnectArg, tcpConnectArg, isPortName } from './connect-args.js';
import { manualConnect, autoConnect } from './connect.js';
import { selectHistorySql, setFavouriteSql, renameSql, deleteSql, parseHistoryRow, connectArgFromRecord } from './history.js';
import { makeFragment } from './session.js';

const status = () => $('#connect-status');

// ---- Form handling ----

function showFieldErrors(form, errors) {
  for (const box of form.querySelectorAll('[data-error-for]')) box.textContent = '';
  for (const input of form.querySelectorAll('[aria-invalid]')) input.removeAttribute('aria-invalid');
  for (const e of errors) {
    const box = form.querySelector(`[data-error-for="${e.field}"]`);
    if (box && !box.textContent) box.textContent = t(e.key, e.params);
    box?.previousElementSibling?.setAttribute('aria-invalid', 'true');
  }
  const first = form.querySelector('[aria-invalid="true"]');
  first?.focus();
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
  };
}

function describeArg(arg) {
  if (arg.ipPort !== undefined) return `${arg.port}:${arg.ipPort}`;
  return `${arg.port} · ${arg.baud_rate} ${arg.parity}${arg.stop_bits} · ${arg.min_address}–${arg.max_address}`;
}

// ---- Progress dialog ----

function progressDialog(title) {
  const dialog = $('#progress-dialog');
  const ac = new AbortController();
  $('#progress-title').textContent = title;
  $('#progress-found').textContent = t('progress.found', { count: 0 });
  $('#progress-phase').textContent = '';
  $('#progress-bar').hidden = true;
  const cancel = () => {
    $('#progress-detail').textContent = t('progress.cancelling');
    ac.abort();
  };
  $('#progress-cancel').onclick = cancel;
  dialog.oncancel = (e) => { e.preventDefault(); cancel(); };
  $('#progress-detail').replaceChildren(el('span', { class: 'spinner' }), ' ', t('progress.working'));
  dialog.showModal();
  $('#progress-cancel').focus();
  return {
    signal: ac.signal,
    found(n) { $('#progress-found').textContent = t('progress.found', { count: n }); },
    auto(s) {
      const bar = $('#progress-bar');
      bar.hidden = false;
      bar.value = Math.min(100, Math.round(Number(s.percent) * 1000) / 10);
      $('#progress-phase').textContent = s.phase === 1 ? t('progress.phaseScan') : t('progress.phaseSearch', { percent: bar.value });
      this.found(s.foundDevices);
    },
    close() { dialog.close(); },
  };
}

function openDevices(result) {
  const conn = result.saved?.id ? Number(result.saved.id) : null;
  const dev = result.devices[0]?.address;
  location.href = `device.html${makeFragment({ conn, dev })}`;
}

/** Runs a manual connection with a progress view; on success opens the devices. */
export async function connectWith(arg) {
  showStatus(status(), '');
  const progress = progressDialog(t('progress.connecting', { target: describeArg(arg) }));
  let result;
  try {
    result = await manualConnect(arg, { signal: progress.signal, onProgress: (n) => progress.found(n) });
  } catch (e) {
    result = { error: e };
  } finally {
    progress.close();
  }
  if (result.cancelled) {
    showStatus(status(), t('conn.cancelled'), 'info');
  } else if (result.error) {
    const first = describeFailure(result.error);
    showStatus(status(), `${first}\n${t('conn.failedHint')}`, 'error');
    loadHistory();
  } else {
    openDevices(result);
  }
}

async function runAutoSearch(port) {
  showStatus(status(), '');
  const progress = progressDialog(t('progress.searching', { port }));
  let result;
  try {
    result = await autoConnect(port, { signal: progress.signal, onProgress: (s) => progress.auto(s) });
  } catch (e) {
    result = { error: e };
  } finally {
    progress.close();
  }
  if (result.cancelled) showStatus(status(), t('conn.cancelled'), 'info');
  else if (result.error) showStatus(status(), describeFailure(result.error), 'error');
  else if (!result.devices.length) {
    showStatus(status(), t('conn.autoNothing'), 'error');
    loadHistory();
  } else openDevices(result);
}

function bindForms() {
  $('#serial-baud').replaceChildren(...BAUD_RATES.map((b) => new Option(String(b), String(b), false, b === 19200)));
  $('#pane-serial').addEventListener('submit', (e) => {
    e.preventDefault();
    const { arg, errors } = serialConnectArg(serialForm());
    if (errors) return showFieldErrors(e.target, errors);
    showFieldErrors(e.target, []);
    connectWith(arg);
  });
  $('#pane-tcp').addEventListener('submit', (e) => {
    e.preventDefault();
    const { arg, errors } = tcpConnectArg({ host: $('#tcp-host').value, ipPort: $('#tcp-port').value, timeout: $('#tcp-timeout').value });
    if (errors) return showFieldErrors(e.target, errors);
    showFieldErrors(e.target, []);
    connectWith(arg);
  });
  $('#pane-auto').addEventListener('submit', (e) => {
    e.preventDefault();
    const port = $('#auto-port').value.trim();
    if (!isPortName(port)) return showFieldErrors(e.target, [{ field: 'port', key: 'error.port' }]);
    showFieldErrors(e.target, []);
    runAutoSearch(port);
  });
  $('#refresh-ports').addEventListener('click', loadPorts);
  bindTabs($('.tabs'));
}

async function loadPorts() {
  try {
    const ports = await queryJson('GetSerialPorts');
    $('#port-list').replaceChildren(...ports.map((p) => el('option', { value: p })));
    for (const input of [$('#serial-port'), $('#auto-port')]) {
      if (!input.value && ports.length) input.value = ports[0];
    }
    showStatus(status(), ports.length ? '' : t('conn.noPorts'), 'info');
  } catch (e) {
    showStatus(status(), describeFailure(e), 'error');
  }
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
  const when = new Date(rec.timestamp * 1000).toLocaleString(languageCode(), { dateStyle: 'short', timeStyle: 'short' });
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

async function checkUpdates() {
  try {
    showStatus(status(), await query('DoManualUpdate'), 'info');
  } catch (e) {
    showStatus(status(), describeFailure(e), 'error');
  }
}

async function welcomeIfFirstRun() {
  let first = false;
  try {
    first = (await query('CheckFirstRun')) === 'true';
  } catch {
    return;
  }
  if (first) await openDialog($('#welcome-dialog'));
}

async function main() {
  await initTexts();
  bindLanguageSelect($('#language'));
  bindLanguageSelect($('#welcome-language'));
  bindDialogCloseButtons();
  bindForms();
  $('#about-open').addEventListener('click', showAbout);
  $('#check-updates').addEventListener('click', checkUpdates);
  $('#fav-only').addEventListener('change', loadHistory);
  await welcomeIfFirstRun();
  loadPorts();
  loadHistory();
  $('#serial-port').focus();
}

main();

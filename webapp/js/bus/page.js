// Bus view: the communication log of the program's connection (live table,
// filters, pause, clear, CSV export), the line statistics, and the register
// tool (reads at any access level, writes at the engineering level).

import { query, queryJson, poll } from '../lib/query.js';
import { t, languageCode, tCount } from '../lib/i18n.js';
import { el, $, showStatus, describeFailure, bindDialogCloseButtons, confirmAction, confirmDialog } from '../lib/dom.js';
import { accessDialog, bindAccessDialog } from '../lib/access-dialog.js';
import { initTexts, bindLanguageSelect } from '../lib/page-common.js';
import { readFragment, makeFragment } from '../lib/session.js';
import { LogStore, OUTCOMES, FUNCTIONS, filterRecords, durationMs, timeOfDay, addressText, toCsv, csvFileName, slavesOf } from './log.js';
import { VirtualTable } from './table.js';
import { decodeRegisters, formatFloat, parseWords } from './registers.js';
import { lineConditionText, statsRows } from './stats.js';
import { loadProfiles } from '../lib/profiles.js';
import { findBusDevice, toolDefaults, pollLiveValues } from './device.js';
import { detailText, exceptionName } from '../lib/host-text.js';

const LOG_POLL_MS = 500;
const STATS_POLL_MS = 1000;
const ROW_HEIGHT = 22;
const KINDS_CELL = 4;  // of statsRows' cells, the one in words

const state = {
  store: new LogStore(),
  filter: { slave: '', outcome: '', fn: '' },
  paused: false,
  engineeringCode: null,
  shownSlaves: '',
  frameSeq: null,
};
let table;

// ---- Log ----

function rowItems(records) {
  const items = new Array(records.length * 2);
  records.forEach((r, i) => { items[2 * i] = { r, tx: true }; items[2 * i + 1] = { r, tx: false }; });
  return items;
}

function createRow() {
  const cells = ['time', 'dir', 'slave num', 'fn num', 'addr num', 'bytes', 'dur num', 'outcome'];
  return el('div', { class: 'log-row' }, cells.map((c) => el('span', { class: c })));
}

function outcomeText(r) {
  if (r.outcome === 'exception') return t('bus.outcome.exceptionCode', { code: r.exception, name: exceptionName(r.exception, r.exceptionName ?? '') });
  if (r.outcome === 'portError') return `${t('bus.outcome.portError')}: ${detailText(r.error)}`;
  return t(`bus.outcome.${r.outcome}`);
}

function renderRow({ r, tx }, row) {
  const c = row.children;
  row.dataset.outcome = tx ? 'ok' : r.outcome;
  row.dataset.seq = r.seq;
  row.dataset.dir = tx ? 'tx' : 'rx';
  // The whole reason, which the column may cut, and the line it came from.
  row.title = tx ? r.line : `${outcomeText(r)}\n${r.line}`;
  c[0].textContent = tx ? timeOfDay(r.time) : '';
  c[1].textContent = tx ? '→' : '←';
  c[2].textContent = r.slave;
  c[3].textContent = String(r.function).padStart(2, '0');
  c[4].textContent = addressText(r);
  c[5].textContent = tx ? r.request : (r.reply ?? t('bus.noReply'));
  c[6].textContent = tx ? '' : durationMs(r.us);
  // The program's own probing that ended as it expects is no fault.
  row.toggleAttribute('data-expected', !tx && Boolean(r.expected));
  c[7].textContent = tx ? '' : r.expected ? t('bus.outcome.asExpected', { outcome: outcomeText(r) }) : outcomeText(r);
  row.setAttribute('aria-selected', String(state.frameSeq === r.seq));
}

// ---- One row's whole frame, which its column may cut ----

function showFrame(r) {
  $('#log-frame-title').textContent = t('bus.log.frameTitle', { time: timeOfDay(r.time), slave: r.slave, function: String(r.function).padStart(2, '0') });
  $('#log-frame-bytes').replaceChildren(
    el('dt', {}, t('bus.log.frameRequest')), el('dd', {}, r.request),
    el('dt', {}, t('bus.log.frameReply')), el('dd', {}, r.reply ?? t('bus.noReply')));
  $('#log-frame').hidden = false;
  state.frameSeq = r.seq;
  markShownFrame();
}

function markShownFrame() {
  for (const row of $('#log-box').querySelectorAll('.log-row')) {
    row.setAttribute('aria-selected', String(state.frameSeq !== null && row.dataset.seq === String(state.frameSeq)));
  }
}

function bindFrame() {
  $('#log-box').addEventListener('click', (e) => {
    const row = e.target.closest('.log-row');
    const r = row && state.store.records.find((x) => String(x.seq) === row.dataset.seq);
    if (r) showFrame(r);
  });
  $('#log-frame-close').addEventListener('click', () => {
    $('#log-frame').hidden = true;
    state.frameSeq = null;
    markShownFrame();
  });
}

function showRecords() {
  const shown = filterRecords(state.store.records, state.filter);
  table.setItems(rowItems(shown));
  const total = state.store.records.length;
  let text = shown.length === total ? tCount('bus.log.count', total, {}, 'n') : t('bus.log.countFiltered', { n: shown.length, total });
  if (state.store.lost) text += ` · ${tCount('bus.log.lost', state.store.lost, {}, 'n')}`;
  $('#log-count').textContent = text;
  const slaves = slavesOf(state.store.records).join(',');
  if (slaves !== state.shownSlaves) fillSlaveFilter(slaves);
}

function fillSlaveFilter(slaves) {
  state.shownSlaves = slaves;
  const select = $('#filter-slave');
  const current = select.value;
  select.replaceChildren(new Option(t('bus.filter.any'), ''), ...(slaves ? slaves.split(',') : []).map((s) => new Option(s, s)));
  select.value = [...select.options].some((o) => o.value === current) ? current : '';
}

async function readLog() {
  const slice = await queryJson('BusLogRead', { after: state.store.after, max: 5000 });
  setPaused(slice.paused);
  if (state.store.take(slice) || state.store.lost) showRecords();
  // Catch up at once when the host holds more than one read gives.
  if (slice.records.length === 5000) return readLog();
  return true;
}

function setPaused(paused) {
  state.paused = paused;
  $('#log-pause').textContent = t(paused ? 'bus.log.resume' : 'bus.log.pause');
  $('#log-pause').setAttribute('aria-pressed', String(paused));
}

function bindLog() {
  const outcome = $('#filter-outcome');
  outcome.replaceChildren(new Option(t('bus.filter.any'), ''), ...OUTCOMES.map((o) => new Option(t(`bus.outcome.${o}`), o)));
  const fn = $('#filter-function');
  fn.replaceChildren(new Option(t('bus.filter.any'), ''), ...FUNCTIONS.map((f) => new Option(String(f).padStart(2, '0'), String(f))));
  for (const [id, key] of [['#filter-slave', 'slave'], ['#filter-outcome', 'outcome'], ['#filter-function', 'fn']]) {
    $(id).addEventListener('change', (e) => { state.filter[key] = e.target.value; showRecords(); });
  }
  $('#log-pause').addEventListener('click', async () => {
    try {
      const answer = await queryJson('BusLogPause', { paused: !state.paused });
      setPaused(answer.paused);
    } catch (e) {
      showStatus($('#log-status'), describeFailure(e), 'error');
    }
  });
  $('#log-clear').addEventListener('click', async () => {
    try {
      await query('BusLogClear');
      state.store.clear();
      showRecords();
    } catch (e) {
      showStatus($('#log-status'), describeFailure(e), 'error');
    }
  });
  $('#log-export').addEventListener('click', () => exportCsv());
}

/** Downloads the shown records; the program saves them in Documents. */
function exportCsv() {
  const shown = filterRecords(state.store.records, state.filter);
  const blob = new Blob([toCsv(shown)], { type: 'text/csv' });
  const url = URL.createObjectURL(blob);
  const a = el('a', { href: url, download: csvFileName() });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  showStatus($('#log-status'), tCount('bus.log.exported', shown.length, {}, 'n'), 'ok');
}

// ---- Statistics ----

async function readStatistics() {
  const statistics = await queryJson('BusStatistics');
  const rows = statsRows(statistics, { t, locale: languageCode() });
  $('#stats-body').replaceChildren(...rows.map((row) => el('tr', { dataset: { scope: row.scope } },
    el('td', {}, row.label), ...row.cells.map((c, i) => el('td', { class: i === KINDS_CELL ? '' : 'num' }, c)))));
  const line = statistics.line;
  showStatus($('#line-condition'), lineConditionText(line, t), line && line.untrustworthy ? 'error' : 'warn');
  return true;
}

// ---- Register tool ----

function intOf(selector) {
  return Number($(selector).value);
}

async function readRegisters(e) {
  e.preventDefault();
  const arg = { slave: intOf('#tool-slave'), function: intOf('#tool-function'), address: intOf('#tool-address'), count: intOf('#tool-count') };
  const button = $('#tool-read');
  button.disabled = true;
  showStatus($('#tool-status'), t('bus.tool.reading'), 'info');
  try {
    const { words } = await queryJson('RegisterToolRead', arg);
    showWords(arg.address, words);
    showStatus($('#tool-status'), '');
  } catch (err) {
    showStatus($('#tool-status'), describeFailure(err), 'error');
  } finally {
    button.disabled = false;
  }
}

function showWords(address, words) {
  const locale = languageCode();
  const pair = (p, key) => (p ? String(p[key]) : '');
  const float = (p) => (p ? formatFloat(p.f32, locale) : '');
  $('#tool-body').replaceChildren(...decodeRegisters(address, words).map((row) => el('tr', {},
    el('td', { class: 'num' }, row.address), el('td', { class: 'num' }, row.unsigned), el('td', { class: 'num' }, row.signed),
    el('td', { class: 'num mono' }, row.hex),
    el('td', { class: 'num', title: row.msw ? `${row.msw.s32}` : '' }, pair(row.msw, 'u32')),
    el('td', { class: 'num', title: row.lsw ? `${row.lsw.s32}` : '' }, pair(row.lsw, 'u32')),
    el('td', { class: 'num' }, float(row.msw)), el('td', { class: 'num' }, float(row.lsw)))));
  $('#tool-table').hidden = false;
}

async function writeRegisters(e) {
  e.preventDefault();
  if (state.engineeringCode === null) return;
  const parsed = parseWords($('#tool-write-words').value);
  const fn = intOf('#tool-write-function');
  if (parsed.error || (fn === 6 && parsed.words.length !== 1)) {
    const key = parsed.error === 'bad' ? 'bus.tool.badWord' : parsed.error === 'tooMany' ? 'bus.tool.tooMany' : fn === 6 && !parsed.error ? 'bus.tool.oneWord' : 'bus.tool.noWords';
    showStatus($('#tool-status'), t(key, { token: parsed.token ?? '' }), 'error');
    return;
  }
  const arg = { slave: intOf('#tool-slave'), function: fn, address: intOf('#tool-write-address'), words: parsed.words, code: state.engineeringCode };
  const ok = await confirmAction(t('bus.tool.confirmTitle'), tCount('bus.tool.confirm', arg.words.length, {
    address: arg.address, slave: arg.slave, words: arg.words.join(' '), fn: String(fn).padStart(2, '0'),
  }, 'n'), t('bus.tool.write'), true);
  if (!ok) return;
  try {
    await query('RegisterToolWrite', arg);
    showStatus($('#tool-status'), tCount('bus.tool.written', arg.words.length, { address: arg.address }, 'n'), 'ok');
  } catch (err) {
    showStatus($('#tool-status'), describeFailure(err), 'error');
  }
}

function showAccess() {
  const engineering = state.engineeringCode !== null;
  $('#access-badge').textContent = t(engineering ? 'access.level.engineering' : 'access.level.user');
  $('#tool-write-lock').hidden = engineering;
  for (const e of $('#tool-write-form').querySelectorAll('input, select, button')) e.disabled = !engineering;
}

function bindAccess() {
  const accept = (access, code) => {
    // The host checks the code again with every write.
    state.engineeringCode = access === 'engineering' ? code : null;
    return access === 'engineering' ? null : t('bus.access.notEngineering');
  };
  bindAccessDialog(accept, showAccess);
}

async function main() {
  document.body.append(accessDialog({ hint: 'bus.access.text' }), confirmDialog());
  await initTexts();
  bindLanguageSelect($('#language'));
  bindDialogCloseButtons();
  const fragment = readFragment(location.hash);
  const link = $('#devices-link');
  if (fragment.conn !== null || fragment.dev !== null) {
    link.href = `device.html${makeFragment(fragment)}`;
    if (fragment.dev !== null) link.textContent = t('bus.backToDevice', { address: fragment.dev });
    link.hidden = false;
  } else if (/\/device\.html$/.test(document.referrer)) {
    // Back to the device page as it was (its fragment names the connection).
    link.addEventListener('click', (e) => { e.preventDefault(); history.back(); });
    link.hidden = false;
  }
  table = new VirtualTable($('#log-box'), { rowHeight: ROW_HEIGHT, createRow, renderRow });
  bindLog();
  bindFrame();
  bindAccess();
  showAccess();
  $('#tool-read-form').addEventListener('submit', readRegisters);
  $('#tool-write-form').addEventListener('submit', writeRegisters);
  const onError = (e) => { showStatus($('#log-status'), describeFailure(e), 'error'); return true; };
  poll(readLog, LOG_POLL_MS, { onError });
  poll(readStatistics, STATS_POLL_MS, { onError });
  await followDevice(fragment.dev);
}

/** The tool starts at registers the device has, and the device's live values
 *  are read while the view is open (as the dashboard would), if wanted. */
async function followDevice(address) {
  let device = null;
  try {
    const { byCode } = await loadProfiles(fetch, 'profiles/', languageCode());
    device = await findBusDevice(address, byCode);
  } catch {
    // No devices or no profiles: the tool keeps its plain defaults.
  }
  if (!device) return;
  const defaults = toolDefaults(device);
  $('#tool-slave').value = String(defaults.slave);
  $('#tool-address').value = String(defaults.address);
  $('#tool-count').value = String(defaults.count);
  if (address === null) return;
  $('#live-poll-text').textContent = t('bus.livePoll', { address: device.address });
  $('#live-poll-box').hidden = false;
  let poller = null;
  const follow = () => {
    poller?.stop();
    poller = $('#live-poll').checked ? pollLiveValues(device, { onError: () => true }) : null;
  };
  $('#live-poll').addEventListener('change', follow);
  window.addEventListener('pagehide', () => poller?.stop());
  follow();
}

main();

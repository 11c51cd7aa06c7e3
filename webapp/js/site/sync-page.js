// Sync on connect: the project devices of the connected line beside the
// starters found there; per device or for all, take the device's settings
// into the project or write the project's settings to the device (review,
// write, read back, a result per setting). Address and line settings need
// their own confirmation for each device.

import { queryJson } from '../lib/query.js';
import { t, languageCode } from '../lib/i18n.js';
import { el, $, showStatus, describeFailure, confirmAction } from '../lib/dom.js';
import { openProgress } from '../lib/progress-dialog.js';
import { loadProfiles, describeDevices, registersOfKind } from '../lib/profiles.js';
import { formatValue } from '../lib/format.js';
import { applyChanges, readValues } from '../lib/device-io.js';
import { infoText } from '../commissioning/info.js';
import { readBlocks } from './block-read.js';
import { SYNC, compareLine, writePlan, takeFromDevice, withIdentity, addFoundDevice, syncText, writeReport } from './line-sync.js';
import { startSitePage } from './page-start.js';
import {
  readOpenProject, writeOpenProject, connectedLine, profilesByModel, hostDevice,
  readSyncStates, writeSyncStates,
} from './open-project.js';

const state = { project: null, profiles: new Map(), byCode: new Map(), results: [], readings: new Map(), identities: new Map(), access: 'user', reports: new Map() };

const lang = () => languageCode();
const lineId = () => connectedLine();
const shown = (register, raw) => (raw === undefined ? '–' : formatValue(register, raw, lang()));
const label = (result) => result.device ? (result.device.tag || result.device.id) : t('site.sync.unknownTag', { address: result.address });

// ---- Reading the line ----

/** The devices of the connection's scan that answer now, with their
 *  settings and identity read; one that fell silent since counts as not
 *  found. */
async function readLine(progress) {
  const listed = describeDevices(await queryJson('GetDevicesJSON'), state.byCode);
  const found = [];
  state.readings = new Map();
  state.identities = new Map();
  let done = 0;
  for (const f of listed) {
    if (progress.signal.aborted) throw new Error(t('conn.cancelled'));
    done += 1;
    progress.found(done);
    if (!f.profile) found.push(f);
    else {
      const host = { ...f, label: `ID ${f.code}` };
      const settings = await readBlocks(host, registersOfKind(f.profile, 'setting'));
      if (!Object.keys(settings).length) continue;
      found.push(f);
      state.readings.set(f.address, settings);
      const info = await readBlocks(host, f.profile.deviceInfo ?? []);
      const [firmware, serial] = ['firmware_version', 'serial_number'].map((id) => (f.profile.deviceInfo ?? []).find((r) => r.id === id));
      state.identities.set(f.address, {
        firmware: firmware && info[firmware.id] !== undefined ? infoText(firmware, info[firmware.id]) : '',
        serial_number: serial && info[serial.id] !== undefined ? infoText(serial, info[serial.id]) : '',
      });
    }
  }
  return found;
}

async function compare() {
  if (!lineId()) {
    showStatus($('#sync-status'), t('site.sync.connectFirst'), 'error');
    return;
  }
  const progress = openProgress(t('site.sync.reading'));
  const began = performance.now();
  try {
    const found = await readLine(progress);
    $('#sync-summary').dataset.readMs = String(Math.round(performance.now() - began));
    state.found = found;
    recompare();
    showStatus($('#sync-status'), '');
  } catch (e) {
    showStatus($('#sync-status'), e?.code !== undefined ? describeFailure(e) : String(e?.message ?? e), 'error');
  } finally {
    progress.close();
  }
}

/** Compares again with what was read last (after the project changed). */
function recompare() {
  state.results = compareLine({ project: state.project, lineId: lineId(), profiles: state.profiles, found: state.found ?? [], readings: state.readings });
  const states = readSyncStates();
  const at = new Date().toISOString();
  for (const r of state.results) {
    if (!r.device) continue;
    // The identity read now goes to the report's cover, not into the project.
    const identity = r.kind === SYNC.MATCHES || r.kind === SYNC.DIFFERS ? state.identities.get(r.address) : undefined;
    states[r.device.id] = { ...syncText(r), at, identity };
  }
  writeSyncStates(states);
  render();
}

// ---- Table ----

function diffList(result) {
  if (!result.diffs.length) return null;
  const report = state.reports.get(result.address);
  return el('ul', { class: 'sync-diffs' }, result.diffs.map((row) => {
    const outcome = report?.get(row.register.id);
    return el('li', { class: row.line ? 'line' : undefined, dataset: { setting: row.register.id, outcome: outcome ?? '' } },
      `${row.register.name}: ${shown(row.register, row.project)} → ${shown(row.register, row.device)}`,
      outcome ? ` · ${t(`site.sync.outcome.${outcome}`)}` : '');
  }));
}

function actions(result) {
  const buttons = [];
  const act = (key, fn, cls = 'small') => el('button', { class: cls, dataset: { action: key }, onclick: fn }, t(`site.sync.action.${key}`));
  if (result.kind === SYNC.DIFFERS) buttons.push(act('take', () => take([result])), act('write', () => writeAll([result])));
  if (result.kind === SYNC.OTHER_MODEL) buttons.push(act('write', () => writeAll([result])));
  if (result.kind === SYNC.EXTRA && result.found.profile) buttons.push(act('add', () => addToProject(result)));
  return el('td', { class: 'commands' }, ...buttons.flatMap((b) => [b, ' ']));
}

function render() {
  const counts = {};
  $('#sync-rows').replaceChildren(...state.results.map((r) => {
    counts[r.kind] = (counts[r.kind] ?? 0) + 1;
    const text = syncText(r);
    return el('tr', { dataset: { address: String(r.address), kind: r.kind, device: r.device?.id ?? '' }, class: r.kind === SYNC.MATCHES ? '' : 'differs' },
      el('td', {}, label(r)), el('td', { class: 'num' }, String(r.address)),
      el('td', {}, r.device?.model ?? r.found?.profile?.model ?? `ID ${r.found?.code}`),
      el('td', { class: 'sync-state' }, t(text.key, text.params)),
      el('td', {}, diffList(r)), actions(r));
  }));
  $('#sync-summary').textContent = Object.entries(counts).map(([k, n]) => `${t(`site.sync.count.${k}`)}: ${n}`).join(' · ');
  const any = (kinds) => state.results.some((r) => kinds.includes(r.kind));
  $('#sync-take-all').disabled = !any([SYNC.DIFFERS]);
  $('#sync-write-all').disabled = !any([SYNC.DIFFERS]);
}

// ---- Taking into the project ----

function saveProject(project) {
  state.project = project;
  writeOpenProject(project).catch((e) => showStatus($('#sync-status'), describeFailure(e), 'error'));
}

function take(results) {
  let project = state.project;
  const time = new Date().toISOString();
  for (const r of results) {
    const profile = state.profiles.get(r.device.model);
    project = takeFromDevice(project, r.device.id, profile, state.readings.get(r.address) ?? {}, time);
    const identity = state.identities.get(r.address);
    if (identity) project = withIdentity(project, r.device.id, identity);
  }
  saveProject(project);
  recompare();
  showStatus($('#sync-status'), t('site.sync.taken', { count: results.length }), 'ok');
}

function addToProject(result) {
  saveProject(addFoundDevice(state.project, lineId(), result.found));
  recompare();
}

// ---- Writing to the devices ----

function reviewText(entries) {
  return entries.map(({ result, plan }) => [
    `${label(result)} (${result.address}):`,
    ...plan.changes.map((c) => `  ${c.register.name}: ${shown(c.register, c.from)} → ${shown(c.register, c.raw)}`),
    ...plan.held.map((h) => `  ${h.register.name}: ${t(`site.sync.held.${h.reason}`)}`),
    ...(plan.line.length ? [`  ${t('site.sync.lineLater', { count: plan.line.length })}`] : []),
  ].join('\n')).join('\n');
}

async function writeAndReadBack(host, changes) {
  const applied = await applyChanges(host, changes);
  const written = changes.filter((c) => applied.written.includes(c.register));
  const back = written.length ? await readValues(host, written.map((c) => c.register)) : {};
  return writeReport(changes, applied, back);
}

async function writeLineSettings(result, host, plan) {
  const lines = plan.line.map((c) => `${c.register.name}: ${shown(c.register, c.from)} → ${shown(c.register, c.raw)}`).join('\n');
  const ok = await confirmAction(t('site.sync.lineTitle', { tag: label(result) }), `${lines}\n\n${t('site.sync.lineWarning')}`, t('site.sync.lineDo'), true);
  if (!ok) return plan.line.map((c) => ({ register: c.register, outcome: 'declined' }));
  const applied = await applyChanges(host, plan.line);
  // The device now answers at its new settings: nothing to read back here.
  return plan.line.map((c) => ({ register: c.register, outcome: applied.written.includes(c.register) ? 'lineWritten' : 'failed' }));
}

async function writeAll(results) {
  const refused = results.filter((r) => writePlan(r, state.access).error);
  if (refused.length) {
    const text = syncText(refused[0]);
    showStatus($('#sync-status'), t('site.sync.refused', { tag: label(refused[0]), state: t(text.key, text.params) }), 'error');
    if (refused.length === results.length) return;
  }
  const entries = results.filter((r) => !refused.includes(r)).map((result) => ({ result, plan: writePlan(result, state.access) }))
    .filter((e) => e.plan.changes.length || e.plan.line.length);
  if (!entries.length) {
    showStatus($('#sync-status'), t('site.sync.nothingToWrite'), 'info');
    return;
  }
  if (!(await confirmAction(t('site.sync.reviewTitle'), reviewText(entries), t('site.sync.writeDo')))) return;
  let bad = 0;
  for (const { result, plan } of entries) {
    const host = hostDevice(result.device, state.profiles);
    const outcomes = plan.changes.length ? await writeAndReadBack(host, plan.changes) : [];
    if (plan.line.length) outcomes.push(...(await writeLineSettings(result, host, plan)));
    bad += outcomes.filter((o) => !['ok', 'lineWritten', 'declined'].includes(o.outcome)).length;
    state.reports.set(result.address, new Map(outcomes.map((o) => [o.register.id, o.outcome])));
    const back = await readBlocks(host, registersOfKind(host.profile, 'setting').filter((r) => !r.comm));
    state.readings.set(result.address, { ...state.readings.get(result.address), ...back });
  }
  recompare();
  showStatus($('#sync-status'), bad ? t('site.sync.writeFailed', { count: bad }) : t('site.sync.writeVerified'), bad ? 'error' : 'ok');
}

// ---- Page ----

async function main() {
  await startSitePage(state, render);
  const open = await readOpenProject();
  if (!open) {
    showStatus($('#sync-status'), t('site.noProject'), 'error');
    $('#sync-compare').disabled = true;
    return;
  }
  state.project = open.project;
  $('#site-name').textContent = open.project.site?.name ?? '';
  try {
    state.byCode = (await loadProfiles(fetch, 'profiles/', lang())).byCode;
    state.profiles = profilesByModel(state.byCode);
  } catch (e) {
    showStatus($('#sync-status'), `${t('profiles.missing')} ${describeFailure(e)}`, 'error');
  }
  const line = open.project.lines.find((l) => l.id === lineId());
  $('#line-connected').textContent = line ? t('site.line.connected', { line: `${line.id} ${line.name ?? ''}` }) : t('site.line.notConnected');
  $('#sync-compare').addEventListener('click', compare);
  $('#sync-take-all').addEventListener('click', () => take(state.results.filter((r) => r.kind === SYNC.DIFFERS)));
  $('#sync-write-all').addEventListener('click', () => writeAll(state.results.filter((r) => r.kind === SYNC.DIFFERS)));
  document.body.dataset.ready = 'true';
  if (line) compare();
}

main();

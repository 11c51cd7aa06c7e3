// The site project page: the open project's site, lines and devices; New,
// Open, Save and Save as; tags edited in place; settings edited offline;
// a new project from the devices of the connected line (#scan).

import { t, languageCode } from '../lib/i18n.js';
import { el, $, showStatus, confirmAction, confirmDialog, bindDialogCloseButtons, openDialog, describeFailure } from '../lib/dom.js';
import { initTexts, bindLanguageSelect } from '../lib/page-common.js';
import { loadProfiles, ACCESS_LEVELS } from '../lib/profiles.js';
import { accessDialog, bindAccessDialog } from '../lib/access-dialog.js';
import { progressDialog, openProgress } from '../lib/progress-dialog.js';
import { validateSiteProject } from './project.js';
import { fetchOpenSite, loadOpenSite, storeOpenSite, updateOpenSite, editOpenSite, markOpenSiteSaved, onOpenSiteStoreFailure, discardOpenSiteChanges, startNewSite } from './store.js';
import { openSiteFile, readSiteFile, writeSiteFile, saveSiteFileAs, siteFileFailureText, siteFileCode, problemLines } from './files.js';
import { changedDialog, askFileChanged } from './changed-dialog.js';
import { importDialog, importDeviceList, exportDeviceList } from './csv-view.js';
import { planDialogs, askLine, askStarter, askTemplate } from './plan-view.js';
import { starterOfHash } from './tree-model.js';
import { addLine, removeLine, addStarter, removeStarter, applyTemplate } from './planning.js';
import { projectFromScan, lineFromConnection, addScannedLine, connectArgForLine } from './scan.js';
import { manualConnect } from '../lib/connect.js';
import { setConnectedLine } from './open-project.js';
import { connectFailureReason } from '../lib/host-text.js';
import { makeFragment } from '../lib/session.js';
import { SCAN_KEY, OPEN_PATH_KEY } from './recent.js';
import { renderOfflineSettings, collectEdits, applyEdits } from './settings-view.js';


const state = { profiles: [], byModel: new Map(), byCode: new Map(), access: 'user', leaving: false };

const status = () => $('#site-status');
const open = () => loadOpenSite();
const nowText = () => new Date().toISOString().replace(/\.\d+Z$/, 'Z');

// ---- Showing the project ----

function lineText(line) {
  if (line.transport === 'tcp') return `TCP ${line.address}:${line.tcp_port}, ${line.timeout_ms} ms`;
  return `${line.port}, ${line.baud_rate} 8${line.parity}${line.stop_bits}, ${line.timeout_ms} ms`;
}

function settingsCount(device) {
  const entries = Object.values(device.settings ?? {});
  const edited = entries.filter((s) => s.source === 'edited').length;
  return edited ? t('site.devices.countEdited', { count: entries.length, edited }) : t('site.devices.count', { count: entries.length });
}

function editField(device, index, member) {
  const input = el('input', { id: `device-${index}-${member}`, value: device[member], autocomplete: 'off', 'aria-label': t(`site.devices.${member}`) });
  input.value = device[member];
  // Kept as typed, so closing the window at once still finds the change
  // unsaved; only this field travels, never the whole project.
  input.addEventListener('input', () => {
    editOpenSite(['devices', index, member], input.value);
    showFileState();
  });
  return el('td', {}, input);
}

function deviceRow(device, index) {
  const profile = state.byModel.get(device.model);
  return el('tr', { dataset: { device: device.id, address: String(device.address) } },
    editField(device, index, 'tag'),
    editField(device, index, 'location'),
    editField(device, index, 'notes'),
    el('td', {}, device.line),
    el('td', { class: 'num' }, String(device.address)),
    el('td', { class: 'model', title: profile?.name ?? '' }, device.model),
    el('td', { class: 'settings-count' }, settingsCount(device)),
    el('td', { class: 'row-actions' }, el('button', { type: 'button', class: 'small', dataset: { offline: String(index) }, disabled: !profile },
      t('site.devices.editSettings')),
    el('button', { type: 'button', class: 'small', dataset: { removeDevice: device.id }, 'aria-label': t('site.plan.removeStarter') }, '✕')));
}

function showFileState() {
  const site = open();
  $('#site-dirty').hidden = !site?.dirty;
  $('#site-path').textContent = site?.path ? site.path : site ? t('site.file.notSaved') : '';
  document.title = site ? `Tolvastra – ${site.project.site.name || t('site.title')}${site.dirty ? ' *' : ''}` : 'Tolvastra';
}

function render() {
  const site = open();
  $('#site-none').hidden = Boolean(site);
  $('#site-body').hidden = !site;
  for (const id of ['site-save', 'site-save-as', 'site-import', 'site-export']) $(`#${id}`).disabled = !site;
  showFileState();
  if (!site) return;
  const { project } = site;
  $('#site-name').value = project.site.name;
  $('#site-notes').value = project.site.notes;
  $('#site-lines-body').replaceChildren(...project.lines.map((line, i) => el('tr', {},
    el('td', {}, line.id), el('td', {}, line.name), el('td', {}, lineText(line)),
    el('td', { class: 'num' }, String(project.devices.filter((d) => d.line === line.id).length)),
    el('td', { class: 'row-actions' }, el('button', { type: 'button', class: 'small', dataset: { connect: String(i) } }, t('site.lines.connect')),
      el('button', { type: 'button', class: 'small', dataset: { removeLine: line.id }, 'aria-label': t('site.plan.removeLine') }, '✕')))));
  $('#plan-starter').disabled = project.lines.length === 0;
  $('#plan-template').disabled = project.devices.length === 0;
  $('#site-devices-body').replaceChildren(...project.devices.map(deviceRow));
  $('#site-devices-empty').hidden = project.devices.length > 0;
}

// ---- Unsaved changes ----

/** Asks before what would drop unsaved changes; true to go on, the changes
 *  then discarded. */
async function mayDropChanges() {
  const site = open();
  if (!site?.dirty) return true;
  const discard = await confirmAction(t('site.unsaved.title'), t('site.unsaved.question', { name: site.project.site.name || t('site.title') }), t('site.unsaved.discard'), true);
  if (!discard) return false;
  try {
    await discardOpenSiteChanges();
    return true;
  } catch (e) {
    showStatus(status(), siteFileFailureText(e), 'error');
    return false;
  }
}

function bindLeaving() {
  // Closing the window: the engine asks with its own question.
  window.addEventListener('beforeunload', (e) => {
    if (state.leaving || !open()?.dirty) return;
    e.preventDefault();
    e.returnValue = '';
  });
  // The program's own links ask in the program's language.
  for (const link of document.querySelectorAll('a[data-nav]')) {
    link.addEventListener('click', async (e) => {
      e.preventDefault();
      if (!(await mayDropChanges())) return;
      state.leaving = true;
      location.href = link.href;
    });
  }
}

// ---- File commands ----

function showProblems(result) {
  const head = result.path ? t('site.file.refused', { path: result.path }) : t('site.file.refusedNoPath');
  showStatus(status(), `${head}\n${problemLines(result.errors)}`, 'error');
}

async function takeOpened(result) {
  if (result.cancelled) return;
  if (!result.ok) { showProblems(result); return; }
  await storeOpenSite({ project: result.project, path: result.path, dirty: false, stamp: result.stamp ?? '' });
  render();
  const warned = result.warnings.length ? `\n${problemLines(result.warnings)}` : '';
  showStatus(status(), t('site.file.opened', { path: result.path }) + warned, result.warnings.length ? 'warn' : 'ok');
}

async function run(task) {
  try {
    await task();
  } catch (e) {
    showStatus(status(), siteFileFailureText(e), 'error');
  }
}

async function newProject() {
  if (!(await mayDropChanges())) return;
  await run(() => startNewSite(t('site.info.defaultName')));
  render();
  showStatus(status(), '');
  $('#site-name').select();
}

async function openProject() {
  if (!(await mayDropChanges())) return;
  await run(async () => { await takeOpened(await openSiteFile(state.profiles)); });
}

/** Refuses to save a project whose errors would make the file unopenable. */
function saveRefusal(project) {
  const errors = validateSiteProject(project, state.profiles).filter((p) => p.severity === 'error');
  return errors.length ? `${t('site.file.notSavedErrors')}\n${problemLines(errors)}` : null;
}

async function save(asNew) {
  const site = open();
  if (!site) return;
  const refusal = saveRefusal(site.project);
  if (refusal) { showStatus(status(), refusal, 'error'); return; }
  await run(async () => {
    const answer = asNew || !site.path ? await saveSiteFileAs(site.project) : await writeOrAsk(site);
    if (!answer || answer.cancelled) return;
    await markOpenSiteSaved({ path: answer.path, stamp: answer.stamp ?? '' });
    showFileState();
    showStatus(status(), t('site.file.saved', { path: answer.path }), 'ok');
  });
}

/** Saves over the file it came from; when another window or program
 *  changed it meanwhile, asks before anything is lost. Resolves the save's
 *  answer, or null when nothing was saved. */
async function writeOrAsk(site) {
  try {
    return await writeSiteFile(site.path, site.project, site.stamp);
  } catch (e) {
    if (siteFileCode(e) !== 'changedOnDisk') throw e;
  }
  const choice = await askFileChanged(site.path);
  if (choice === 'overwrite') return writeSiteFile(site.path, site.project, '');
  if (choice === 'saveAs') return saveSiteFileAs(site.project);
  if (choice === 'reload') {
    await takeOpened(await readSiteFile(site.path, state.profiles));
    return null;
  }
  showStatus(status(), t('site.changed.notSaved'), 'info');
  return null;
}

// ---- Planning by hand ----

/** Takes a planned change: the project as `change` answers it. */
function takePlan(change) {
  updateOpenSite((p) => { Object.assign(p, change(p)); });
  render();
}

async function planLine() {
  const line = await askLine(open().project);
  if (!line) return;
  takePlan((p) => addLine(p, line).project);
  showStatus(status(), t('site.plan.lineAdded', { name: line.name }), 'ok');
}

async function planStarter() {
  const starter = await askStarter(open().project, state.byModel);
  if (!starter) return;
  takePlan((p) => addStarter(p, starter, state.byModel.get(starter.model), nowText()).project);
  showStatus(status(), t('site.plan.starterAdded', { tag: starter.tag || starter.model, address: starter.address, line: starter.line }), 'ok');
}

async function planTemplate() {
  const answer = await askTemplate(open().project, state.byModel);
  if (!answer) return;
  takePlan((p) => applyTemplate(p, answer.settingId, answer.preview, nowText()));
  showStatus(status(), t('site.plan.templateTaken', { count: answer.preview.rows.length }), 'ok');
}

async function unplanLine(id) {
  const { project } = open();
  const count = project.devices.filter((d) => d.line === id).length;
  if (count && !(await confirmAction(t('site.plan.removeLine'), t('site.plan.removeLineQuestion', { line: id, count }), t('site.plan.remove'), true))) return;
  takePlan((p) => removeLine(p, id));
}

function unplanStarter(id) {
  takePlan((p) => removeStarter(p, id));
}

// ---- The device list as a spreadsheet ----

async function importCsv() {
  await run(async () => {
    const result = await importDeviceList(open().project, state.profiles);
    if (result.cancelled) return;
    if (result.error) { showStatus(status(), result.error, 'error'); return; }
    updateOpenSite((p) => { p.devices = result.project.devices; });
    render();
    showStatus(status(), t('site.csv.imported', result.counts), 'ok');
  });
}

async function exportCsv() {
  await run(async () => {
    const answer = await exportDeviceList(open().project);
    if (!answer.cancelled) showStatus(status(), t('site.csv.exported', { path: answer.path }), 'ok');
  });
}

// ---- Offline settings ----

async function editOffline(index) {
  const device = open().project.devices[index];
  const profile = state.byModel.get(device.model);
  $('#offline-title').textContent = t('site.offline.title', { tag: device.tag || device.id, address: device.address, model: device.model });
  $('#offline-access').textContent = t('settings.accessNote', { level: t(`access.level.${state.access}`) });
  showStatus($('#offline-status'), '');
  const rows = renderOfflineSettings($('#offline-groups'), device, profile, state.access);
  const dialog = $('#offline-dialog');
  const keep = (e) => {
    const { changes, errors } = collectEdits(rows, device.settings);
    if (errors.length) {
      e.preventDefault();
      showStatus($('#offline-status'), t('settings.fixErrors'), 'error');
      return;
    }
    if (!changes.length) return;
    updateOpenSite((p) => applyEdits(p.devices[index], changes, nowText()));
    showStatus(status(), t('site.offline.kept', { count: changes.length, tag: device.tag || device.id }), 'ok');
  };
  $('#offline-form').addEventListener('submit', keep);
  await openDialog(dialog);
  $('#offline-form').removeEventListener('submit', keep);
  render();
}

// ---- Connecting to a line ----

/** Connects to one line of the project (the program holds one connection at
 *  a time) and opens its devices; the project stays open meanwhile. */
async function connectLine(index) {
  const { project } = open();
  const line = project.lines[index];
  const arg = connectArgForLine(line, project.devices);
  const progress = openProgress(t('progress.connecting', { target: line.name || line.id }));
  let result;
  try {
    result = await manualConnect(arg, { signal: progress.signal, onProgress: (n) => progress.found(n) });
  } catch (e) {
    result = { error: e };
  } finally {
    progress.close();
  }
  if (result.cancelled) { showStatus(status(), t('conn.cancelled'), 'info'); return; }
  if (result.error) {
    showStatus(status(), connectFailureReason(result.error.message) ?? describeFailure(result.error), 'error');
    return;
  }
  state.leaving = true; // the project stays in the session for the other pages
  const conn = result.saved?.id ? Number(result.saved.id) : null;
  setConnectedLine(line.id, conn); // the overview, sync and report pages follow it
  location.href = `device.html${makeFragment({ conn, dev: result.devices[0]?.address })}`;
}

// ---- New project from the connected line ----

async function projectFromConnectedLine() {
  const scan = JSON.parse(sessionStorage.getItem(SCAN_KEY) ?? 'null');
  sessionStorage.removeItem(SCAN_KEY);
  history.replaceState(null, '', location.pathname);
  if (!scan) return;
  // A project already open may take the line as one more of its lines.
  const before = open();
  const addTo = before && await confirmAction(t('site.scan.addTitle'),
    t('site.scan.addQuestion', { name: before.project.site.name || t('site.title') }), t('site.scan.add'));
  if (!addTo && !(await mayDropChanges())) return;
  const progress = openProgress(t('site.scan.title'));
  // Marks for the benchmark (bench/site_scan.py): the reading of the starters.
  performance.mark('site-scan-read-start');
  try {
    const result = await projectFromScan(t('site.info.defaultName'), lineFromConnection(scan.arg), state.byCode, {
      signal: progress.signal,
      onProgress: ({ done, total, address }) => {
        progress.found(done);
        progress.detail(address === undefined ? t('site.scan.done') : t('site.scan.reading', { address, done: done + 1, total }));
      },
    });
    performance.mark('site-scan-read-end');
    if (result.cancelled) { showStatus(status(), t('site.scan.cancelled'), 'info'); return; }
    if (addTo) await storeOpenSite({ ...before, project: addScannedLine(before.project, result.project), dirty: true });
    else await storeOpenSite({ project: result.project, path: '', dirty: true });
    render();
    const notes = [t('site.scan.result', { count: result.project.devices.length })];
    if (result.unknown.length) notes.push(t('site.scan.unknown', { addresses: result.unknown.join(', ') }));
    for (const u of result.unread) notes.push(t('site.scan.unread', { address: u.address, count: u.count }));
    showStatus(status(), notes.join('\n'), result.unknown.length || result.unread.length ? 'warn' : 'ok');
    $('#site-devices-body input')?.focus();
  } catch (e) {
    showStatus(status(), describeFailure(e), 'error');
  } finally {
    progress.close();
  }
}

/** The starter the project tree leads to ("#starter=D3"): its row in view, its tag field focused. */
function showStarterOfHash() {
  const id = starterOfHash(location.hash);
  const row = id && document.querySelector(`#site-devices-body tr[data-device="${CSS.escape(id)}"]`);
  if (!row) return;
  row.scrollIntoView({ block: 'center' });
  row.querySelector('input')?.focus();
}

// ---- Start ----

function bindPage() {
  $('#site-new').addEventListener('click', newProject);
  $('#site-open').addEventListener('click', openProject);
  $('#site-save').addEventListener('click', () => save(false));
  $('#site-save-as').addEventListener('click', () => save(true));
  $('#site-import').addEventListener('click', importCsv);
  $('#site-export').addEventListener('click', exportCsv);
  for (const [id, member] of [['site-name', 'name'], ['site-notes', 'notes']]) {
    $(`#${id}`).addEventListener('input', () => {
      editOpenSite(['site', member], $(`#${id}`).value);
      showFileState();
    });
  }
  $('#site-lines-body').addEventListener('click', (e) => {
    const button = e.target.closest('button[data-connect]');
    if (button) connectLine(Number(button.dataset.connect));
    const remove = e.target.closest('button[data-remove-line]');
    if (remove) unplanLine(remove.dataset.removeLine);
  });
  $('#site-devices-body').addEventListener('click', (e) => {
    const button = e.target.closest('button[data-offline]');
    if (button) editOffline(Number(button.dataset.offline));
    const remove = e.target.closest('button[data-remove-device]');
    if (remove) unplanStarter(remove.dataset.removeDevice);
  });
  $('#plan-line').addEventListener('click', planLine);
  $('#plan-starter').addEventListener('click', planStarter);
  $('#plan-template').addEventListener('click', planTemplate);
  const showAccess = () => { $('#access-badge').textContent = t(`access.level.${state.access}`); };
  bindAccessDialog((access) => {
    if (ACCESS_LEVELS.includes(access)) state.access = access;
    return undefined;
  }, showAccess);
  showAccess();
}

async function loadProfileIndex() {
  const { profiles, byCode, failed } = await loadProfiles(fetch, 'profiles/', languageCode());
  state.profiles = profiles;
  state.byCode = byCode;
  state.byModel = new Map(profiles.map((p) => [p.model, p]));
  if (failed.length) showStatus(status(), t('site.profilesFailed', { names: failed.map((f) => f.name).join(', ') }), 'warn');
}

/** A recent project the start page asked to open. */
async function openRequested() {
  const path = sessionStorage.getItem(OPEN_PATH_KEY);
  if (!path) return;
  sessionStorage.removeItem(OPEN_PATH_KEY);
  if (!(await mayDropChanges())) return;
  await run(async () => { await takeOpened(await readSiteFile(path, state.profiles)); });
}

async function main() {
  document.body.append(accessDialog({ password: true }), progressDialog(), confirmDialog({ lines: true }), changedDialog(), importDialog(), ...planDialogs());
  await initTexts();
  bindDialogCloseButtons();
  bindLanguageSelect($('#language'), () => { state.leaving = true; });
  bindLeaving();
  bindPage();
  await loadProfileIndex();
  onOpenSiteStoreFailure((e) => showStatus(status(), siteFileFailureText(e), 'error'));
  await run(() => fetchOpenSite());
  render();
  showStarterOfHash();
  window.addEventListener('hashchange', showStarterOfHash);
  if (location.hash === '#scan') await projectFromConnectedLine();
  await openRequested();
}

main();

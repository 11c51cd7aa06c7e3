// Site report page: one PDF for the project, a cover with the site, the date
// and every device of every line (tag, model, address, firmware, serial
// number, sync state), then the commissioning report's page for each device
// of the connected line that answers now.

import { queryJson } from '../lib/query.js';
import { t, languageCode } from '../lib/i18n.js';
import { el, $, showStatus, describeFailure } from '../lib/dom.js';
import { initTexts, bindLanguageSelect } from '../lib/page-common.js';
import { progressDialog, openProgress } from '../lib/progress-dialog.js';
import { loadProfiles, describeDevices } from '../lib/profiles.js';
import { ReportView } from '../commissioning/report-view.js';
import { coverRows } from './report-cover.js';
import { readOpenProject, connectedLine, readSyncStates, profilesByModel } from './open-project.js';
import { dateTimeShort } from '../lib/formatters.js';

const COLUMNS = ['line', 'tag', 'model', 'address', 'firmware', 'serial', 'sync'];

/** The history record form of a project line, for the device pages' line text. */
function connOfLine(line) {
  if (!line) return null;
  if (line.transport === 'tcp') return { tcp: true, port: line.address, speed: line.tcp_port ?? 502 };
  return { tcp: false, port: line.port, speed: line.baud_rate, parity: line.parity, stopBits: line.stop_bits };
}

function coverTable(rows) {
  return el('table', {},
    el('thead', {}, el('tr', {}, COLUMNS.map((c) => el('th', {}, t(`site.report.col.${c}`))))),
    el('tbody', {}, rows.map((r) => el('tr', { dataset: { device: r.id } },
      COLUMNS.map((c) => el('td', {}, c === 'sync' ? t(r.sync.key, r.sync.params) : String(r[c])))))));
}

class SiteReportView extends ReportView {
  constructor(ctx, project) {
    super(ctx);
    this.project = project;
  }

  cover(rows) {
    const site = this.project.site ?? {};
    return el('section', { class: 'cover-page' },
      el('h1', {}, `${t('site.report.heading')}: ${site.name ?? ''}`),
      el('p', {}, `${t('cx.report.date')}: ${dateTimeShort(new Date(), languageCode())}`),
      site.notes ? el('p', { class: 'pre-line' }, site.notes) : null,
      el('h2', {}, t('site.report.devices', { count: rows.length })),
      coverTable(rows));
  }

  async build() {
    const status = $('#report-status');
    $('#report-pdf').disabled = $('#report-print').disabled = true;
    showStatus(status, t('settings.reading'), 'info');
    const states = readSyncStates();
    const identities = new Map(Object.entries(states).filter(([, v]) => v.identity).map(([id, v]) => [id, v.identity]));
    const rows = coverRows(this.project, states, identities);
    const pages = [this.cover(rows)];
    const missing = [];
    const chosen = this.ctx.pagesFor();
    const progress = openProgress(t('site.report.preparing'));
    $('#progress-found').textContent = ''; // pages, not devices found, are counted here
    try {
      // A device that does not answer now loses its page, not the report.
      for (const [i, { device, name }] of chosen.entries()) {
        if (progress.signal.aborted) {
          showStatus(status, t('site.report.cancelled'), 'info');
          return;
        }
        progress.detail(t('site.report.reading', { name, done: i + 1, total: chosen.length }));
        try {
          pages.push(await this.page(device, name));
        } catch (e) {
          missing.push(`${name}: ${e?.code !== undefined ? describeFailure(e) : String(e?.message ?? e)}`);
        }
      }
    } finally {
      progress.close();
    }
    if (missing.length) pages[0].append(el('p', { class: 'pre-line' }, `${t('site.report.missing')}\n${missing.join('\n')}`));
    $('#report').replaceChildren(...pages);
    $('#cover-preview').replaceChildren(...coverTable(rows).childNodes);
    $('#report-pdf').disabled = $('#report-print').disabled = false;
    const ready = t('cx.report.ready', { count: pages.length });
    showStatus(status, missing.length ? `${ready}\n${t('site.report.missing')}\n${missing.join('\n')}` : ready, missing.length ? 'warn' : 'ok');
  }
}

async function main() {
  document.body.append(progressDialog());
  await initTexts();
  bindLanguageSelect($('#language'));
  const open = await readOpenProject();
  if (!open) {
    showStatus($('#report-status'), t('site.noProject'), 'error');
    $('#report-build').disabled = true;
    return;
  }
  const { project } = open;
  $('#site-name').textContent = project.site?.name ?? '';
  $('#report-site').value = project.site?.name ?? '';
  let byCode = new Map();
  try {
    byCode = (await loadProfiles(fetch, 'profiles/', languageCode())).byCode;
  } catch (e) {
    showStatus($('#report-status'), `${t('profiles.missing')} ${describeFailure(e)}`, 'error');
  }
  const profiles = profilesByModel(byCode);
  const lineId = connectedLine();
  let live = [];
  if (lineId) {
    try {
      live = describeDevices(await queryJson('GetDevicesJSON'), byCode);
    } catch {
      // Without the bus the report is the cover alone.
    }
  }
  const ctx = {
    conn: connOfLine(project.lines.find((l) => l.id === lineId)),
    lang: () => languageCode(),
    known: () => [],
    byAddress: () => null,
    label: (d) => d.profile?.model ?? '',
    /** [{device, name}] of the connected line's project devices that were
     *  found with their own model. */
    pagesFor: () => project.devices
      .filter((d) => d.line === lineId)
      .sort((a, b) => a.address - b.address)
      .map((d) => ({ d, found: live.find((f) => f.address === d.address && f.profile?.model === d.model && profiles.has(d.model)) }))
      .filter((x) => x.found)
      .map(({ d, found }) => ({ device: found, name: `${d.tag || d.id} (${d.address})` })),
  };
  new SiteReportView(ctx, project);
  document.body.dataset.ready = 'true';
}

main();

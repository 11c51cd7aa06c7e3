// Report tab: one printable page per starter (site and name typed by the
// user, date, device information, settings, differences from defaults and
// the last recorded start), saved as PDF in the Documents folder or printed.

import { query, queryJson } from '../lib/query.js';
import { t, tCount } from '../lib/i18n.js';
import { el, $, showStatus, describeFailure } from '../lib/dom.js';
import { registersOfKind, deviceName } from '../lib/profiles.js';
import { formatValue, formatNumber, dateTimeText } from '../lib/format.js';
import { localText } from '../lib/profile-text.js';
import { readValues } from '../lib/device-io.js';
import { infoRows } from './info.js';
import { defaultsDiff } from './settings.js';
import { startFigures } from './start.js';
import { startRegisters, startRoles } from './roles.js';
import { reportChart, chartColumns } from './chart.js';
import { loadStarts } from './store.js';
import { readSettings } from './sources.js';
import { figureRows } from './recorder-view.js';

const SVG = 'http://www.w3.org/2000/svg';
const CHART_W = 600;
const CHART_H = 170;
// Room for the value axis on the left and the time axis below.
const PLOT = { left: 44, top: 8, right: 8, bottom: 30 };
const COLOURS = ['#0b6e99', '#d9480f', '#2f9e44', '#7048e8'];

function svgElement(name, attrs, text) {
  const node = document.createElementNS(SVG, name);
  Object.entries(attrs).forEach(([k, v]) => node.setAttribute(k, v));
  if (text !== undefined) node.textContent = text;
  return node;
}

/** The start's phase currents with a value axis in their unit, a time axis
 *  in seconds and, beside the chart, a legend of the lines. */
function svgChart(recording, registers, lang) {
  const w = CHART_W - PLOT.left - PLOT.right;
  const h = CHART_H - PLOT.top - PLOT.bottom;
  const { lines, yTicks, xTicks } = reportChart(recording, registers, w, h);
  const svg = svgElement('svg', { viewBox: `0 0 ${CHART_W} ${CHART_H}`, class: 'report-chart', role: 'img' });
  const plot = svgElement('g', { transform: `translate(${PLOT.left} ${PLOT.top})`, 'font-size': 10 });
  svg.append(plot);
  plot.append(svgElement('rect', { x: 0, y: 0, width: w, height: h, fill: 'none', stroke: '#999' }));
  for (const tick of yTicks) {
    plot.append(svgElement('line', { x1: 0, x2: w, y1: tick.y, y2: tick.y, stroke: '#ddd' }));
    plot.append(svgElement('text', { x: -4, y: tick.y + 3, 'text-anchor': 'end', class: 'y-tick' }, formatNumber(tick.value, 0, lang)));
  }
  for (const tick of xTicks) {
    plot.append(svgElement('text', { x: tick.x, y: h + 12, 'text-anchor': 'middle', class: 'x-tick' }, formatNumber(tick.value, 1, lang)));
  }
  const unit = registers[0]?.unit ?? '';
  plot.append(svgElement('text', { x: -PLOT.left + 2, y: -PLOT.top + 9, class: 'y-unit' }, unit));
  plot.append(svgElement('text', { x: w / 2, y: h + 25, 'text-anchor': 'middle', class: 'x-unit' }, t('cx.start.seconds')));
  lines.forEach((points, i) => {
    plot.append(svgElement('polyline', { points, fill: 'none', stroke: COLOURS[i % COLOURS.length], 'stroke-width': 1.5 }));
  });
  const legend = el('p', { class: 'report-legend' }, registers.map((r, i) => el('span', {},
    el('span', { class: 'swatch', style: `background:${COLOURS[i % COLOURS.length]}` }), ` ${localText(r.name, lang)} (${r.unit})`)));
  return el('div', { class: 'report-chart-box' }, svg, legend);
}

function chartSpan(recording) {
  const times = chartColumns(recording, [])[0];
  return (times.at(-1) ?? 0) - Math.min(0, times[0] ?? 0);
}

function halves(list) {
  const mid = Math.ceil(list.length / 2);
  return [list.slice(0, mid), list.slice(mid)];
}

export class ReportView {
  constructor(ctx) {
    this.ctx = ctx;
    $('#report-build').addEventListener('click', () => this.build());
    $('#report-pdf').addEventListener('click', () => this.savePdf());
    $('#report-print').addEventListener('click', () => this.print());
  }

  init() {
    $('#report-devices').replaceChildren(...this.ctx.known().map((d) => el('div', { class: 'field', dataset: { address: String(d.address) } },
      el('label', { class: 'check' }, el('input', { type: 'checkbox', checked: true, class: 'report-include' }), ' ', this.ctx.label(d)),
      el('input', { class: 'report-name', value: `${deviceName(d)} (${d.address})`, 'aria-label': t('cx.report.deviceName') }))));
  }

  chosen() {
    return [...document.querySelectorAll('#report-devices .field')]
      .filter((f) => f.querySelector('.report-include').checked)
      .map((f) => ({ device: this.ctx.byAddress(f.dataset.address), name: f.querySelector('.report-name').value.trim() }))
      .filter((c) => c.device);
  }

  async build() {
    const status = $('#report-status');
    const chosen = this.chosen();
    $('#report-pdf').disabled = $('#report-print').disabled = true;
    if (!chosen.length) {
      showStatus(status, t('cx.report.chooseDevices'), 'error');
      return;
    }
    showStatus(status, t('settings.reading'), 'info');
    const pages = [];
    try {
      for (const c of chosen) pages.push(await this.page(c.device, c.name || deviceName(c.device)));
    } catch (e) {
      showStatus(status, e?.code !== undefined ? describeFailure(e) : String(e?.message ?? e), 'error');
      return;
    }
    $('#report').replaceChildren(...pages);
    $('#report-pdf').disabled = $('#report-print').disabled = false;
    showStatus(status, tCount('cx.report.ready', pages.length), 'ok');
  }

  async page(device, name) {
    const lang = this.ctx.lang();
    const profile = device.profile;
    const info = await readValues(device, profile.deviceInfo ?? []);
    const values = await readSettings(device);
    const settings = registersOfKind(profile, 'setting');
    const diffs = defaultsDiff(profile, values, 'engineering');
    const site = $('#report-site').value.trim();
    const settingTable = (list) => el('table', {}, el('tbody', {}, list.map((r) => el('tr', {},
      el('td', {}, localText(r.name, lang)), el('td', {}, formatValue(r, values[r.id], lang))))));
    const [first, second] = halves(settings);
    const start = loadStarts(device)[0];
    const roles = startRoles(profile);
    const figures = start && roles ? startFigures(start, roles) : null;
    const regs = startRegisters(profile);
    return el('section', { class: 'report-page', dataset: { address: String(device.address) } },
      el('h1', {}, `${t('cx.report.heading')}: ${name}`),
      el('p', {}, [site && `${t('cx.report.site')}: ${site}`, `${t('cx.report.date')}: ${dateTimeText(new Date(), lang)}`].filter(Boolean).join(' · ')),
      el('div', { class: 'cols' },
        el('div', {}, el('h2', {}, t('cx.tab.info')), el('table', {}, el('tbody', {},
          infoRows(device, this.ctx.conn, info, lang).map((r) => el('tr', {}, el('td', {}, r.key ? t(r.key) : r.label), el('td', {}, r.text)))))),
        el('div', {}, el('h2', {}, t('cx.report.start')),
          figures ? el('table', {}, el('tbody', {}, figureRows(device, figures, lang))) : el('p', {}, t('cx.report.noStart')))),
      figures ? svgChart(start, regs.phases, lang) : null,
      figures ? el('p', {}, t('cx.report.chartCaption', { names: regs.phases.map((r) => localText(r.name, lang)).join(', '), seconds: formatNumber(chartSpan(start), 1, lang), peak: formatNumber(Math.max(...Object.values(figures.peaks).filter(Number.isFinite)), 1, lang) })) : null,
      el('h2', {}, t('cx.report.settings')),
      el('div', { class: 'cols' }, settingTable(first), settingTable(second)),
      el('h2', {}, t('cx.report.defaults')),
      diffs.length
        ? el('p', {}, diffs.map((d) => `${localText(d.register.name, lang)}: ${formatValue(d.register, d.raw, lang)} (${t('cx.defaults.default')} ${formatValue(d.register, d.def, lang)})`).join(' · '))
        : el('p', {}, t('cx.defaults.allDefault')),
      el('div', { class: 'sign' }, el('div', {}, t('cx.report.signTechnician')), el('div', {}, t('cx.report.signCustomer'))));
  }

  reportName() {
    const site = $('#report-site').value.trim() || t('cx.report.heading');
    return `${site} ${new Date().toISOString().slice(0, 10)}`;
  }

  pdfTitle() {
    const site = $('#report-site').value.trim();
    const names = this.chosen().map((c) => c.name || deviceName(c.device)).join(', ');
    return [t('cx.report.heading'), site, names].filter(Boolean).join(' – ');
  }

  async savePdf() {
    const status = $('#report-status');
    showStatus(status, t('cx.report.saving'), 'info');
    try {
      // The PDF's title is the page's: name the site and the devices.
      const pageTitle = document.title;
      document.title = this.pdfTitle();
      let answer;
      try {
        // The desktop's save dialog, in the program's language: a name is
        // proposed, and replacing a file is asked.
        answer = await queryJson('ReportSavePdf', {
          name: this.reportName(),
          title: t('cx.report.saveTitle'),
          accept: t('common.save'),
          cancel: t('common.cancel'),
          overwriteQuestion: t('site.file.overwrite'),
          overwriteAccept: t('site.file.replace'),
        });
      } finally {
        document.title = pageTitle;
      }
      if (answer.cancelled) {
        showStatus(status, t('cx.report.saveCancelled'), 'info');
        return;
      }
      const { path } = answer;
      showStatus(status, t('cx.report.saved', { path }), 'ok');
      $('#report-status').dataset.path = path;
    } catch (e) {
      showStatus(status, describeFailure(e), 'error');
    }
  }

  async print() {
    try {
      const { printed } = JSON.parse(await query('ReportPrint'));
      showStatus($('#report-status'), t(printed ? 'cx.report.printed' : 'cx.report.notPrinted'), printed ? 'ok' : 'info');
    } catch (e) {
      showStatus($('#report-status'), describeFailure(e), 'error');
    }
  }
}

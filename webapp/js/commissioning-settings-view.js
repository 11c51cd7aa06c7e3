// Compare, copy and factory-defaults tabs: settings of one model side by
// side, written to other starters after a review, or set back to defaults.

import { t } from './i18n.js';
import { el, $, showStatus, confirmAction, describeFailure } from './dom.js';
import { formatValue } from './format.js';
import { localText } from './profile-text.js';
import { readValues, applyChanges } from './device-io.js';
import { compareSettings, copyPlan, defaultsDiff, defaultsChanges } from './commissioning-settings.js';
import { SourcePicker, readSettings } from './commissioning-sources.js';

const nameOf = (ctx, register) => localText(register.name, ctx.lang());
const namesOf = (ctx, registers) => registers.map((r) => nameOf(ctx, r)).join(', ');

function errorText(e) {
  return e?.code !== undefined ? describeFailure(e) : String(e?.message ?? e);
}

/** Writes `changes` to `device`, then reads them back. Resolves
 *  {ok, text}: what was written and confirmed, or what failed. */
export async function writeAndVerify(ctx, device, changes) {
  const result = await applyChanges(device, changes, { tcp: ctx.tcp() });
  if (result.failed) {
    return { ok: false, text: t('cx.write.failed', { names: namesOf(ctx, result.failed.registers), message: errorText(result.failed.error), written: result.written.length }) };
  }
  const back = await readValues(device, changes.map((c) => c.register));
  const wrong = changes.filter((c) => back[c.register.id] !== c.raw);
  if (wrong.length) return { ok: false, text: t('cx.write.mismatch', { names: namesOf(ctx, wrong.map((c) => c.register)) }) };
  return { ok: true, text: t('cx.write.verified', { count: changes.length }) };
}

export class CompareView {
  constructor(ctx) {
    this.ctx = ctx;
    this.left = new SourcePicker(ctx, $('#compare-left'), $('#compare-left-file'));
    this.right = new SourcePicker(ctx, $('#compare-right'), $('#compare-right-file'));
    $('#compare-run').addEventListener('click', () => this.run());
  }

  init() {
    const known = this.ctx.known();
    this.left.fill(known[0]?.address);
    this.right.fill(known[1]?.address ?? known[0]?.address);
  }

  async run() {
    const status = $('#compare-status');
    showStatus(status, t('settings.reading'), 'info');
    $('#compare-table').replaceChildren();
    $('#compare-summary').textContent = '';
    let a;
    let b;
    try {
      a = await this.left.load();
      b = await this.right.load();
    } catch (e) {
      showStatus(status, errorText(e), 'error');
      return;
    }
    if (a.profile.model !== b.profile.model) {
      showStatus(status, t('cx.compare.models', { left: a.profile.model, right: b.profile.model }), 'error');
      return;
    }
    showStatus(status, '');
    const rows = compareSettings(a.profile, a.values, b.values);
    const locale = this.ctx.lang();
    const count = rows.filter((r) => r.differs).length;
    $('#compare-summary').textContent = t('cx.compare.summary', { count });
    $('#compare-table').replaceChildren(el('table', { id: 'compare-result' },
      el('thead', {}, el('tr', {}, el('th', {}, t('settings.name')), el('th', { class: 'num' }, a.label), el('th', { class: 'num' }, b.label))),
      el('tbody', {}, rows.map((r) => el('tr', { class: r.differs ? 'differs' : '', dataset: { id: r.register.id } },
        el('td', {}, nameOf(this.ctx, r.register)),
        el('td', { class: 'num' }, formatValue(r.register, r.left, locale)),
        el('td', { class: 'num' }, formatValue(r.register, r.right, locale)))))));
  }
}

export class CopyView {
  constructor(ctx) {
    this.ctx = ctx;
    this.plan = null;
    this.source = new SourcePicker(ctx, $('#copy-source'), $('#copy-source-file'), () => this.fillTargets());
    $('#copy-review').addEventListener('click', () => this.review());
    $('#copy-write').addEventListener('click', () => this.write());
  }

  init() {
    this.source.fill(this.ctx.known()[0]?.address);
    this.fillTargets();
  }

  accessChanged() {
    this.forget();
  }

  forget() {
    this.plan = null;
    $('#copy-write').disabled = true;
    $('#copy-plan').replaceChildren();
  }

  fillTargets() {
    this.forget();
    const device = this.source.device();
    const model = device ? device.profile.model : this.source.file ? this.source.fileProfile(this.source.file)?.model : null;
    const targets = this.ctx.known().filter((d) => d !== device && (!model || d.profile.model === model));
    $('#copy-targets').replaceChildren(...targets.map((d) => el('label', {},
      el('input', { type: 'checkbox', value: String(d.address), checked: true }), this.ctx.label(d))));
    if (!targets.length) $('#copy-targets').append(el('span', { class: 'hint' }, t('cx.copy.noTargets')));
  }

  chosenTargets() {
    return [...document.querySelectorAll('#copy-targets input:checked')].map((b) => this.ctx.byAddress(b.value)).filter(Boolean);
  }

  async review() {
    this.forget();
    const status = $('#copy-status');
    const targets = this.chosenTargets();
    if (!targets.length) {
      showStatus(status, t('cx.copy.chooseTargets'), 'error');
      return;
    }
    showStatus(status, t('settings.reading'), 'info');
    try {
      const source = await this.source.load();
      const read = [];
      for (const device of targets) read.push({ device, values: await readSettings(device) });
      this.plan = copyPlan(source.profile, source.values, read, this.ctx.access);
      showStatus(status, '');
    } catch (e) {
      showStatus(status, errorText(e), 'error');
      return;
    }
    this.renderPlan();
    $('#copy-write').disabled = !this.plan.some((p) => p.changes.length);
  }

  renderPlan(results = new Map()) {
    const locale = this.ctx.lang();
    $('#copy-plan').replaceChildren(el('div', { class: 'cx-plan' }, this.plan.map((p) => {
      const result = results.get(p.device.address);
      return el('section', { dataset: { address: String(p.device.address) } },
        el('h3', {}, this.ctx.label(p.device)),
        p.error ? el('p', { class: 'hint' }, t('cx.copy.otherModel'))
          : !p.changes.length ? el('p', { class: 'hint' }, t('cx.copy.nothing'))
            : el('table', {}, el('tbody', {}, p.changes.map((c) => el('tr', { class: 'differs', dataset: { id: c.register.id } },
              el('td', {}, nameOf(this.ctx, c.register)),
              el('td', { class: 'num' }, formatValue(c.register, c.from, locale)),
              el('td', {}, '→'),
              el('td', { class: 'num' }, formatValue(c.register, c.raw, locale)))))),
        p.held.length ? el('p', { class: 'hint' }, t('cx.copy.held', { names: p.held.map((h) => `${nameOf(this.ctx, h.register)} (${t(`cx.held.${h.reason}`)})`).join(', ') })) : null,
        result ? el('p', { class: result.ok ? 'result-ok copy-result' : 'result-fail copy-result' }, result.text) : null);
    })));
  }

  async write() {
    const work = this.plan.filter((p) => p.changes.length);
    const summary = work.map((p) => `${this.ctx.label(p.device)}: ${namesOf(this.ctx, p.changes.map((c) => c.register))}`).join('\n');
    if (!(await confirmAction(t('cx.copy.confirmTitle'), t('cx.copy.confirm', { list: summary }), t('cx.copy.write')))) return;
    $('#copy-write').disabled = true;
    const progress = $('#copy-progress');
    progress.hidden = false;
    progress.max = work.length;
    progress.value = 0;
    const results = new Map();
    for (const p of work) {
      showStatus($('#copy-status'), t('cx.copy.writing', { device: this.ctx.label(p.device) }), 'info');
      try {
        results.set(p.device.address, await writeAndVerify(this.ctx, p.device, p.changes));
      } catch (e) {
        results.set(p.device.address, { ok: false, text: errorText(e) });
      }
      progress.value += 1;
      this.renderPlan(results);
    }
    progress.hidden = true;
    const failed = [...results.values()].filter((r) => !r.ok).length;
    showStatus($('#copy-status'), failed ? t('cx.copy.someFailed', { failed, count: results.size }) : t('cx.copy.done', { count: results.size }), failed ? 'error' : 'ok');
  }
}

export class DefaultsView {
  constructor(ctx) {
    this.ctx = ctx;
    this.rows = [];
    this.device = null;
    this.reading = 0; // only the newest read may show its rows
    $('#defaults-read').addEventListener('click', () => this.read());
    $('#defaults-restore').addEventListener('click', () => this.restore());
    $('#defaults-device').addEventListener('change', () => this.read());
  }

  open() {
    if (!this.device) this.read();
  }

  accessChanged() {
    if (this.device) this.read();
  }

  async read(keepStatus = false) {
    this.device = this.ctx.byAddress($('#defaults-device').value);
    const status = $('#defaults-status');
    $('#defaults-restore').disabled = true;
    if (!this.device) return;
    const reading = ++this.reading;
    if (!keepStatus) showStatus(status, t('settings.reading'), 'info');
    try {
      const values = await readSettings(this.device);
      if (reading !== this.reading) return;
      this.rows = defaultsDiff(this.device.profile, values, this.ctx.access);
      if (!keepStatus) showStatus(status, this.rows.length ? '' : t('cx.defaults.allDefault'), 'ok');
    } catch (e) {
      if (reading !== this.reading) return;
      this.rows = [];
      showStatus(status, errorText(e), 'error');
    }
    this.render();
  }

  render() {
    const locale = this.ctx.lang();
    const note = (row) => (row.reason === 'line' ? t('cx.defaults.line')
      : row.reason === 'access' ? t('settings.locked', { level: t(`access.level.${row.register.access}`) }) : '');
    $('#defaults-table').replaceChildren(!this.rows.length ? '' : el('table', { id: 'defaults-result' },
      el('thead', {}, el('tr', {}, el('th', {}, ''), el('th', {}, t('settings.name')), el('th', { class: 'num' }, t('settings.current')),
        el('th', { class: 'num' }, t('cx.defaults.default')), el('th', {}, ''))),
      el('tbody', {}, this.rows.map((row) => el('tr', { class: 'differs', dataset: { id: row.register.id } },
        el('td', {}, el('input', { type: 'checkbox', 'aria-label': nameOf(this.ctx, row.register), disabled: !row.restorable, checked: row.restorable, dataset: { id: row.register.id } })),
        el('td', {}, nameOf(this.ctx, row.register)),
        el('td', { class: 'num' }, formatValue(row.register, row.raw, locale)),
        el('td', { class: 'num' }, formatValue(row.register, row.def, locale)),
        el('td', { class: 'hint' }, note(row)))))));
    $('#defaults-restore').disabled = !this.rows.some((r) => r.restorable);
  }

  async restore() {
    const chosen = new Set([...document.querySelectorAll('#defaults-table input:checked')].map((b) => b.dataset.id));
    const changes = defaultsChanges(this.rows, chosen);
    const status = $('#defaults-status');
    if (!changes.length) {
      showStatus(status, t('settings.nothing'), 'info');
      return;
    }
    const locale = this.ctx.lang();
    const list = changes.map((c) => `${nameOf(this.ctx, c.register)}: ${formatValue(c.register, this.rows.find((r) => r.register === c.register).raw, locale)} → ${formatValue(c.register, c.raw, locale)}`).join('\n');
    if (!(await confirmAction(t('cx.defaults.confirmTitle'), t('cx.defaults.confirm', { list }), t('cx.defaults.restoreShort')))) return;
    showStatus(status, t('settings.writing'), 'info');
    const device = this.device;
    let result;
    try {
      result = await writeAndVerify(this.ctx, device, changes);
    } catch (e) {
      result = { ok: false, text: errorText(e) };
    }
    await this.read(true);
    showStatus(status, result.text, result.ok ? 'ok' : 'error');
  }
}

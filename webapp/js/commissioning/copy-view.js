// Copy tab: settings of a starter or a backup written to several starters
// of the same model after a review, with a read-back result per device.

import { t, tCount } from '../lib/i18n.js';
import { el, $, showStatus, confirmAction } from '../lib/dom.js';
import { formatValue } from '../lib/format.js';
import { copyPlan } from './settings.js';
import { SourcePicker, readSettings } from './sources.js';
import { nameOf, namesOf, errorText, writeAndVerify } from './write.js';
import { preTicked } from '../lib/motor-policy.js';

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
      el('input', { type: 'checkbox', value: String(d.address), checked: preTicked() }), this.ctx.label(d))));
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
    showStatus($('#copy-status'), failed ? tCount('cx.copy.someFailed', results.size, { failed }) : tCount('cx.copy.done', results.size), failed ? 'error' : 'ok');
  }
}

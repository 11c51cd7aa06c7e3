// Compare tab: the settings of two sources of one model side by side.

import { t, tCount } from '../lib/i18n.js';
import { el, $, showStatus } from '../lib/dom.js';
import { formatValue } from '../lib/format.js';
import { compareSettings } from './settings.js';
import { SourcePicker } from './sources.js';
import { nameOf, errorText } from './write.js';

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
    $('#compare-summary').textContent = tCount('cx.compare.summary', count);
    $('#compare-table').replaceChildren(el('table', { id: 'compare-result' },
      el('thead', {}, el('tr', {}, el('th', {}, t('settings.name')), el('th', { class: 'num' }, a.label), el('th', { class: 'num' }, b.label))),
      el('tbody', {}, rows.map((r) => el('tr', { class: r.differs ? 'differs' : '', dataset: { id: r.register.id } },
        el('td', {}, nameOf(this.ctx, r.register)),
        el('td', { class: 'num' }, formatValue(r.register, r.left, locale)),
        el('td', { class: 'num' }, formatValue(r.register, r.right, locale)))))));
  }
}

// Device information tab: one table per starter of the connection.

import { t } from '../lib/i18n.js';
import { el, $, showStatus, describeFailure } from '../lib/dom.js';
import { readValues } from '../lib/device-io.js';
import { infoRows } from './info.js';

export class InfoView {
  constructor(ctx) {
    this.ctx = ctx;
    this.values = new Map(); // address -> identification values
    $('#info-read').addEventListener('click', () => this.read());
  }

  open() {
    if (!this.values.size) this.read();
  }

  /** Identification values of `device`, read once per page. */
  async valuesOf(device) {
    if (!this.values.has(device.address)) {
      this.values.set(device.address, await readValues(device, device.profile?.deviceInfo ?? []));
    }
    return this.values.get(device.address);
  }

  async read() {
    this.values.clear();
    const status = $('#info-status');
    showStatus(status, t('settings.reading'), 'info');
    const tables = [];
    try {
      for (const device of this.ctx.devices) tables.push(this.table(device, device.profile ? await this.valuesOf(device) : {}));
      showStatus(status, '');
    } catch (e) {
      showStatus(status, describeFailure(e), 'error');
    }
    $('#info-tables').replaceChildren(...tables);
  }

  table(device, values) {
    const rows = infoRows(device, this.ctx.conn, values, this.ctx.lang());
    return el('div', { class: 'card', dataset: { address: String(device.address) } },
      el('h3', {}, this.ctx.label(device)),
      el('table', {}, el('tbody', {}, rows.map((r) => el('tr', {}, el('td', {}, r.key ? t(r.key) : r.label), el('td', { class: 'mono' }, r.text))))));
  }
}

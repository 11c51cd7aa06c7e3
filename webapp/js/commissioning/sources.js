// Where settings come from on the commissioning page: a device of the bus
// (read now) or a backup file. A source is {label, profile, values, device}.

import { t } from '../lib/i18n.js';
import { registersOfKind } from '../lib/profiles.js';
import { readValues } from '../lib/device-io.js';
import { readBackup } from '../lib/backup.js';

const FILE = 'file';

/** Reads every setting of `device`; fails when none answered. */
export async function readSettings(device) {
  const values = await readValues(device, registersOfKind(device.profile, 'setting'));
  if (!Object.keys(values).length) throw new Error(t('cx.error.noAnswer', { device: device.address }));
  return values;
}

/** A <select> of devices plus "Backup file…", with its file input. */
export class SourcePicker {
  constructor(ctx, select, fileInput, onChange = () => {}) {
    Object.assign(this, { ctx, select, fileInput, onChange });
    this.file = null;
    select.addEventListener('change', () => {
      fileInput.hidden = select.value !== FILE;
      this.onChange();
    });
    fileInput.addEventListener('change', async () => {
      this.file = fileInput.files?.[0] ? await fileInput.files[0].text() : null;
      this.onChange();
    });
  }

  /** Fills the choices; `preferred` is the address to select. */
  fill(preferred) {
    const options = this.ctx.known().map((d) => new Option(this.ctx.label(d), String(d.address)));
    options.push(new Option(t('cx.source.file'), FILE));
    this.select.replaceChildren(...options);
    if (preferred !== undefined && this.ctx.byAddress(preferred)) this.select.value = String(preferred);
    this.fileInput.hidden = this.select.value !== FILE;
  }

  /** The chosen device, or null when a file is chosen. */
  device() {
    return this.select.value === FILE ? null : this.ctx.byAddress(this.select.value);
  }

  /** The profile of the chosen backup file's model, or null. */
  fileProfile(text) {
    let model = null;
    try { model = JSON.parse(text)?.model; } catch { return null; }
    return this.ctx.known().map((d) => d.profile).find((p) => p.model === model)
      ?? [...this.ctx.byCode.values()].find((p) => p.model === model) ?? null;
  }

  /** Loads the source; throws an Error with a readable message. */
  async load() {
    const device = this.device();
    if (device) return { label: this.ctx.label(device), profile: device.profile, values: await readSettings(device), device };
    if (!this.file) throw new Error(t('cx.error.noFile'));
    const profile = this.fileProfile(this.file);
    if (!profile) throw new Error(t('backup.error.notBackup'));
    const read = readBackup(this.file, profile);
    if (read.error) throw new Error(t(read.error, read.params));
    const b = read.backup;
    return { label: t('cx.source.fileLabel', { model: b.model, address: b.address, saved: b.savedAt.slice(0, 16).replace('T', ' ') }), profile, values: b.values, device: null };
  }
}

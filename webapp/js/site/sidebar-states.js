// The device page's sidebar: the live state of every listed device (the
// line overview's state badge), read round-robin between the dashboard's
// reads, a cycle every few seconds so the open device keeps the bus.

import { query } from '../lib/query.js';
import { t, languageCode } from '../lib/i18n.js';
import { el } from '../lib/dom.js';
import { formatValue } from '../lib/format.js';
import { exclusive } from '../lib/device-io.js';
import { LineCycle, overviewRoles, stateName } from './line-poll.js';

const PAUSE_MS = 2000;

/** Badge text and class of an overview entry. */
export function stateBadge(roles, entry, lang) {
  if (!entry.answered) return { text: t('site.state.silent'), cls: 'fail' };
  const name = stateName(roles.state, entry.values[roles.state?.id]);
  const trip = roles.trip && entry.values[roles.trip.id];
  const text = name === 'tripped' && trip !== undefined ? t('site.state.trippedBy', { cause: formatValue(roles.trip, trip, lang) }) : t(`site.state.${name}`);
  return { text, cls: name === 'tripped' ? 'fail' : name === 'ready' || name === 'unknown' ? '' : 'ok' };
}

export class SidebarStates {
  constructor(list) {
    this.list = list;
    this.run = 0;
  }

  /** Starts reading `devices` ({address, code, profile}); stops the last run. */
  watch(devices) {
    const run = ++this.run;
    const known = devices.filter((d) => d.profile).map((d) => ({ ...d, key: String(d.address), label: d.profile.model }));
    const roles = new Map(known.map((d) => [d.key, overviewRoles(d.profile)]));
    const cycle = new LineCycle(known, {
      api: (command, arg) => exclusive(async () => JSON.parse(await query(command, arg))),
      onDevice: (key, entry) => this.show(key, roles.get(key), entry),
    });
    const loop = async () => {
      while (run === this.run && known.length) {
        if (!(await cycle.runOnce(() => run !== this.run))) return;
        await new Promise((r) => setTimeout(r, PAUSE_MS));
      }
    };
    loop();
  }

  stop() {
    this.run += 1;
  }

  show(key, roles, entry) {
    const button = this.list.querySelector(`button[data-address="${key}"]`);
    if (!button) return;
    let badge = button.querySelector('.live-state');
    if (!badge) {
      badge = el('span', { class: 'badge live-state' });
      button.append(badge);
    }
    const { text, cls } = stateBadge(roles, entry, languageCode());
    badge.textContent = text;
    badge.className = `badge live-state ${cls}`;
    button.dataset.state = entry.answered ? stateName(roles.state, entry.values[roles.state?.id]) : 'silent';
  }
}

// The open connection's adapter on the device page: "adapter removed" the
// moment it is pulled (not after time-outs), a reconnect by itself when the
// same adapter (same by-id name) is plugged in again if the technician asked
// for that, and the converter's latency advice, once per converter.

import { query, queryJson } from '../lib/query.js';
import { t } from '../lib/i18n.js';
import { hostLine } from '../lib/host-text.js';
import { watchPorts, isSameAdapter } from '../lib/port-watch.js';

const AUTO_RECONNECT_KEY = 'tolvastra.reconnectWhenPluggedIn';
const LATENCY_SHOWN_KEY = 'tolvastra.latencyAdviceShown.';

/** Storage where the engine grants it; a page without it forgets choices. */
function storage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** What port changes mean for the open line. `pulled` is the adapter pulled
 *  from under it (null when none); returns the new `pulled` and the events:
 *  {kind: 'removed'|'returned', port}. An adapter counts as the same one by
 *  its by-id name when it has one, else by its device path. */
export function followAdapter(pulled, changes) {
  const events = [];
  for (const c of changes) {
    if (c.action === 'removed' && c.openLine) {
      pulled = c.port;
      events.push({ kind: 'removed', port: c.port });
    } else if (c.action === 'added' && pulled && isSameAdapter(c.port, pulled.link || pulled.path)) {
      events.push({ kind: 'returned', port: c.port });
      pulled = null;
    }
  }
  return { pulled, events };
}

/** Watches the open line's adapter. page: {setLost(bool), reconnect(port),
 *  detail (element), autoReconnect (checkbox)}; reconnect gets the name to
 *  connect to (the by-id name when the adapter has one). */
export function watchOpenAdapter(page) {
  const store = storage();
  page.autoReconnect.checked = store?.getItem(AUTO_RECONNECT_KEY) === '1';
  page.autoReconnect.addEventListener('change', () => store?.setItem(AUTO_RECONNECT_KEY, page.autoReconnect.checked ? '1' : '0'));
  let pulled = null;
  return watchPorts(query, ({ changes }) => {
    const next = followAdapter(pulled, changes);
    pulled = next.pulled;
    for (const { kind, port } of next.events) {
      const name = port.link || port.path;
      if (kind === 'removed') {
        page.setLost(true);
        page.detail.textContent = t('lost.adapterRemoved', { port: name });
      } else {
        page.detail.textContent = t('lost.adapterBack', { port: name });
        if (page.autoReconnect.checked) page.reconnect(name);
      }
    }
  });
}

/** Tells once per converter that its latency timer is high, with the
 *  command that lowers it. */
export async function showLatencyAdvice(banner) {
  let report;
  try {
    report = await queryJson('AdapterLatency');
  } catch {
    return; // no serial line, or a host without the command
  }
  if (!report.advice) return;
  const store = storage();
  const key = LATENCY_SHOWN_KEY + report.device;
  if (store?.getItem(key)) return;
  store?.setItem(key, '1');
  banner.querySelector('.detail').textContent = hostLine(report.advice);
  banner.querySelector('button').addEventListener('click', () => { banner.hidden = true; }, { once: true });
  banner.hidden = false;
}

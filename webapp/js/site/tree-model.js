// What the project tree beside every page shows: the site, its lines and
// their starters, where each leads and which one is where the user is. No
// page access here.

import { makeFragment } from '../lib/session.js';

/** The tree of `project` seen from `page` ("device.html") with `fragment`
 *  ({conn, dev}), `connected` the id of the line connected now (or null)
 *  and `conn` its history row. Each starter leads to its project entry and,
 *  while its line is connected, to its device page. */
export function treeModel(project, { page, fragment = {}, connected = null, conn = null, starter = null }) {
  const onLine = page === 'line.html' || page === 'sync.html';
  return {
    name: project.site.name,
    current: page === 'site.html' && !starter,
    lines: project.lines.map((line) => {
      const live = line.id === connected;
      const starters = project.devices.filter((d) => d.line === line.id).map((d) => ({
        id: d.id,
        label: `${d.tag || d.id} · ${d.address}`,
        model: d.model,
        entry: `site.html#starter=${encodeURIComponent(d.id)}`,
        device: live ? `device.html${makeFragment({ conn, dev: d.address })}` : null,
        current: (page === 'site.html' && starter === d.id) ||
          (live && ['device.html', 'commissioning.html'].includes(page) && fragment.dev === d.address),
      }));
      return {
        id: line.id, name: line.name, live, starters,
        current: live && onLine,
        holdsCurrent: starters.some((s) => s.current),
        overview: live ? 'line.html' : null,
      };
    }),
  };
}

/** The starter a project page link names ("#starter=D3"), or null. */
export function starterOfHash(hash) {
  const m = /(?:^#|&)starter=([^&]+)/.exec(String(hash ?? ''));
  return m ? decodeURIComponent(m[1]) : null;
}

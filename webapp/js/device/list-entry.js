// One entry of the device page's list: compact (a tag or the model, then
// the address and model), so that a line of sixteen starters fits the list
// of a small laptop; the tag comes from the open site project.

/** The project line the page's connection is: the one the line overview
 *  connected, else the serial line on the same port. */
export function projectLineOf(project, { lineId = null, conn = null } = {}) {
  const lines = project?.lines ?? [];
  const byId = lines.find((l) => l.id === lineId);
  if (byId) return byId;
  if (!conn || conn.tcp) return null;
  return lines.find((l) => l.transport === 'serial' && l.port === conn.port) ?? null;
}

/** Map of address to tag of the project's devices on `line`. */
export function tagsOf(project, line) {
  const tags = new Map();
  if (!line) return tags;
  for (const d of project.devices ?? []) {
    if (d.line === line.id && d.tag) tags.set(Number(d.address), String(d.tag));
  }
  return tags;
}

/** {title, detail, full}: the first line, the second (address and, under a
 *  tag, the model), and the whole name for the tooltip. */
export function entryTexts(tag, { model, address, name }) {
  const title = tag || model;
  const detail = tag ? `${address} · ${model}` : address;
  return { title, detail, full: [tag, name, address].filter(Boolean).join(' · ') };
}

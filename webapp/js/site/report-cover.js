// The site report's cover: one row per project device, line by line, with
// what the project knows of it and its last sync state. Pure.

/** Rows [{line, tag, model, address, firmware, serial, sync}] in line order
 *  then address order. `syncStates` is {deviceId: {key, params}}; a device
 *  never compared gets the key 'site.sync.state.notCompared'. `identities`
 *  (Map deviceId -> {firmware, serial_number}) read now win over the
 *  project's. */
export function coverRows(project, syncStates = {}, identities = new Map()) {
  const lineOrder = new Map(project.lines.map((l, i) => [l.id, i]));
  const lineName = new Map(project.lines.map((l) => [l.id, `${l.id} ${l.name ?? ''}`.trim()]));
  return [...project.devices]
    .sort((a, b) => (lineOrder.get(a.line) ?? 1e9) - (lineOrder.get(b.line) ?? 1e9) || a.address - b.address)
    .map((d) => {
      const identity = { ...d.identity, ...identities.get(d.id) };
      return {
        id: d.id,
        line: lineName.get(d.line) ?? d.line,
        tag: d.tag || d.id,
        model: d.model,
        address: d.address,
        firmware: identity.firmware || '–',
        serial: identity.serial_number || '–',
        sync: syncStates[d.id] ?? { key: 'site.sync.state.notCompared', params: {} },
      };
    });
}

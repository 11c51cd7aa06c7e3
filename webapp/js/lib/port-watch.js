// Serial adapters plugged and pulled, as WatchSerialPorts tells of them: the
// port list the forms offer, and the adapter of the open connection.

import { ABORTED, CANCELLED, NO_BRIDGE } from './failure-codes.js';

// Failures that mean no watch is possible here: nobody took the query, the
// page withdrew it, or the page runs outside the program.
const FINAL = [ABORTED, CANCELLED, NO_BRIDGE];

/** How a port is offered: its stable by-id name when it has one (it stays
 *  the same whichever socket the adapter is plugged into), with the maker,
 *  product and kernel name as its label. */
export function portOption(port) {
  const value = port.link || port.path || port.name;
  const label = [port.maker, port.product].filter(Boolean).join(' ');
  return { value, label: label ? `${label} (${port.name})` : port.name };
}

/** The port to put into an empty port field: the demo's line when there is
 *  one, else the one plugged adapter (a port with a stable by-id name) when
 *  there is exactly one, else "". A built-in UART is always there and seldom
 *  the bus, so it is offered but never preselected. `ports` are the watch's
 *  ports or ListSerialPortLinks' entries: both name the by-id link `link`. */
export function preselectedPort(ports, demo = null) {
  if (demo) return demo.port;
  const adapters = ports.filter((p) => p.link);
  return adapters.length === 1 ? adapters[0].link : '';
}

/** True when `port` (an event's port) is the adapter named `name` (a by-id
 *  link, a device path or a kernel name such as ttyUSB0). */
export function isSameAdapter(port, name) {
  const text = String(name ?? '');
  if (!text) return false;
  return [port.link, port.path, port.name].filter(Boolean).includes(text) || `/dev/${port.name}` === text;
}

/** Asks WatchSerialPorts again and again; `onAnswer({ports, changes, first})`
 *  is called with each answer (`first` for the one answered at once). Stops
 *  when `signal` aborts or the host has no such command (resolves then). */
export async function watchPorts(api, onAnswer, { signal, retryMs = 2000 } = {}) {
  let generation = null;
  while (!signal?.aborted) {
    let answer;
    try {
      answer = JSON.parse(await api('WatchSerialPorts', generation === null ? undefined : { generation }));
    } catch (e) {
      if (signal?.aborted || FINAL.includes(e?.code)) return;
      // A passing failure: ask again a little later, from the start.
      await new Promise((r) => setTimeout(r, retryMs));
      generation = null;
      continue;
    }
    const first = generation === null;
    generation = answer.generation;
    onAnswer({ ports: answer.ports ?? [], changes: first ? [] : answer.changes ?? [], first });
  }
}

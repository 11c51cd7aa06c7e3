// The ready entry of the demo: scripts/run-demo.sh puts demo-line.json, which
// names the simulator's line, into the per-user web application folder for as
// long as the simulator runs. The start page offers it as one click.

import { serialConnectArg } from './connect-args.js';

/** The connect argument of a demo-line.json text, or null when it is not a
 *  usable serial line. */
export function demoLineArg(json) {
  if (!json || typeof json !== 'object' || typeof json.port !== 'string') return null;
  const { arg } = serialConnectArg({
    port: json.port,
    baud: json.baud,
    parity: json.parity,
    stopBits: json.stopBits,
    minAddress: json.minAddress,
    maxAddress: json.maxAddress,
    timeout: json.timeout ?? 100,
  });
  return arg ?? null;
}

/** The demo line the demo script left, or null (the usual case). */
export async function readDemoLine(fetchImpl = globalThis.fetch) {
  try {
    const answer = await fetchImpl('demo-line.json');
    return answer.ok ? demoLineArg(await answer.json()) : null;
  } catch {
    return null;
  }
}

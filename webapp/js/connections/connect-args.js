// Checks the manual connection form and builds the ModbusConnect argument.
// Errors are language-file keys with parameters.

export const BAUD_RATES = [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200];
export const PARITIES = ['N', 'E', 'O'];
export const TIMEOUT_RANGE = [40, 5000];

/** The host's rule for a TCP address: four parts 0-255, first and last not 0. */
export function isIPv4(text) {
  const t = String(text ?? '');
  if (t.length < 7 || t.length > 15) return false;
  const parts = t.split('.');
  if (parts.length !== 4 || !parts.every((p) => /^\d{0,3}$/.test(p))) return false;
  const n = parts.map((p) => Number(p || '0'));
  return n.every((v) => v <= 255) && n[0] !== 0 && n[3] !== 0;
}

function intIn(text, lo, hi) {
  const t = String(text ?? '').trim();
  if (!/^\d+$/.test(t)) return NaN;
  const n = Number(t);
  return n >= lo && n <= hi ? n : NaN;
}

/** Serial port text: a name such as ttyUSB0 or an absolute device path. */
export function isPortName(text) {
  const t = String(text ?? '').trim();
  return t !== '' && !/[\s"\\]/.test(t) && (t.startsWith('/') ? !t.includes('/../') : !t.includes('/'));
}

/** form: {port, baud, parity, stopBits, minAddress, maxAddress, timeout,
 *  rs485, rtsDirection, ignoreEcho, quickSearch}; the direction, echo and
 *  quick-search options go into the argument only when asked for. */
export function serialConnectArg(form) {
  const errors = [];
  const port = String(form.port ?? '').trim();
  if (!isPortName(port)) errors.push({ field: 'port', key: 'error.port' });
  if (isIPv4(port)) errors.push({ field: 'port', key: 'error.portIsIp' });
  const baud = Number(form.baud);
  if (!BAUD_RATES.includes(baud)) errors.push({ field: 'baud', key: 'error.baud' });
  if (!PARITIES.includes(form.parity)) errors.push({ field: 'parity', key: 'error.parity' });
  const stopBits = Number(form.stopBits);
  if (stopBits !== 1 && stopBits !== 2) errors.push({ field: 'stopBits', key: 'error.stopBits' });
  const min = intIn(form.minAddress, 1, 247);
  const max = intIn(form.maxAddress, 1, 247);
  if (Number.isNaN(min)) errors.push({ field: 'minAddress', key: 'error.address' });
  if (Number.isNaN(max)) errors.push({ field: 'maxAddress', key: 'error.address' });
  if (min > max) errors.push({ field: 'maxAddress', key: 'error.addressOrder' });
  const timeout = intIn(form.timeout, ...TIMEOUT_RANGE);
  if (Number.isNaN(timeout)) errors.push({ field: 'timeout', key: 'error.timeout', params: { min: TIMEOUT_RANGE[0], max: TIMEOUT_RANGE[1] } });
  if (errors.length) return { errors };
  const arg = { port, baud_rate: baud, parity: form.parity, stop_bits: stopBits, min_address: min, max_address: max, timeout };
  if (form.rs485) arg.rs485 = true;
  if (form.rtsDirection) arg.rtsDirection = true;
  if (form.ignoreEcho) arg.ignore_echo = true;
  if (form.quickSearch) arg.quick_search = true;
  return { arg };
}

/** form: {host, ipPort, timeout, minUnit, maxUnit}; the gateway's units
 *  go into the argument only when they are more than unit 1 (the host asks
 *  unit 1 without them). */
export function tcpConnectArg(form) {
  const errors = [];
  const minUnit = form.minUnit === undefined ? 1 : intIn(form.minUnit, 1, 247);
  const maxUnit = form.maxUnit === undefined ? 1 : intIn(form.maxUnit, 1, 247);
  if (Number.isNaN(minUnit)) errors.push({ field: 'minUnit', key: 'error.address' });
  if (Number.isNaN(maxUnit)) errors.push({ field: 'maxUnit', key: 'error.address' });
  if (minUnit > maxUnit) errors.push({ field: 'maxUnit', key: 'error.addressOrder' });
  const host = String(form.host ?? '').trim();
  if (!isIPv4(host)) errors.push({ field: 'host', key: 'error.ip' });
  const ipPort = intIn(form.ipPort, 1, 65535);
  if (Number.isNaN(ipPort)) errors.push({ field: 'ipPort', key: 'error.ipPort' });
  const timeout = intIn(form.timeout, ...TIMEOUT_RANGE);
  if (Number.isNaN(timeout)) errors.push({ field: 'timeout', key: 'error.timeout', params: { min: TIMEOUT_RANGE[0], max: TIMEOUT_RANGE[1] } });
  if (errors.length) return { errors };
  const arg = { port: host, ipPort, timeout };
  if (minUnit !== 1 || maxUnit !== 1) Object.assign(arg, { min_address: minUnit, max_address: maxUnit });
  return { arg };
}

/** form: {port, bauds: [number], minAddress, maxAddress} of the automatic search. */
export function autoSearchArg(form) {
  const errors = [];
  const port = String(form.port ?? '').trim();
  if (!isPortName(port)) errors.push({ field: 'port', key: 'error.port' });
  if (isIPv4(port)) errors.push({ field: 'port', key: 'error.portIsIp' });
  const bauds = (form.bauds ?? []).map(Number).filter((b) => BAUD_RATES.includes(b));
  if (!bauds.length) errors.push({ field: 'bauds', key: 'error.noBaud' });
  const min = intIn(form.minAddress, 1, 247);
  const max = intIn(form.maxAddress, 1, 247);
  if (Number.isNaN(min)) errors.push({ field: 'minAddress', key: 'error.address' });
  if (Number.isNaN(max)) errors.push({ field: 'maxAddress', key: 'error.address' });
  if (min > max) errors.push({ field: 'maxAddress', key: 'error.addressOrder' });
  if (errors.length) return { errors };
  return { arg: { port, bauds, min, max } };
}

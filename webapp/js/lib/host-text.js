// The host answers in English. Its known messages are shown in the page's
// language: each pattern names a language key, its groups the key's
// placeholders. A message no pattern knows is shown as it came.

import { t } from './i18n.js';

const PATTERNS = [
  [/^Error connecting with the given parameters$/, 'host.connectFailed'],
  [/^Serial port (?<port>.+) does not exist \(is the adapter plugged in\?\)$/, 'host.portMissing'],
  [/^Permission denied on (?<port>.+): add yourself to the dialout group$/, 'host.permission'],
  [/^Serial port (?<port>.+) is busy: another program is using it \((?<holder>[^()]+, pid \d+)\)$/, 'host.portBusyBy'],
  [/^Serial port (?<port>.+) is busy: another program is using it$/, 'host.portBusy'],
  [/^Serial port (?<port>.+) cannot be locked: the stale lock file (?<file>\S+) of an ended program cannot be removed; remove it \(sudo rm \S+\) and try again$/, 'host.portStaleLock'],
  [/^(?<port>\S+) is not a serial port$/, 'host.notSerial'],
  [/^Cannot (?:open|use) serial port (?<port>\S+): (?<detail>.+)$/, 'host.cannotOpen'],
  [/^Baud rate (?<baud>\d+) is not supported by the serial port$/, 'host.baud'],
  [/^Cannot connect to (?<target>\S+): (?<detail>.+)$/, 'host.tcpFailed'],
  [/^Cannot use address (?<target>\S+): (?<detail>.+)$/, 'host.tcpFailed'],
  [/^TCP port (?<port>\d+) is not valid$/, 'host.tcpPort'],
  [/^The connection settings (?:are not a JSON object|name no port)$/, 'host.badSettings'],
  [/^The setting \S+ is not .+$/, 'host.badSettings'],
  [/^Parity '.' is not one of N, E or O$/, 'host.badSettings'],
  [/^Stop bits \d+ is neither 1 nor 2$/, 'host.badSettings'],
  [/^Connection interrupted$/, 'host.interrupted'],
  [/^The gateway answered, but its target device did not answer \(exception 0x0B\)/, 'host.gatewayTarget'],
  [/^(?<port>\S+) does not support RS-485 mode: a USB converter switches direction by itself; leave the option off$/, 'host.rs485Refused'],
  [/^(?<port>\S+) has no RTS line to switch direction with; leave the option off$/, 'host.noRts'],
  [/^The converter (?<device>\S+) holds received bytes for (?<ms>\d+) ms; lower it with: (?<command>.+)$/, 'host.latencyHigh'],
  [/^The search was stopped: a new search replaced it$/, 'host.searchReplaced'],
  [/^The search was cancelled$/, 'host.searchCancelled'],
  [/^The search was ended before it finished$/, 'host.searchEnded'],
  [/^Unable to start motor$/, 'host.startFailed'],
  [/^Unable to stop motor$/, 'host.stopFailed'],
  [/^Failed reading value from address (?<register>\d+)\. Device: .* at address (?<address>\d+)\.$/, 'host.readFailed'],
  [/^Failed setting .* Device: .* at address (?<address>\d+)\.$/, 'host.writeFailed'],
  [/^Failed updating device's address$/, 'host.addressFailed'],
  [/^Address (?<address>\d+) is taken: a device with identity code (?<code>\d+) answered there; nothing was written$/, 'host.addressTaken'],
  [/^Uknown access code$/, 'access.wrong'],
  [/^Now checking for updates$/, 'host.checkingUpdates'],
  [/^An error occurred while executing the (?:select |insert )?query$/, 'host.databaseFailed'],
  [/^Version (?<version>\S+), released (?<date>[\d-]+)$/, 'about.version'],
  [/^(?<maker>.+)\. All rights reserved\.$/, 'about.rights'],
  [/^Slave (?<slave>\d+) refused the request with exception (?<code>\d+) \((?<name>[^)]*)\)$/, 'host.toolException'],
  [/^Slave (?<slave>\d+) did not answer within the time-out$/, 'host.toolTimeout'],
  [/^The request to slave (?<slave>\d+) failed: (?<detail>.+)$/, 'host.toolFailed'],
  [/^The connection changed while this command ran: nothing more was sent$/, 'host.lineChanged'],
  [/^Slave (?<slave>\d+) did not confirm the value (?<value>\S+) for register (?<register>\d+): the device now holds (?<held>\S+), neither the old nor the new value: write again$/, 'host.writeCut'],
  [/^Slave (?<slave>\d+) did not confirm the value (?<value>\S+) for register (?<register>\d+): the device now holds (?<held>\S+): write again$/, 'host.writeUnconfirmed'],
  [/^Slave (?<slave>\d+) did not confirm the value (?<value>\S+) for register (?<register>\d+), and reading it back failed: the device may hold neither the old nor the new value: write again$/, 'host.writeUnknown'],
  [/^No connection is open$/, 'host.noConnection'],
  [/^Too many bus commands are waiting \((?<count>\d+)\); this one was not sent$/, 'host.busQueueFull'],
];

// The system's and the bus library's reasons that the host passes on inside
// its messages, by their English text.
const DETAILS = {
  'Connection refused': 'sys.connectionRefused',
  'Connection timed out': 'sys.timedOut',
  'No route to host': 'sys.noRoute',
  'Network is unreachable': 'sys.networkUnreachable',
  'Input/output error': 'sys.io',
  'No such file or directory': 'sys.noSuchFile',
  'Permission denied': 'sys.permission',
  'Device or resource busy': 'sys.busy',
  'Resource temporarily unavailable': 'sys.again',
  'Invalid argument': 'sys.invalidArgument',
  'No such device': 'sys.noDevice',
  'Broken pipe': 'sys.brokenPipe',
  'Connection reset by peer': 'sys.reset',
  'Invalid CRC': 'sys.badCrc',
  'Invalid data': 'sys.invalidData',
  'Too many data': 'sys.tooMuchData',
  'Response not from requested slave': 'sys.wrongSlave',
  'Invalid exception code': 'sys.invalidException',
  'the reply could not be proven to answer this request': 'sys.unproven',
  'the reply was cut short': 'sys.cutShort',
  "the line returned the request's own bytes": 'sys.echo',
  'the reply failed its check': 'sys.replyCheck',
  'the port failed': 'sys.portFailed',
};

/** A reason inside a host message in the page's language, where known. */
export function detailText(detail) {
  const text = String(detail ?? '').trim();
  return DETAILS[text] ? t(DETAILS[text]) : text;
}

/** The name of Modbus exception `code` in the page's language; `fallback`
 *  (the host's name) for a code the pages do not know. */
export function exceptionName(code, fallback = '') {
  const key = `bus.exc.${Number(code)}`;
  const text = t(key);
  return text === key ? fallback : text;
}

// Groups that carry a text of their own rather than a number or a name.
const translateGroups = (groups) => ({
  ...groups,
  ...(groups.detail !== undefined ? { detail: detailText(groups.detail) } : {}),
  ...(groups.name !== undefined && groups.code !== undefined ? { name: exceptionName(groups.code, groups.name) } : {}),
});

/** One line of a host message in the page's language, or null when the
 *  line is not one the pages know. */
export function knownHostLine(line) {
  const text = String(line ?? '').trim();
  for (const [pattern, key] of PATTERNS) {
    const m = pattern.exec(text);
    if (m) return t(key, translateGroups(m.groups ?? {}));
  }
  return null;
}

/** One line of a host message, translated where known. */
export function hostLine(line) {
  return knownHostLine(line) ?? String(line ?? '').trim();
}

/** The reason the host gives for a failed ModbusConnect: the lines after its
 *  first line and the request text it repeats (one line, as the pages send
 *  it); null when it gives none (nobody answered). */
export function connectFailureReason(message) {
  const lines = String(message ?? '').split('\n');
  const reason = lines.slice(2).map((l) => l.trim()).filter(Boolean);
  return reason.length ? reason.map(hostLine).join('\n') : null;
}

// The site project file (.tvsite): every line and device of a plant with its
// tags and settings. Parses, checks and writes the file's text; no page or
// host access here, so the pages and the tests share it as it is.
//
// Messages are language-file keys with parameters ({key, params}), each
// with the path of what it is about ("devices[3].address").

import { scaledToRaw, rawToScaled } from '../lib/format.js';

export const SITE_FORMAT = 'tolvastra-site';
export const SITE_VERSION = 1;
export const MAX_SITE_BYTES = 50 * 1024 * 1024;

export const BAUD_RATES = [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200];
const PARITIES = ['N', 'E', 'O'];
const SOURCES = ['device', 'edited'];

const msg = (key, params = {}) => ({ key, params });

/** An empty project named `name`. */
export function newSiteProject(name = '') {
  return { format: SITE_FORMAT, version: SITE_VERSION, site: { name: String(name), notes: '' }, lines: [], devices: [] };
}

/** Profiles by model, from a list of profiles or an existing Map. */
export function profilesByModel(profiles) {
  if (profiles instanceof Map) return profiles;
  return new Map((profiles ?? []).map((p) => [p.model, p]));
}

/** Size of a text in UTF-8 bytes, without encoding it when the answer is plain. */
export function utf8Size(text) {
  // Every UTF-16 unit takes one to three bytes: only the middle needs counting.
  if (text.length * 3 <= MAX_SITE_BYTES || text.length > MAX_SITE_BYTES) return text.length;
  return new TextEncoder().encode(text).length;
}

/** Line and column (both from 1) of a character offset in text. */
export function lineColumnAt(text, offset) {
  const before = text.slice(0, Math.max(0, offset));
  const lines = before.split('\n');
  return { line: lines.length, column: lines[lines.length - 1].length + 1 };
}

/** Where JSON.parse stopped, read from its message (engines differ: some
 *  give an offset, some a line and column, some nothing). */
function jsonErrorPlace(text, error) {
  const message = String(error?.message ?? '');
  const lc = /line (\d+) column (\d+)/.exec(message);
  if (lc) return { line: Number(lc[1]), column: Number(lc[2]) };
  const pos = /position (\d+)/.exec(message);
  if (pos) return lineColumnAt(text, Number(pos[1]));
  if (/end of (JSON )?(input|data)/i.test(message)) return lineColumnAt(text, text.length);
  return null;
}

/** Reads a project file's text. Answers {ok: true, project, warnings} or
 *  {ok: false, errors}; a refused file changes nothing the caller holds. */
export function parseSiteProject(text, profiles) {
  if (typeof text !== 'string') return refuse('', msg('site.error.notText'));
  const size = utf8Size(text);
  if (size > MAX_SITE_BYTES) {
    return refuse('', msg('site.error.tooLarge', { size: megabytes(size), limit: megabytes(MAX_SITE_BYTES) }));
  }
  let data;
  try {
    data = JSON.parse(text);
  } catch (e) {
    const place = jsonErrorPlace(text, e);
    return refuse('', place ? msg('site.error.brokenJsonAt', place) : msg('site.error.brokenJson'));
  }
  const head = headProblem(data);
  if (head) return refuse(head.path, head.message);
  const project = normalize(data);
  const problems = validateSiteProject(project, profiles);
  const errors = problems.filter((p) => p.severity === 'error').map(({ path, message }) => ({ path, message }));
  if (errors.length) return { ok: false, errors };
  const warnings = problems.filter((p) => p.severity === 'warning').map(({ path, message }) => ({ path, message }));
  return { ok: true, project, warnings };
}

function refuse(path, message) {
  return { ok: false, errors: [{ path, message }] };
}

function megabytes(bytes) {
  return Math.round((bytes / (1024 * 1024)) * 10) / 10;
}

/** Whether the file is a site project of a version this program reads. */
function headProblem(data) {
  if (!isObject(data) || data.format !== SITE_FORMAT) return { path: 'format', message: msg('site.error.notSite') };
  if (!Number.isInteger(data.version) || data.version < 1) {
    return { path: 'version', message: msg('site.error.badVersion', { version: String(data.version) }) };
  }
  if (data.version > SITE_VERSION) {
    return { path: 'version', message: msg('site.error.newerVersion', { version: data.version, supported: SITE_VERSION }) };
  }
  return null;
}

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

const text = (v) => (typeof v === 'string' ? v : '');

/** The project with every member in place (missing texts empty, missing
 *  lists empty); values are kept as found, for the checks to judge. */
function normalize(data) {
  const site = isObject(data.site) ? data.site : {};
  return {
    format: SITE_FORMAT,
    version: SITE_VERSION,
    site: { name: text(site.name), notes: text(site.notes) },
    lines: Array.isArray(data.lines) ? data.lines.map(normalizeLine) : data.lines,
    devices: Array.isArray(data.devices) ? data.devices.map(normalizeDevice) : data.devices,
  };
}

function normalizeLine(line) {
  if (!isObject(line)) return line;
  const base = { id: line.id, name: text(line.name), transport: line.transport };
  const timeout = { timeout_ms: line.timeout_ms };
  if (line.transport === 'tcp') return { ...base, address: line.address, tcp_port: line.tcp_port, ...timeout };
  return { ...base, port: line.port, baud_rate: line.baud_rate, parity: line.parity, stop_bits: line.stop_bits, ...timeout };
}

function normalizeDevice(d) {
  if (!isObject(d)) return d;
  const identity = isObject(d.identity) ? d.identity : {};
  return {
    id: d.id,
    line: d.line,
    address: d.address,
    model: d.model,
    tag: text(d.tag),
    location: text(d.location),
    notes: text(d.notes),
    identity: { firmware: text(identity.firmware), serial_number: text(identity.serial_number) },
    settings: isObject(d.settings) ? { ...d.settings } : d.settings ?? {},
    commissioning: Array.isArray(d.commissioning) ? d.commissioning : d.commissioning ?? [],
  };
}

/** Every problem of a project: [{path, severity, message}]. Errors make a
 *  file unfit to open or save; warnings are shown and kept. */
export function validateSiteProject(project, profiles) {
  const byModel = profilesByModel(profiles);
  const out = [];
  const error = (path, key, params) => out.push({ path, severity: 'error', message: msg(key, params) });
  const warning = (path, key, params) => out.push({ path, severity: 'warning', message: msg(key, params) });
  if (!Array.isArray(project?.lines)) error('lines', 'site.error.notList');
  if (!Array.isArray(project?.devices)) error('devices', 'site.error.notList');
  if (out.length) return out;
  const lineIds = checkLines(project.lines, error);
  checkDevices(project.devices, lineIds, byModel, error, warning);
  return out;
}

function checkLines(lines, error) {
  const ids = new Set();
  lines.forEach((line, i) => {
    const at = `lines[${i}]`;
    if (!isObject(line)) { error(at, 'site.error.notObject'); return; }
    if (typeof line.id !== 'string' || !line.id) error(`${at}.id`, 'site.error.missingId');
    else if (ids.has(line.id)) error(`${at}.id`, 'site.error.duplicateLineId', { id: line.id });
    else ids.add(line.id);
    if (line.transport === 'serial') checkSerialLine(line, at, error);
    else if (line.transport === 'tcp') checkTcpLine(line, at, error);
    else error(`${at}.transport`, 'site.error.transport', { transport: String(line.transport) });
    if (!Number.isInteger(line.timeout_ms) || line.timeout_ms < 1 || line.timeout_ms > 60000) {
      error(`${at}.timeout_ms`, 'site.error.timeout', { value: String(line.timeout_ms) });
    }
  });
  return ids;
}

function checkSerialLine(line, at, error) {
  if (typeof line.port !== 'string' || !line.port.trim()) error(`${at}.port`, 'site.error.port');
  if (!BAUD_RATES.includes(line.baud_rate)) error(`${at}.baud_rate`, 'site.error.baudRate', { value: String(line.baud_rate) });
  if (!PARITIES.includes(line.parity)) error(`${at}.parity`, 'site.error.parity', { value: String(line.parity) });
  if (line.stop_bits !== 1 && line.stop_bits !== 2) error(`${at}.stop_bits`, 'site.error.stopBits', { value: String(line.stop_bits) });
}

function checkTcpLine(line, at, error) {
  if (typeof line.address !== 'string' || !line.address.trim()) error(`${at}.address`, 'site.error.host');
  if (!Number.isInteger(line.tcp_port) || line.tcp_port < 1 || line.tcp_port > 65535) {
    error(`${at}.tcp_port`, 'site.error.tcpPort', { value: String(line.tcp_port) });
  }
}

function checkDevices(devices, lineIds, byModel, error, warning) {
  const ids = new Set();
  const taken = new Map(); // "line/address" -> index of the first device there
  devices.forEach((d, i) => {
    const at = `devices[${i}]`;
    if (!isObject(d)) { error(at, 'site.error.notObject'); return; }
    if (typeof d.id !== 'string' || !d.id) error(`${at}.id`, 'site.error.missingId');
    else if (ids.has(d.id)) error(`${at}.id`, 'site.error.duplicateDeviceId', { id: d.id });
    else ids.add(d.id);
    if (!lineIds.has(d.line)) error(`${at}.line`, 'site.error.unknownLine', { line: String(d.line) });
    if (!Number.isInteger(d.address) || d.address < 1 || d.address > 247) {
      error(`${at}.address`, 'site.error.addressRange', { address: String(d.address) });
    } else {
      const place = `${d.line}/${d.address}`;
      if (taken.has(place)) {
        error(`${at}.address`, 'site.error.addressTaken', { address: d.address, line: String(d.line), other: `devices[${taken.get(place)}]` });
      } else {
        taken.set(place, i);
      }
    }
    const profile = byModel.get(d.model);
    if (!profile) error(`${at}.model`, 'site.error.unknownModel', { model: String(d.model) });
    else checkSettings(d.settings, profile, `${at}.settings`, error, warning);
    if (!Array.isArray(d.commissioning)) error(`${at}.commissioning`, 'site.error.notList');
  });
}

/** Setting registers of a profile by id. */
export function settingRegisters(profile) {
  return new Map((profile?.registers ?? []).filter((r) => r.kind === 'setting').map((r) => [r.id, r]));
}

function checkSettings(settings, profile, at, error, warning) {
  if (!isObject(settings)) { error(at, 'site.error.notObject'); return; }
  const registers = settingRegisters(profile);
  for (const [key, entry] of Object.entries(settings)) {
    const path = `${at}.${key}`;
    const register = registers.get(key);
    if (!register) { warning(path, 'site.error.unknownSetting', { key, model: profile.model }); continue; }
    if (!isObject(entry)) { error(path, 'site.error.notObject'); continue; }
    // A value typed into the project must fit; one read from a starter is
    // what the starter holds, so it is flagged but kept.
    const problem = settingValueProblem(register, entry.value);
    const report = entry.source === 'device' && typeof entry.value === 'number' ? warning : error;
    if (problem) report(`${path}.value`, problem.key, { key, ...problem.params });
    if (entry.time !== undefined && (typeof entry.time !== 'string' || Number.isNaN(Date.parse(entry.time)))) {
      error(`${path}.time`, 'site.error.time', { value: String(entry.time) });
    }
    if (!SOURCES.includes(entry.source)) error(`${path}.source`, 'site.error.source', { value: String(entry.source) });
  }
}

/** Why a stored (engineering) value does not fit its register, or null. */
export function settingValueProblem(register, value) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return msg('site.error.notNumber', { value: String(value) });
  if (register.choices?.length) {
    if (register.choices.some((c) => Number(c.value) === value)) return null;
    return msg('site.error.notChoice', { value });
  }
  const raw = scaledToRaw(value, register);
  const min = register.min === undefined ? -Infinity : Number(register.min);
  const max = register.max === undefined ? Infinity : Number(register.max);
  if (raw === null || raw < min || raw > max) {
    return msg('site.error.settingRange', {
      value,
      min: register.min === undefined ? '' : rawToScaled(min, register),
      max: register.max === undefined ? '' : rawToScaled(max, register),
      unit: register.unit ?? '',
    });
  }
  return null;
}

/** The project's text as written to disk: members in a fixed order,
 *  indented by two spaces, ending with a new line. */
export function serializeSiteProject(project) {
  const ordered = normalize(project);
  ordered.devices = (ordered.devices ?? []).map((d) => ({ ...d, settings: orderedSettings(d.settings) }));
  return `${JSON.stringify(ordered, null, 2)}\n`;
}

function orderedSettings(settings) {
  const out = {};
  for (const [key, s] of Object.entries(settings ?? {})) out[key] = { value: s.value, time: s.time, source: s.source };
  return out;
}

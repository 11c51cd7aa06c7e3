// Planning a site before it exists: lines and starters added and removed by
// hand, each new starter's target settings from its profile's defaults, a
// setting for every starter of one model at once (reviewed before it is
// taken), and what would clash flagged while it is typed. Every change
// answers a new project; no page or host access here.
//
// Messages are language-file keys with parameters ({key, params}).

import { rawToScaled } from '../lib/format.js';
import { settingRegisters, settingValueProblem, BAUD_RATES } from './project.js';

const msg = (key, params = {}) => ({ key, params });

function freeId(list, prefix) {
  let n = list.length + 1;
  while (list.some((x) => x.id === `${prefix}${n}`)) n += 1;
  return `${prefix}${n}`;
}

// ---- Lines ----

/** What the line typed would clash with: [{field, message}]. Two lines on
 *  one serial port are one bus, so their settings must agree; two TCP
 *  lines to one gateway port are the same line. `exceptId` is the line
 *  being edited. */
export function lineProblems(project, line, exceptId = null) {
  const out = [];
  const others = project.lines.filter((l) => l.id !== exceptId);
  if (!String(line.name ?? '').trim()) out.push({ field: 'name', message: msg('site.plan.nameNeeded') });
  if (others.some((l) => l.name.trim() === String(line.name).trim() && line.name.trim())) {
    out.push({ field: 'name', message: msg('site.plan.nameTaken', { name: line.name }) });
  }
  if (line.transport === 'tcp') {
    if (!String(line.address ?? '').trim()) out.push({ field: 'address', message: msg('site.error.host') });
    const same = others.find((l) => l.transport === 'tcp' && l.address === line.address && l.tcp_port === line.tcp_port);
    if (same) out.push({ field: 'address', message: msg('site.plan.sameGateway', { line: same.name || same.id }) });
    return out;
  }
  if (!String(line.port ?? '').trim()) out.push({ field: 'port', message: msg('site.error.port') });
  if (!BAUD_RATES.includes(line.baud_rate)) out.push({ field: 'baud_rate', message: msg('site.error.baudRate', { value: String(line.baud_rate) }) });
  const shared = others.find((l) => l.transport === 'serial' && l.port === line.port && String(line.port).trim());
  if (shared && (shared.baud_rate !== line.baud_rate || shared.parity !== line.parity || shared.stop_bits !== line.stop_bits)) {
    out.push({
      field: 'port',
      message: msg('site.plan.portSettingsDiffer', { port: line.port, line: shared.name || shared.id, settings: `${shared.baud_rate} 8${shared.parity}${shared.stop_bits}` }),
    });
  }
  return out;
}

/** `project` with `line` added under a free id: {project, id}. */
export function addLine(project, line) {
  const next = structuredClone(project);
  const id = freeId(next.lines, 'L');
  next.lines.push({ ...line, id });
  return { project: next, id };
}

/** `project` without the line `id` and its starters. */
export function removeLine(project, id) {
  const next = structuredClone(project);
  next.lines = next.lines.filter((l) => l.id !== id);
  next.devices = next.devices.filter((d) => d.line !== id);
  return next;
}

// ---- Starters ----

/** What the starter typed would clash with: [{field, message}]. */
export function starterProblems(project, starter, byModel, exceptId = null) {
  const out = [];
  if (!project.lines.some((l) => l.id === starter.line)) out.push({ field: 'line', message: msg('site.plan.lineNeeded') });
  if (!byModel.has(starter.model)) out.push({ field: 'model', message: msg('site.csv.unknownModel', { model: String(starter.model ?? '') }) });
  const address = Number(starter.address);
  if (!Number.isInteger(address) || address < 1 || address > 247) {
    out.push({ field: 'address', message: msg('site.csv.badAddress', { address: String(starter.address ?? '') }) });
  } else {
    const there = project.devices.find((d) => d.id !== exceptId && d.line === starter.line && d.address === address);
    if (there) out.push({ field: 'address', message: msg('site.plan.addressTaken', { address, tag: there.tag || there.id }) });
  }
  const tag = String(starter.tag ?? '').trim();
  const named = tag && project.devices.find((d) => d.id !== exceptId && d.tag.trim() === tag);
  if (named) out.push({ field: 'tag', message: msg('site.plan.tagTaken', { tag, line: named.line, address: named.address }), warning: true });
  return out;
}

/** A starter's target settings: every setting of its profile at the
 *  profile's default, as values to write; its Modbus address the one it is
 *  planned at. The serial settings of its port are left out: the factory's
 *  would cut a starter off a line that runs at other settings, so the
 *  starter keeps what it answers on its line with. */
export function defaultTargets(profile, time, address) {
  const out = {};
  for (const register of settingRegisters(profile).values()) {
    if (register.group === 'comm' && register.id !== 'modbus_address') continue;
    if (register.id === 'modbus_address') {
      if (address !== undefined) out[register.id] = { value: address, time, source: 'edited' };
      continue;
    }
    if (register.default === undefined) continue;
    const raw = typeof register.default === 'string' ? Number(register.default) : register.default;
    if (!Number.isFinite(raw)) continue;
    out[register.id] = { value: rawToScaled(raw, register), time, source: 'edited' };
  }
  return out;
}

/** `project` with a new starter (line, address, model, tag, location) and
 *  its profile's defaults as its targets: {project, id}. */
export function addStarter(project, starter, profile, time) {
  const next = structuredClone(project);
  const id = freeId(next.devices, 'D');
  next.devices.push({
    id, line: starter.line, address: Number(starter.address), model: starter.model,
    tag: String(starter.tag ?? ''), location: String(starter.location ?? ''), notes: '',
    identity: { firmware: '', serial_number: '' },
    settings: defaultTargets(profile, time, Number(starter.address)), commissioning: [],
  });
  return { project: next, id };
}

export function removeStarter(project, id) {
  const next = structuredClone(project);
  next.devices = next.devices.filter((d) => d.id !== id);
  return next;
}

// ---- A setting for every starter of a model ----

/** What setting `settingId` to `value` on every `model` starter would do:
 *  {rows: [{device, tag, from, to}], problem} with `from` the value the
 *  project has now (undefined when none); rows already at the value are
 *  left out. `problem` (a message) when the value does not fit. */
export function templatePreview(project, model, settingId, value, profile) {
  const register = settingRegisters(profile).get(settingId);
  if (!register) return { rows: [], problem: msg('site.plan.noSuchSetting', { key: settingId, model }) };
  const problem = settingValueProblem(register, value);
  if (problem) return { rows: [], problem };
  const rows = [];
  project.devices.forEach((d, device) => {
    if (d.model !== model) return;
    const from = d.settings?.[settingId]?.value;
    if (from !== value) rows.push({ device, tag: d.tag || d.id, from, to: value });
  });
  return { rows, problem: null };
}

/** `project` with the rows of a template preview taken in, as values to write. */
export function applyTemplate(project, settingId, preview, time) {
  const next = structuredClone(project);
  for (const { device, to } of preview.rows) next.devices[device].settings[settingId] = { value: to, time, source: 'edited' };
  return next;
}

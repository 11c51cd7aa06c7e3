// Device profiles: which soft starter model a device-ID code means, its
// registers, and the exact arguments of the host's device commands.

import { localText } from './profile-text.js';

export const ACCESS_LEVELS = ['user', 'sales', 'engineering'];

// The host copies keys into its answer without escaping, so keys stay plain.
const SAFE_ID = /^[A-Za-z0-9_.-]+$/;

// update-props texts of the host, by the profile's comm field.
const UPDATE_PROPS = { address: 'address', baudRate: 'baudRate', parity: 'parity', stopBits: 'stopBit' };
// Comm settings are written last and in this order: the new address first,
// so that the line changes that follow go to the device's new address.
const COMM_ORDER = ['address', 'baudRate', 'parity', 'stopBits'];

/** Number from a JSON number or a decimal / "0x" hexadecimal text; NaN else. */
export function parseCode(v) {
  if (typeof v === 'number') return v;
  const t = String(v ?? '').trim();
  if (/^0x[0-9a-f]+$/i.test(t)) return parseInt(t, 16);
  if (/^\d+$/.test(t)) return parseInt(t, 10);
  return NaN;
}

/** Checks one profile; returns a list of problems (empty when usable). */
export function profileProblems(profile) {
  const problems = [];
  if (!profile || typeof profile !== 'object') return ['not an object'];
  if (Number.isNaN(parseCode(profile.deviceIdCode))) problems.push('deviceIdCode');
  if (!Array.isArray(profile.registers)) return [...problems, 'registers'];
  const seen = new Set();
  for (const r of profile.registers) {
    if (!SAFE_ID.test(String(r.id))) problems.push(`register id ${r.id}`);
    if (seen.has(r.id)) problems.push(`duplicate register id ${r.id}`);
    seen.add(r.id);
    if (Number.isNaN(parseCode(r.register))) problems.push(`register address of ${r.id}`);
  }
  return problems;
}

/** Index of usable profiles by device-ID code. */
export function indexProfiles(profiles) {
  const byCode = new Map();
  for (const p of profiles) {
    if (profileProblems(p).length === 0) byCode.set(parseCode(p.deviceIdCode), p);
  }
  return byCode;
}

/** The profile with every text in language `lang` (plain strings, as the
 *  pages show them). Choices keep their English name as `en`, which is what
 *  the pages recognise states by. */
export function localizeProfile(profile, lang) {
  const text = (v) => localText(v, lang);
  return {
    ...profile,
    name: profile.name === undefined ? undefined : text(profile.name),
    groups: (profile.groups ?? []).map((g) => ({ ...g, name: text(g.name) })),
    registers: (profile.registers ?? []).map((r) => ({
      ...r,
      name: text(r.name),
      ...(r.choices ? { choices: r.choices.map((c) => ({ ...c, name: text(c.name), en: localText(c.name, 'en') })) } : {}),
    })),
  };
}

/** Loads profiles/index.json and every profile it lists, with its texts in
 *  language `lang`. Profiles that cannot be read are reported in `failed`
 *  instead of stopping the page. */
export async function loadProfiles(fetchImpl = globalThis.fetch, base = 'profiles/', lang = 'en') {
  const index = await (await fetchImpl(`${base}index.json`)).json();
  const profiles = [];
  const failed = [];
  for (const entry of index.profiles ?? []) {
    // Entries are file names, or objects naming their file.
    const name = typeof entry === 'string' ? entry : entry?.file;
    try {
      const p = await (await fetchImpl(base + name)).json();
      const problems = profileProblems(p);
      if (problems.length) failed.push({ name, problems });
      else profiles.push(localizeProfile(p, lang));
    } catch (e) {
      failed.push({ name, problems: [String(e?.message ?? e)] });
    }
  }
  return { profiles, byCode: indexProfiles(profiles), failed };
}

/** The device as GetDevicesJSON lists it, joined with its profile (or null). */
export function describeDevices(devicesJson, byCode) {
  return devicesJson.map((d) => {
    const code = parseCode(d.deviceIDCode);
    return { address: Number(d.address), code, profile: byCode.get(code) ?? null };
  });
}

/** Name of the device as used in the host's messages. */
export function deviceName(device) {
  return device.profile ? device.profile.name ?? device.profile.model : `ID ${device.code}`;
}

/** Whether a user with access level `level` may change a register. */
export function canEdit(register, level) {
  const need = ACCESS_LEVELS.indexOf(register.access ?? 'user');
  return need >= 0 && need <= ACCESS_LEVELS.indexOf(level);
}

function endianness(register) {
  return register.wordOrder === 'LSW' ? 'LSW' : 'MSW';
}

function registerSpec(register) {
  const format = register.format ?? 'UINT';
  const length = format === 'FLOAT' ? 2 : Number(register.length ?? 1);
  return { address: String(register.register), length: String(length), format };
}

/** Arguments of DeviceReadValuesSafe for `registers`: one per word order,
 *  as the command takes one word order for all its values. */
export function buildReadArgs(device, registers) {
  const groups = new Map();
  for (const r of registers) {
    const order = endianness(r);
    if (!groups.has(order)) {
      groups.set(order, {
        device_address: device.address,
        device_id: deviceName(device),
        device_endianness: order,
        registers: {},
        abortOnFail: false,
      });
    }
    groups.get(order).registers[r.id] = registerSpec(r);
  }
  return [...groups.values()];
}

/** Reads the answer list of a read command into {key: raw value}; keys that
 *  failed are absent. A value the device reports as not available (NaN or
 *  infinity, answered as null) is absent too, or null with withNotAvailable. */
export function parseReadAnswer(list, { withNotAvailable = false } = {}) {
  const values = {};
  for (const item of list) {
    if (item.success !== 'true') continue;
    if (typeof item.value === 'number') values[item.key] = item.value;
    else if (item.value === null && withNotAvailable) values[item.key] = null;
  }
  return values;
}

function commMembers(register, raw, tcp) {
  const props = UPDATE_PROPS[register.comm];
  if (!props) return {};
  // Over TCP the gateway owns the serial line: following a line change would
  // make the host reopen the gateway's address as a serial port.
  if (tcp && register.comm !== 'address') return {};
  let setting = String(raw);
  if (register.comm !== 'address') {
    const choice = (register.choices ?? []).find((c) => Number(c.value) === Number(raw));
    if (!choice || choice.setting === undefined) return null;
    setting = String(choice.setting);
  }
  return { 'update-props': props, 'update-props-value': setting };
}

function valueMember(register, raw) {
  const item = registerSpec(register);
  const value = item.format === 'FLOAT' ? String(Number(raw)) : String(Math.trunc(Number(raw)));
  return { ...item, value };
}

/** Arguments of DeviceApplySettings for changes [{register, raw}]: one
 *  command per ordinary setting (so each outcome is known), then one command
 *  carrying every comm setting in a safe order. Throws for a comm choice
 *  without its setting text. With options.tcp line settings are written
 *  without asking the host to follow them. */
export function buildApplyArgs(device, changes, { tcp = false } = {}) {
  const base = (order) => ({
    device_address: device.address,
    device_id: deviceName(device),
    device_endianness: order,
    values: {},
  });
  const plain = changes.filter((c) => !c.register.comm);
  const comm = changes
    .filter((c) => c.register.comm)
    .sort((a, b) => COMM_ORDER.indexOf(a.register.comm) - COMM_ORDER.indexOf(b.register.comm));
  const args = plain.map((c) => {
    const arg = base(endianness(c.register));
    arg.values[c.register.id] = valueMember(c.register, c.raw);
    return { arg, registers: [c.register] };
  });
  if (comm.length) {
    const arg = base(endianness(comm[0].register));
    for (const c of comm) {
      const extra = commMembers(c.register, c.raw, tcp);
      if (extra === null) throw new Error(`No setting text for ${c.register.id}=${c.raw}`);
      arg.values[c.register.id] = { ...valueMember(c.register, c.raw), ...extra };
    }
    args.push({ arg, registers: comm.map((c) => c.register) });
  }
  return args;
}

/** The device's address after `changes` have been written. */
export function addressAfter(device, changes) {
  const c = changes.find((x) => x.register.comm === 'address');
  return c ? Number(c.raw) : device.address;
}

/** Argument of DeviceDoReset, or null when the profile has no reset. */
export function buildResetArg(device) {
  const reset = device.profile?.commands?.reset;
  if (!reset) return null;
  return {
    device_address: device.address,
    device_id: deviceName(device),
    reset_address: String(reset.register),
    send: String(reset.value),
  };
}

/** Argument of DeviceStartMotor and DeviceMotorCancel, or null. */
export function buildMotorArg(device) {
  const motor = device.profile?.commands?.motor;
  if (!motor) return null;
  return { device_address: device.address, startAddress: String(motor.register) };
}

/** Registers of a profile of one kind ("live" or "setting"). */
export function registersOfKind(profile, kind) {
  return (profile?.registers ?? []).filter((r) => r.kind === kind);
}

/** Setting registers grouped as the profile groups them, in profile order. */
export function groupSettings(profile) {
  const settings = registersOfKind(profile, 'setting');
  const groups = (profile.groups ?? []).map((g) => ({ ...g, registers: settings.filter((r) => r.group === g.id) }));
  const known = new Set(groups.map((g) => g.id));
  const rest = settings.filter((r) => !known.has(r.group));
  if (rest.length) groups.push({ id: '', name: '', registers: rest });
  return groups.filter((g) => g.registers.length);
}

// The project's device list as a spreadsheet file (CSV): written with the
// columns tag, location, line, address, model, notes; read back with a
// preview that says row by row what it would add, change or refuse, so
// nothing enters the project unseen. No page or host access here.
//
// A row names its starter by line and address: a starter the project has
// there is changed, any other is added. An empty cell leaves the member as
// it is, so a sheet of tags alone never wipes the notes. Messages are
// language-file keys with parameters ({key, params}).

import { profilesByModel } from './project.js';

export const CSV_COLUMNS = ['tag', 'location', 'line', 'address', 'model', 'notes'];
const TEXT_MEMBERS = ['tag', 'location', 'notes'];

// Header names a sheet may use, English and German, compared in lower case.
const HEADER_NAMES = {
  tag: ['tag', 'kennzeichen', 'bmk', 'anlagenkennzeichen'],
  location: ['location', 'ort', 'standort', 'einbauort'],
  line: ['line', 'linie', 'bus', 'strang'],
  address: ['address', 'adresse', 'modbus address', 'modbus-adresse'],
  model: ['model', 'modell', 'typ', 'type'],
  notes: ['notes', 'notizen', 'bemerkung', 'bemerkungen'],
};

const msg = (key, params = {}) => ({ key, params });

/** Reads CSV text (RFC 4180: quoted fields, doubled quotes, line breaks in
 *  quotes; a byte order mark and CR LF allowed) with the delimiter the
 *  first line uses: ';' (German spreadsheets), tab or ','. Answers
 *  {rows: [{line, cells}]} with each row's line number in the file, or
 *  {error} when a quote is never closed. */
export function parseCsv(text) {
  const source = text.replace(/^\uFEFF/, '');
  const delimiter = guessDelimiter(source);
  const rows = [];
  let cells = [];
  let cell = '';
  let quoted = false;
  let line = 1;
  let rowLine = 1;
  const endCell = () => { cells.push(cell); cell = ''; };
  const endRow = () => {
    endCell();
    if (cells.some((c) => c.trim() !== '')) rows.push({ line: rowLine, cells });
    cells = [];
  };
  for (let i = 0; i < source.length; i += 1) {
    const c = source[i];
    if (quoted) {
      if (c === '"' && source[i + 1] === '"') { cell += '"'; i += 1; } else if (c === '"') quoted = false;
      else { if (c === '\n') line += 1; cell += c; }
    } else if (c === '"' && cell === '') {
      quoted = true;
    } else if (c === delimiter) {
      endCell();
    } else if (c === '\n' || c === '\r') {
      if (c === '\r' && source[i + 1] === '\n') i += 1;
      endRow();
      line += 1;
      rowLine = line;
    } else {
      cell += c;
    }
  }
  if (quoted) return { error: msg('site.csv.unclosedQuote', { line: rowLine }) };
  endRow();
  return { rows };
}

function guessDelimiter(text) {
  const first = text.slice(0, text.search(/\r|\n|$/));
  const counts = [';', '\t', ','].map((d) => [d, first.split(d).length - 1]);
  counts.sort((a, b) => b[1] - a[1]);
  return counts[0][1] > 0 ? counts[0][0] : ',';
}

function quoteCell(value, delimiter) {
  const text = String(value ?? '');
  return /["\r\n]/.test(text) || text.includes(delimiter) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** The project's devices as CSV text, one row a starter in project order,
 *  the line by its id; ends with a line break. */
export function devicesToCsv(project, delimiter = ',') {
  const rows = [CSV_COLUMNS, ...project.devices.map((d) => CSV_COLUMNS.map((c) => d[c]))];
  return rows.map((r) => r.map((v) => quoteCell(v, delimiter)).join(delimiter)).join('\r\n') + '\r\n';
}

/** Which column holds which member: {member: index}, or {error}. */
function readHeader(cells) {
  const columns = {};
  cells.forEach((name, i) => {
    const wanted = name.trim().toLowerCase();
    const member = CSV_COLUMNS.find((c) => HEADER_NAMES[c].includes(wanted));
    if (member && !(member in columns)) columns[member] = i;
  });
  const missing = ['line', 'address'].filter((c) => !(c in columns));
  return missing.length ? { error: msg('site.csv.missingColumns', { columns: missing.join(', ') }) } : { columns };
}

function lineOf(project, name) {
  const wanted = name.trim();
  return project.lines.find((l) => l.id === wanted) ?? project.lines.find((l) => l.name.trim() === wanted) ?? null;
}

/** What importing `text` into `project` would do: {rows: [{line, action,
 *  device, values, changes, reasons}]} with action 'add', 'change', 'same'
 *  or 'refuse' ('device' the index of the starter changed, 'values' what a
 *  new one gets, 'changes' [{member, from, to}], 'reasons' why refused);
 *  or {error} when the file as a whole cannot be read. */
export function previewCsvImport(project, text, profiles) {
  const parsed = parseCsv(text);
  if (parsed.error) return { error: parsed.error };
  if (!parsed.rows.length) return { error: msg('site.csv.empty') };
  const header = readHeader(parsed.rows[0].cells);
  if (header.error) return { error: header.error };
  const byModel = profilesByModel(profiles);
  const seen = new Map(); // "line/address" -> file line of the first row there
  const rows = parsed.rows.slice(1).map((row) => previewRow(project, row, header.columns, byModel, seen));
  return { rows };
}

function previewRow(project, { line: fileLine, cells }, columns, byModel, seen) {
  const cell = (member) => (member in columns ? (cells[columns[member]] ?? '').trim() : '');
  const reasons = [];
  const line = lineOf(project, cell('line'));
  if (!line) reasons.push(msg('site.csv.unknownLine', { line: cell('line') }));
  const address = /^\d+$/.test(cell('address')) ? Number(cell('address')) : NaN;
  if (!(address >= 1 && address <= 247)) reasons.push(msg('site.csv.badAddress', { address: cell('address') }));
  const model = cell('model');
  if (model && !byModel.has(model)) reasons.push(msg('site.csv.unknownModel', { model }));
  const place = `${line?.id}/${address}`;
  if (line && seen.has(place)) reasons.push(msg('site.csv.sameStarterTwice', { other: seen.get(place) }));
  else if (line) seen.set(place, fileLine);
  const index = line ? project.devices.findIndex((d) => d.line === line.id && d.address === address) : -1;
  const existing = project.devices[index];
  if (existing && model && model !== existing.model) {
    reasons.push(msg('site.csv.otherModel', { model, known: existing.model }));
  }
  if (!existing && !model) reasons.push(msg('site.csv.modelNeeded'));
  if (reasons.length) return { line: fileLine, action: 'refuse', reasons };
  const given = Object.fromEntries(TEXT_MEMBERS.filter((m) => cell(m) !== '').map((m) => [m, cell(m)]));
  if (!existing) {
    return { line: fileLine, action: 'add', values: { line: line.id, address, model, tag: '', location: '', notes: '', ...given } };
  }
  const changes = Object.entries(given).filter(([m, v]) => existing[m] !== v).map(([member, to]) => ({ member, from: existing[member], to }));
  return { line: fileLine, action: changes.length ? 'change' : 'same', device: index, changes };
}

/** `project` with the rows of a preview taken in (refused rows left out):
 *  a new project; new starters get free ids and no settings yet. */
export function applyCsvImport(project, preview) {
  const next = structuredClone(project);
  const ids = new Set(next.devices.map((d) => d.id));
  let n = next.devices.length + 1;
  const freeId = () => {
    while (ids.has(`D${n}`)) n += 1;
    ids.add(`D${n}`);
    return `D${n}`;
  };
  for (const row of preview.rows) {
    if (row.action === 'change') for (const { member, to } of row.changes) next.devices[row.device][member] = to;
    if (row.action === 'add') {
      next.devices.push({ id: freeId(), ...row.values, identity: { firmware: '', serial_number: '' }, settings: {}, commissioning: [] });
    }
  }
  return next;
}

/** How many rows of each action: {add, change, same, refuse}. */
export function previewCounts(preview) {
  const counts = { add: 0, change: 0, same: 0, refuse: 0 };
  for (const row of preview.rows) counts[row.action] += 1;
  return counts;
}

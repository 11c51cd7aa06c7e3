import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { parseCsv, devicesToCsv, previewCsvImport, applyCsvImport, previewCounts } from '../../webapp/js/site/device-csv.js';
import { validateSiteProject, serializeSiteProject, parseSiteProject } from '../../webapp/js/site/project.js';

const profileOf = (model) => JSON.parse(readFileSync(new URL(`../../webapp/profiles/${model}.json`, import.meta.url), 'utf8'));
const profiles = [profileOf('VSX-30'), profileOf('VSM-12')];

function project() {
  const device = (id, line, address, model, tag, notes = '') => ({
    id, line, address, model, tag, location: 'MCC 1', notes, identity: { firmware: '', serial_number: '' }, settings: {}, commissioning: [],
  });
  return {
    format: 'tolvastra-site', version: 1, site: { name: 'North', notes: '' },
    lines: [
      { id: 'L1', name: 'Panel 1', transport: 'serial', port: '/dev/ttyUSB0', baud_rate: 19200, parity: 'E', stop_bits: 1, timeout_ms: 300 },
      { id: 'L2', name: 'Panel 2', transport: 'tcp', address: '127.0.0.1', tcp_port: 502, timeout_ms: 500 },
    ],
    devices: [device('D1', 'L1', 1, 'VSX-30', 'P-101', 'keep me'), device('D2', 'L1', 2, 'VSM-12', 'P-102'), device('D3', 'L2', 1, 'VSM-12', 'F-1')],
  };
}

test('cells are read as a spreadsheet writes them: quotes, doubled quotes, breaks in quotes, ; or tab or , and a BOM', () => {
  const cases = [
    ['a,b\r\n1,2\r\n', [['a', 'b'], ['1', '2']], [1, 2]],
    ['\uFEFFa;b\n"x;y";"say ""hi"""\n', [['a', 'b'], ['x;y', 'say "hi"']], [1, 2]],
    ['a\tb\n"two\nlines"\tz\n\nlast\t1', [['a', 'b'], ['two\nlines', 'z'], ['last', '1']], [1, 2, 5]],
    ['tag,notes\nP-1,"50% load, 3,2 s"', [['tag', 'notes'], ['P-1', '50% load, 3,2 s']], [1, 2]],
  ];
  for (const [text, cells, lines] of cases) {
    const { rows } = parseCsv(text);
    assert.deepEqual(rows.map((r) => r.cells), cells, JSON.stringify(text));
    assert.deepEqual(rows.map((r) => r.line), lines, JSON.stringify(text));
  }
  assert.deepEqual(parseCsv('a,b\n"open,2\n').error, { key: 'site.csv.unclosedQuote', params: { line: 2 } });
});

test('the device list goes out and comes back unchanged, with commas, quotes and umlauts', () => {
  const p = project();
  p.devices[0].notes = 'Pumpe "Nord", Ölkühler\nzweite Zeile';
  for (const delimiter of [',', ';']) {
    const text = devicesToCsv(p, delimiter);
    assert.equal(text.split('\r\n')[0], ['tag', 'location', 'line', 'address', 'model', 'notes'].join(delimiter));
    const preview = previewCsvImport(p, text, profiles);
    assert.deepEqual(preview.rows.map((r) => r.action), ['same', 'same', 'same'], delimiter);
    assert.equal(serializeSiteProject(applyCsvImport(p, preview)), serializeSiteProject(p));
  }
});

test('the preview says row by row what it adds, changes and refuses, and why', () => {
  const sheet = [
    'Kennzeichen;Standort;Linie;Adresse;Modell;Bemerkung',
    'P-101 Feed;;L1;1;;',                 // 2: tag changed, empty cells leave the rest
    'P-102;MCC 1;Panel 1;2;VSM-12;',       // 3: the same, line by its name
    'P-103;MCC 2;L1;3;VSX-30;new',         // 4: added
    'P-104;;L9;4;VSX-30;',                 // 5: no such line
    'P-105;;L1;0;VSX-30;',                 // 6: address out of range
    'P-106;;L1;6;VSX-99;',                 // 7: unknown model
    'P-107;;L1;3;VSX-30;',                 // 8: the starter of row 4 again
    'P-108;;L2;1;VSX-30;',                 // 9: the project has another model there
    'P-109;;L2;7;;',                       // 10: a new starter needs its model
  ].join('\n');
  const preview = previewCsvImport(project(), sheet, profiles);
  const summary = preview.rows.map((r) => [r.line, r.action, ...(r.reasons ?? []).map((m) => m.key)]);
  assert.deepEqual(summary, [
    [2, 'change'], [3, 'same'], [4, 'add'],
    [5, 'refuse', 'site.csv.unknownLine'], [6, 'refuse', 'site.csv.badAddress'], [7, 'refuse', 'site.csv.unknownModel'],
    [8, 'refuse', 'site.csv.sameStarterTwice'], [9, 'refuse', 'site.csv.otherModel'], [10, 'refuse', 'site.csv.modelNeeded'],
  ]);
  assert.deepEqual(preview.rows[0].changes, [{ member: 'tag', from: 'P-101', to: 'P-101 Feed' }]);
  assert.deepEqual(preview.rows[6].reasons[0].params, { other: 4 });
  assert.deepEqual(previewCounts(preview), { add: 1, change: 1, same: 1, refuse: 6 });

  const after = applyCsvImport(project(), preview);
  assert.deepEqual(after.devices.map((d) => [d.id, d.line, d.address, d.model, d.tag, d.notes]), [
    ['D1', 'L1', 1, 'VSX-30', 'P-101 Feed', 'keep me'],
    ['D2', 'L1', 2, 'VSM-12', 'P-102', ''],
    ['D3', 'L2', 1, 'VSM-12', 'F-1', ''],
    ['D4', 'L1', 3, 'VSX-30', 'P-103', 'new'],
  ]);
  assert.deepEqual(validateSiteProject(after, profiles), []);
  assert.equal(parseSiteProject(serializeSiteProject(after), profiles).ok, true);
  assert.equal(project().devices[0].tag, 'P-101', 'the project previewed is not touched');
});

test('a sheet without the columns that name a starter, or without rows, is refused whole', () => {
  assert.equal(previewCsvImport(project(), 'tag,model\nP-1,VSX-30\n', profiles).error.key, 'site.csv.missingColumns');
  assert.deepEqual(previewCsvImport(project(), 'tag,model\n', profiles).error.params, { columns: 'line, address' });
  assert.equal(previewCsvImport(project(), '\n\n', profiles).error.key, 'site.csv.empty');
});

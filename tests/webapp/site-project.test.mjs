import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  parseSiteProject, serializeSiteProject, newSiteProject, validateSiteProject, MAX_SITE_BYTES, lineColumnAt,
} from '../../webapp/js/site/project.js';
import { fetchOpenSite, loadOpenSite, storeOpenSite, updateOpenSite, editOpenSite, markOpenSiteSaved, closeOpenSite, discardOpenSiteChanges, startNewSite } from '../../webapp/js/site/store.js';
import { writeOpenProject } from '../../webapp/js/site/open-project.js';
import { siteHost } from './fixtures/site-host.mjs';

const profileOf = (model) => JSON.parse(readFileSync(new URL(`../../webapp/profiles/${model}.json`, import.meta.url), 'utf8'));
const profiles = [profileOf('VSX-30'), profileOf('VSM-12')];

function goodProject() {
  return {
    format: 'tolvastra-site',
    version: 1,
    site: { name: 'Water works North', notes: 'Panel 1' },
    lines: [
      { id: 'L1', name: 'Panel 1 RS-485', transport: 'serial', port: '/dev/ttyUSB0', baud_rate: 19200, parity: 'E', stop_bits: 1, timeout_ms: 300 },
      { id: 'L2', name: 'Gateway', transport: 'tcp', address: '192.168.1.20', tcp_port: 502, timeout_ms: 500 },
    ],
    devices: [
      {
        id: 'D1', line: 'L1', address: 3, model: 'VSX-30', tag: 'P-103 Feed pump', location: 'MCC room', notes: '',
        identity: { firmware: '2.04', serial_number: '12110003' },
        settings: {
          nominal_current: { value: 58, time: '2026-12-16T01:00:00Z', source: 'device' },
          stop_mode: { value: 2, time: '2026-12-16T01:05:00Z', source: 'edited' },
        },
        commissioning: [{ time: '2026-12-16T01:10:00Z', kind: 'start', figures: { peak_current: 142.5 } }],
      },
      {
        id: 'D2', line: 'L1', address: 4, model: 'VSM-12', tag: 'P-104', location: '', notes: '',
        identity: { firmware: '', serial_number: '' },
        settings: { nominal_current: { value: 21.4, time: '2026-12-16T01:00:00Z', source: 'device' } },
        commissioning: [],
      },
      // The same address on another line is another device.
      {
        id: 'D3', line: 'L2', address: 3, model: 'VSM-12', tag: 'F-1', location: '', notes: '',
        identity: { firmware: '', serial_number: '' }, settings: {}, commissioning: [],
      },
    ],
  };
}

const text = (project) => JSON.stringify(project, null, 2);
const changed = (edit) => { const p = goodProject(); edit(p); return text(p); };

test('a project survives writing and reading back unchanged, members in file order', () => {
  const project = goodProject();
  const written = serializeSiteProject(project);
  const read = parseSiteProject(written, profiles);
  assert.equal(read.ok, true, JSON.stringify(read.errors));
  assert.deepEqual(read.project, project);
  assert.equal(serializeSiteProject(read.project), written);
  assert.deepEqual(Object.keys(JSON.parse(written)), ['format', 'version', 'site', 'lines', 'devices']);
  assert.deepEqual(Object.keys(JSON.parse(written).devices[0]),
    ['id', 'line', 'address', 'model', 'tag', 'location', 'notes', 'identity', 'settings', 'commissioning']);
  assert.match(written, /^\{\n {2}"format": "tolvastra-site",\n/);
  assert.ok(written.endsWith('}\n'));
});

test('a new project is empty, valid and named', () => {
  const p = newSiteProject('Plant A');
  assert.equal(p.site.name, 'Plant A');
  assert.deepEqual(validateSiteProject(p, profiles), []);
  assert.equal(parseSiteProject(serializeSiteProject(p), profiles).ok, true);
});

// Each bad file: its text, the path the first error names, its message key
// and the parameters the message must carry.
const badFiles = [
  ['broken JSON', '{\n  "format": "tolvastra-site",\n  "version": 1,\n  "site": {\n}}}', '', 'site.error.brokenJsonAt', { line: 5, column: 3 }],
  ['cut short', '{\n  "format": "tolvastra-site",\n', '', 'site.error.brokenJsonAt', { line: 3 }],
  ['not a site file', '{"lines": []}', 'format', 'site.error.notSite', {}],
  ['made by a newer version', changed((p) => { p.version = 2; }), 'version', 'site.error.newerVersion', { version: 2, supported: 1 }],
  ['setting above its maximum', changed((p) => { p.devices[0].settings.nominal_current = { value: 100.1, source: 'edited' }; }),
    'devices[0].settings.nominal_current.value', 'site.error.settingRange', { value: 100.1, min: 1, max: 100, unit: 'A' }],
  ['setting with more decimals than its scale', changed((p) => { p.devices[1].settings.nominal_current = { value: 21.45, source: 'edited' }; }),
    'devices[1].settings.nominal_current.value', 'site.error.settingRange', { value: 21.45 }],
  ['choice the model does not have', changed((p) => { p.devices[0].settings.stop_mode.value = 7; }), // source "edited"
    'devices[0].settings.stop_mode.value', 'site.error.notChoice', { value: 7 }],
  ['setting as text', changed((p) => { p.devices[0].settings.nominal_current.value = '58'; }),
    'devices[0].settings.nominal_current.value', 'site.error.notNumber', { value: '58' }],
  ['address 0', changed((p) => { p.devices[1].address = 0; }), 'devices[1].address', 'site.error.addressRange', { address: '0' }],
  ['address 248', changed((p) => { p.devices[1].address = 248; }), 'devices[1].address', 'site.error.addressRange', { address: '248' }],
  ['address 3.5', changed((p) => { p.devices[1].address = 3.5; }), 'devices[1].address', 'site.error.addressRange', { address: '3.5' }],
  ['two devices at one address', changed((p) => { p.devices[1].address = 3; }),
    'devices[1].address', 'site.error.addressTaken', { address: 3, line: 'L1', other: 'devices[0]' }],
  ['unknown model', changed((p) => { p.devices[1].model = 'VSQ-99'; }), 'devices[1].model', 'site.error.unknownModel', { model: 'VSQ-99' }],
  ['device on a line the file lacks', changed((p) => { p.devices[1].line = 'L9'; }), 'devices[1].line', 'site.error.unknownLine', { line: 'L9' }],
  ['two devices with one id', changed((p) => { p.devices[2].id = 'D1'; }), 'devices[2].id', 'site.error.duplicateDeviceId', { id: 'D1' }],
  ['baud rate no adapter has', changed((p) => { p.lines[0].baud_rate = 12345; }), 'lines[0].baud_rate', 'site.error.baudRate', { value: '12345' }],
  ['unknown setting source', changed((p) => { p.devices[0].settings.stop_mode.source = 'guess'; }),
    'devices[0].settings.stop_mode.source', 'site.error.source', { value: 'guess' }],
];

test('bad files are refused with what is wrong and where, and the open project stays as it was', async () => {
  const host = siteHost();
  await storeOpenSite({ project: goodProject(), path: '/plant/a.tvsite', dirty: false }, host.api);
  const before = host.kept().text;
  for (const [name, fileText, path, key, params] of badFiles) {
    const result = parseSiteProject(fileText, profiles);
    assert.equal(result.ok, false, name);
    assert.equal(result.project, undefined, name);
    const hit = result.errors.find((e) => e.message.key === key);
    assert.ok(hit, `${name}: ${JSON.stringify(result.errors)}`);
    assert.equal(hit.path, path, name);
    for (const [k, v] of Object.entries(params)) assert.equal(hit.message.params[k], v, `${name}: ${k}`);
    if (result.ok) await storeOpenSite({ project: result.project }, host.api); // what a page does with a good file
    assert.equal(host.kept().text, before, name);
  }
});

test('a file over 50 MB is refused by its size, before it is parsed', () => {
  const big = `{"format":"tolvastra-site","version":1,"site":{"name":"","notes":"${'x'.repeat(MAX_SITE_BYTES)}"},"lines":[],"devices":[]}`;
  const result = parseSiteProject(big, profiles);
  assert.equal(result.ok, false);
  assert.equal(result.errors[0].message.key, 'site.error.tooLarge');
  assert.equal(result.errors[0].message.params.limit, 50);
  // Counted in bytes of the file, not characters: 17 M of "€" is 51 MB.
  const wide = `{"format":"tolvastra-site","version":1,"site":{"name":"${'€'.repeat(17 * 1024 * 1024)}"}}`;
  assert.equal(parseSiteProject(wide, profiles).errors[0].message.key, 'site.error.tooLarge');
});

test('a value read from a starter outside its range is kept and flagged, where one typed is refused', () => {
  const result = parseSiteProject(changed((p) => { p.devices[0].settings.nominal_current.value = 0; }), profiles);
  assert.equal(result.ok, true);
  assert.deepEqual(result.warnings.map((w) => [w.path, w.message.key]),
    [['devices[0].settings.nominal_current.value', 'site.error.settingRange']]);
  assert.equal(result.project.devices[0].settings.nominal_current.value, 0);
});

test('a setting the model does not know is kept with a warning', () => {
  const result = parseSiteProject(changed((p) => { p.devices[0].settings.turbo = { value: 1, source: 'device' }; }), profiles);
  assert.equal(result.ok, true);
  assert.deepEqual(result.warnings.map((w) => [w.path, w.message.key]), [['devices[0].settings.turbo', 'site.error.unknownSetting']]);
  assert.equal(result.project.devices[0].settings.turbo.value, 1);
});

test('offsets become line and column', () => {
  assert.deepEqual(lineColumnAt('ab\ncd\nef', 0), { line: 1, column: 1 });
  assert.deepEqual(lineColumnAt('ab\ncd\nef', 4), { line: 2, column: 2 });
  assert.deepEqual(lineColumnAt('ab\ncd\nef', 8), { line: 3, column: 3 });
});

test('the open project is kept by the program with its path, stamp and unsaved mark, and reads back on the next page', async () => {
  const host = siteHost();
  assert.equal(await fetchOpenSite(host.api), null);
  await storeOpenSite({ project: goodProject(), path: '/plant/a.tvsite', stamp: 's1' }, host.api);
  assert.deepEqual(await fetchOpenSite(host.api), { project: goodProject(), path: '/plant/a.tvsite', dirty: false, stamp: 's1' });
  updateOpenSite((p) => { p.devices[0].tag = 'P-103 Feed pump A'; }, host.api);
  const open = await fetchOpenSite(host.api);
  assert.equal(open.dirty, true);
  assert.equal(open.project.devices[0].tag, 'P-103 Feed pump A');
  await markOpenSiteSaved({ path: '/plant/b.tvsite', stamp: 's2' }, host.api);
  assert.deepEqual([loadOpenSite().path, loadOpenSite().dirty, (await fetchOpenSite(host.api)).stamp], ['/plant/b.tvsite', false, 's2']);
  host.breakText();
  assert.equal(await fetchOpenSite(host.api), null);
  await closeOpenSite(host.api);
  assert.equal(updateOpenSite(() => assert.fail('no project is open'), host.api), null);
  assert.equal(editOpenSite(['site', 'name'], 'x', host.api), false);
});

test('a keystroke sends its field alone, and the next page sees every typed field', async () => {
  const host = siteHost();
  const big = goodProject();
  big.devices = Array.from({ length: 988 }, (_, i) => ({ ...goodProject().devices[0], id: `D${i}`, address: (i % 247) + 1 }));
  await storeOpenSite({ project: big, path: '/plant/big.tvsite' }, host.api);
  const whole = host.sent.at(-1).bytes;
  for (const typed of ['P', 'P-', 'P-9']) assert.equal(editOpenSite(['devices', 987, 'tag'], typed, host.api), true);
  assert.equal(editOpenSite(['site', 'name'], 'Nord/Süd ~2', host.api), true);
  assert.equal(editOpenSite(['devices', 988, 'tag'], 'none', host.api), false, 'no such starter');
  await new Promise((resolve) => setImmediate(resolve));
  const edits = host.sent.slice(-4);
  assert.ok(edits.every((e) => e.command === 'SiteProjectEdit' && e.bytes < 100), JSON.stringify(edits));
  assert.ok(whole > 100000);
  assert.equal(host.kept().edits.length, 2, 'one edit a field');
  const next = await fetchOpenSite(host.api); // what the next page reads
  assert.equal(next.project.devices[987].tag, 'P-9');
  assert.equal(next.project.site.name, 'Nord/Süd ~2');
  assert.equal(next.dirty, true);
});

test('discarding changes gives back the project as it was saved, also on the next page; one never saved closes', async () => {
  const edits = [
    ['a field typed', (api) => editOpenSite(['site', 'name'], 'Changed', api)],
    ['a page writing the project', (api) => writeOpenProject({ ...goodProject(), devices: [] }, api)],
    ['two edits in a row', (api) => {
      updateOpenSite((p) => { p.site.notes = 'x'; }, api);
      updateOpenSite((p) => { p.devices[0].tag = 'y'; }, api);
    }],
    ['typed, then the shape changed', (api) => {
      editOpenSite(['site', 'notes'], 'typed', api);
      updateOpenSite((p) => { p.devices.pop(); }, api);
    }],
  ];
  for (const [what, edit] of edits) {
    const host = siteHost();
    await storeOpenSite({ project: goodProject(), path: '/plant/a.tvsite', stamp: 's1' }, host.api);
    await edit(host.api);
    assert.equal(loadOpenSite().dirty, true, what);
    const kept = await discardOpenSiteChanges(host.api);
    assert.deepEqual(kept, { project: goodProject(), path: '/plant/a.tvsite', dirty: false, stamp: 's1' }, what);
    assert.deepEqual(loadOpenSite(), kept, what);
    assert.deepEqual(await fetchOpenSite(host.api), kept, `${what}: the next page`);
  }
  // Saved after a field was typed: that field is part of what comes back.
  const host = siteHost();
  await storeOpenSite({ project: goodProject(), path: '/plant/a.tvsite' }, host.api);
  editOpenSite(['site', 'name'], 'Saved name', host.api);
  await markOpenSiteSaved({ path: '/plant/b.tvsite', stamp: 's2' }, host.api);
  updateOpenSite((p) => { p.devices = []; }, host.api);
  const back = await discardOpenSiteChanges(host.api);
  assert.equal(back.project.site.name, 'Saved name');
  assert.equal(back.project.devices.length, goodProject().devices.length);
  assert.equal(back.path, '/plant/b.tvsite');
  // A scanned project that was never saved has nothing to go back to.
  await storeOpenSite({ project: goodProject(), dirty: true }, host.api);
  assert.equal(await discardOpenSiteChanges(host.api), null);
  assert.equal(loadOpenSite(), null);
  assert.equal(await fetchOpenSite(host.api), null);
});

test('an untouched new project has no unsaved changes; its first edit has, and discarding it gives the new one back', async () => {
  const host = siteHost();
  await startNewSite('New site', host.api);
  assert.equal(loadOpenSite().dirty, false);
  assert.equal((await fetchOpenSite(host.api)).dirty, false);
  updateOpenSite((p) => { p.site.name = 'North'; }, host.api);
  assert.equal(loadOpenSite().dirty, true);
  assert.equal((await discardOpenSiteChanges(host.api)).project.site.name, 'New site');
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { treeModel, starterOfHash } from '../../webapp/js/site/tree-model.js';

const project = {
  site: { name: 'North' },
  lines: [{ id: 'L1', name: 'Panel 1' }, { id: 'L2', name: 'Panel 2' }],
  devices: [
    { id: 'D1', line: 'L1', address: 1, model: 'VSX-30', tag: 'P-101' },
    { id: 'D2', line: 'L2', address: 1, model: 'VSM-12', tag: '' },
    { id: 'D 3', line: 'L1', address: 7, model: 'VSX-30', tag: 'P-107' },
  ],
};

test('the tree leads from every starter to its project entry, and to its device page while its line is connected', () => {
  const tree = treeModel(project, { page: 'device.html', fragment: { conn: 12, dev: 7 }, connected: 'L1', conn: 12 });
  assert.equal(tree.name, 'North');
  assert.deepEqual(tree.lines.map((l) => [l.id, l.live, l.overview, l.holdsCurrent]), [['L1', true, 'line.html', true], ['L2', false, null, false]]);
  assert.deepEqual(tree.lines[0].starters.map((s) => [s.label, s.entry, s.device, s.current]), [
    ['P-101 · 1', 'site.html#starter=D1', 'device.html#conn=12&dev=1', false],
    ['P-107 · 7', 'site.html#starter=D%203', 'device.html#conn=12&dev=7', true],
  ]);
  assert.deepEqual(tree.lines[1].starters.map((s) => [s.label, s.device, s.current]), [['D2 · 1', null, false]],
    'the same address on a line not connected is not where the user is');
});

test('where the user is: the project page, one starter of it, or the connected line on the overview and sync pages', () => {
  assert.equal(treeModel(project, { page: 'site.html' }).current, true);
  const entry = treeModel(project, { page: 'site.html', starter: starterOfHash('#starter=D%203') });
  assert.equal(entry.current, false);
  assert.deepEqual(entry.lines[0].starters.map((s) => s.current), [false, true]);
  for (const page of ['line.html', 'sync.html']) {
    assert.deepEqual(treeModel(project, { page, connected: 'L2' }).lines.map((l) => l.current), [false, true], page);
  }
  assert.deepEqual(treeModel(project, { page: 'bus.html', connected: 'L2' }).lines.map((l) => l.current), [false, false]);
  assert.equal(starterOfHash('#conn=1'), null);
});

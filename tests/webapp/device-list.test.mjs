import { test } from 'node:test';
import assert from 'node:assert/strict';
import { projectLineOf, tagsOf, entryTexts } from '../../webapp/js/device/list-entry.js';

const project = {
  lines: [
    { id: 'L1', transport: 'serial', port: '/dev/ttyUSB0' },
    { id: 'L2', transport: 'tcp', address: '192.168.1.20', tcp_port: 502 },
    { id: 'L3', transport: 'serial', port: '/dev/ttyUSB1' },
  ],
  devices: [
    { line: 'L1', address: 3, tag: 'P-103 Pump' },
    { line: 'L1', address: 4, tag: '' },
    { line: 'L3', address: 3, tag: 'F-203 Fan' },
    { line: 'L2', address: 1, tag: 'C-1 Compressor' },
  ],
};

test('the tags are those of the project line the page is connected to, never of another line', () => {
  const cases = [
    [{ lineId: 'L3' }, [[3, 'F-203 Fan']]],
    [{ conn: { tcp: false, port: '/dev/ttyUSB0' } }, [[3, 'P-103 Pump']]],
    [{ lineId: 'L9', conn: { tcp: false, port: '/dev/ttyUSB1' } }, [[3, 'F-203 Fan']]],
    [{ conn: { tcp: false, port: '/dev/ttyACM0' } }, []],
    [{ conn: { tcp: true, port: '/dev/ttyUSB0' } }, []],
    [{}, []],
  ];
  for (const [where, tags] of cases) {
    assert.deepEqual([...tagsOf(project, projectLineOf(project, where))], tags, JSON.stringify(where));
  }
  assert.equal(projectLineOf(null, { lineId: 'L1' }), null);
});

test('an entry names the model once: under its tag, or alone', () => {
  const names = { model: 'VSX-30', address: 'Address 3', name: 'VSX-30 soft starter, 30 kW' };
  assert.deepEqual(entryTexts('P-103 Pump', names),
    { title: 'P-103 Pump', detail: 'Address 3 · VSX-30', full: 'P-103 Pump · VSX-30 soft starter, 30 kW · Address 3' });
  assert.deepEqual(entryTexts(undefined, names),
    { title: 'VSX-30', detail: 'Address 3', full: 'VSX-30 soft starter, 30 kW · Address 3' });
});

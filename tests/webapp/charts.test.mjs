import { test } from 'node:test';
import assert from 'node:assert/strict';
import { unitAxes, scaleOfUnit } from '../../webapp/js/lib/chart.js';
import { reportChart, tickStep } from '../../webapp/js/commissioning/chart.js';

test('every unit gets its own axis and scale, and each line is drawn on its unit\'s scale', () => {
  const cases = [
    [['A', 'A', 'A'], [{ scale: 'A', label: 'A' }]],
    [['A', 'A', 'V', null], [{ scale: 'A', label: 'A' }, { scale: 'V', label: 'V', side: 1, grid: { show: false } }]],
    [['V', 'A'], [{ scale: 'V', label: 'V' }, { scale: 'A', label: 'A', side: 1, grid: { show: false } }]],
    [['', 'A'], [{ scale: 'value', label: '' }, { scale: 'A', label: 'A', side: 1, grid: { show: false } }]],
    [[null], []],
  ];
  for (const [units, axes] of cases) {
    assert.deepEqual(unitAxes(units), axes, units.join(','));
    for (const unit of units.filter((u) => u !== null)) {
      assert.ok(axes.some((a) => a.scale === scaleOfUnit(unit)), `${unit} has no axis of its scale`);
    }
  }
});

test('tick steps are 1, 2 or 5 times a power of ten and cut the span in a few parts', () => {
  for (const [span, step] of [[400, 100], [430, 200], [12, 5], [1.3, 0.5], [0.07, 0.02]]) {
    assert.ok(Math.abs(tickStep(span) - step) < step * 1e-9, `${span}: ${tickStep(span)} not ${step}`);
  }
});

test('the report\'s chart has a value scale up to a round tick above the peak and a time scale from zero', () => {
  const recording = {
    commandTime: 10,
    samples: [
      { t: 9.5, values: { l1: 0 } },
      { t: 10, values: { l1: 0 } },
      { t: 11, values: { l1: 212.4 } },
      { t: 14, values: { l1: 95 } },
    ],
  };
  const { lines, yTicks, xTicks } = reportChart(recording, [{ id: 'l1' }], 300, 100);
  assert.deepEqual(yTicks.map((tick) => tick.value), [0, 50, 100, 150, 200, 250]);
  assert.deepEqual(yTicks.map((tick) => Math.round(tick.y)), [100, 80, 60, 40, 20, 0]);
  assert.deepEqual(xTicks.map((tick) => tick.value), [0, 1, 2, 3, 4]);
  // The peak sits below the top of the scale, at 212.4 of 250.
  const points = lines[0].split(' ').map((p) => p.split(',').map(Number));
  assert.equal(points.length, 4);
  assert.equal(points[0][0], 0);
  assert.equal(points.at(-1)[0], 300);
  assert.ok(Math.abs(points[2][1] - (100 - (212.4 / 250) * 100)) < 0.1);
});

test('the dashboard\'s chart and peak are kept per device for the session, and damaged records are ignored', async () => {
  const { recallDashboard, keepDashboard } = await import('../../webapp/js/dashboard/memory.js');
  const { SampleWindow } = await import('../../webapp/js/lib/chart.js');
  const data = {};
  const store = { getItem: (k) => data[k] ?? null, setItem: (k, v) => { data[k] = String(v); } };
  const { lineOf, deviceIdentity } = await import('../../webapp/js/lib/device-identity.js');
  const serialLine = lineOf({ tcp: false, port: '/tmp/a/ttySIM' }, '/dev/pts/3');
  const gatewayLine = lineOf({ tcp: true, port: 'gw', speed: 502 });
  const first = { code: 0x1234, address: 1, identity: deviceIdentity(serialLine, 1) };
  const other = { code: 0x1234, address: 2, identity: deviceIdentity(serialLine, 2) };
  // The same model at unit 1 behind a gateway is another starter.
  const behindGateway = { code: 0x1234, address: 1, identity: deviceIdentity(gatewayLine, 1) };
  const unknownLine = { code: 0x1234, address: 1, identity: null };
  const window = new SampleWindow(2, 300);
  window.push(1000, [10.5, null]);
  window.push(1001, [11, 12]);
  keepDashboard(first, { columns: window.columns, peak: 250.4 }, store);
  const kept = recallDashboard(first, 2, store);
  assert.deepEqual(kept, { columns: [[1000, 1001], [10.5, 11], [null, 12]], peak: 250.4 });
  assert.equal(recallDashboard(other, 2, store), null);
  assert.equal(recallDashboard(behindGateway, 2, store), null);
  assert.equal(recallDashboard(unknownLine, 2, store), null, 'a device of an unknown line is never given another\'s memory');
  keepDashboard(unknownLine, { columns: window.columns, peak: 1 }, store);
  assert.equal(Object.keys(data).length, 1, 'nor is anything kept for it');
  assert.equal(recallDashboard(first, 3, store), null, 'a profile with other currents starts empty');

  // The kept samples go on in the window, and still age out of it.
  const again = new SampleWindow(2, 300, kept.columns);
  again.push(1302, [9, 9]);
  assert.deepEqual(again.columns, [[1302], [9], [9]]);
  assert.deepEqual(kept.columns[0], [1000, 1001], 'the recalled columns are copied, not shared');

  const key = Object.keys(data)[0];
  for (const bad of ['{', '{"columns":[[1],[2,3],[4]]}', '{"columns":[["x"],[1],[2]]}', '{"columns":[[1],["9"],[2]]}']) {
    data[key] = bad;
    assert.equal(recallDashboard(first, 2, store), null, bad);
  }
  const full = { getItem: () => null, setItem: () => { throw new Error('QuotaExceededError'); } };
  assert.doesNotThrow(() => keepDashboard(first, { columns: window.columns, peak: null }, full));
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { unitAxes, scaleOfUnit } from '../../webapp/js/chart.js';
import { reportChart, tickStep } from '../../webapp/js/commissioning-chart.js';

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

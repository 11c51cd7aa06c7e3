// What a page keeps while it stays open is bounded by count and by memory:
// the chart's window, the Bus view's log and a start recording stop growing
// at their bounds whatever the samples, the clock or the line do.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SampleWindow } from '../../webapp/js/lib/chart.js';
import { LogStore } from '../../webapp/js/bus/log.js';
import { StartTrigger } from '../../webapp/js/commissioning/start.js';
import { SampleBudget } from '../../webapp/js/lib/sample-budget.js';

test('the chart window keeps at most its samples, also when they come fast or the clock goes back', () => {
  const cases = [
    ['a fast poll', (i) => 1000 + i / 100],
    ['a clock going back now and then', (i) => 1000 + (i % 50) - Math.floor(i / 50) * 0.001],
    ['one time over and over', () => 1000],
  ];
  for (const [what, timeOf] of cases) {
    const window = new SampleWindow(2, 300, null, 100);
    for (let i = 0; i < 5000; i += 1) window.push(timeOf(i), [i, null]);
    assert.ok(window.columns[0].length <= 100, `${what}: ${window.columns[0].length} samples`);
    assert.ok(window.columns.every((c) => c.length === window.columns[0].length), what);
    assert.equal(window.columns[1].at(-1), 4999, `${what}: the newest sample is kept`);
  }
  // Columns kept from before are cut to the bound too.
  const long = Array.from({ length: 500 }, (_, i) => i);
  assert.equal(new SampleWindow(1, 300, [long, long], 100).columns[0].length, 100);
});

test('the Bus view\'s log drops its oldest records by count and by bytes', () => {
  const record = (seq, bytes) => ({ seq, line: 'RTU /dev/ttyUSB0 19200 8E1', request: '01 04', reply: 'x'.repeat(bytes) });
  const take = (store, seqs, bytes) => store.take({ first: seqs[0], next: seqs.at(-1) + 1, records: seqs.map((s) => record(s, bytes)) });
  const byCount = new LogStore(10, 1e9);
  for (let s = 1; s <= 100; s += 10) take(byCount, Array.from({ length: 10 }, (_, i) => s + i), 10);
  assert.deepEqual(byCount.records.map((r) => r.seq), Array.from({ length: 10 }, (_, i) => 91 + i));
  // Big records: the bytes bound holds long before the count does.
  const byBytes = new LogStore(1000, 100000);
  for (let s = 1; s <= 1000; s += 10) take(byBytes, Array.from({ length: 10 }, (_, i) => s + i), 5000);
  assert.ok(byBytes.bytes <= 100000, `${byBytes.bytes} bytes held`);
  assert.ok(byBytes.records.length >= 5 && byBytes.records.length < 20, `${byBytes.records.length} records`);
  assert.equal(byBytes.records.at(-1).seq, 1000);
  assert.equal(byBytes.sizes.length, byBytes.records.length);
  byBytes.clear();
  assert.equal(byBytes.bytes, 0);
});

test('a start recording ends at its bounds instead of growing', () => {
  const roles = { phases: ['l1'], state: 'state', starting: 1, running: 2 };
  const cases = [
    ['count', { maxCount: 50, maxBytes: 1e9 }, 50],
    ['bytes', { maxCount: 1e9, maxBytes: 50 * 1000 }, null],
  ];
  for (const [what, bounds, expected] of cases) {
    const trigger = new StartTrigger(roles, { maxS: 1e9, bounds });
    trigger.commandSent(0);
    const done = [];
    for (let i = 1; i <= 5000 && !done.length; i += 1) {
      const finished = trigger.push({ t: i / 1000, values: { state: 1, l1: i, l2: i, l3: i } });
      if (finished) done.push(finished);
    }
    assert.equal(done.length, 1, `${what}: the recording ended`);
    const held = done[0].samples.length;
    if (expected !== null) assert.equal(held, expected, what);
    else assert.ok(held > 10 && held < 1000, `${what}: ${held} samples`);
  }
});

test('a budget refuses what goes beyond either bound and counts nothing then', () => {
  const budget = new SampleBudget({ maxCount: 3, maxBytes: 100 });
  assert.deepEqual([40, 40, 40, 10, 10, 10].map((b) => budget.take(b)), [true, true, false, true, false, false]);
  assert.equal(budget.count, 3);
  assert.equal(budget.bytes, 90);
});

// The texts of the page's periodic updates come from formatters made once:
// the engine keeps memory behind every toLocale…String call and every new
// Intl formatter, so an update must make neither.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatValue, formatNumber, dateTimeText } from '../../webapp/js/lib/format.js';
import { formatFloat } from '../../webapp/js/bus/registers.js';
import { statsRows } from '../../webapp/js/bus/stats.js';
import { periodLabel } from '../../webapp/js/dashboard/view.js';
import { timeText, dateTimeShort, numberText } from '../../webapp/js/lib/formatters.js';

/** Runs `work` with every Intl formatter construction and every
 *  toLocale…String call counted; returns {made, localeCalls}. */
function counted(work) {
  const seen = { made: 0, localeCalls: 0 };
  const originals = [];
  for (const name of ['DateTimeFormat', 'NumberFormat']) {
    const Original = Intl[name];
    originals.push(() => { Intl[name] = Original; });
    Intl[name] = new Proxy(Original, {
      construct(target, args) { seen.made += 1; return new target(...args); },
      apply(target, self, args) { seen.made += 1; return target(...args); },
    });
  }
  for (const [proto, name] of [[Date.prototype, 'toLocaleTimeString'], [Date.prototype, 'toLocaleDateString'],
    [Date.prototype, 'toLocaleString'], [Number.prototype, 'toLocaleString']]) {
    const original = proto[name];
    originals.push(() => { proto[name] = original; });
    proto[name] = function (...args) { seen.localeCalls += 1; return original.apply(this, args); };
  }
  try {
    work();
  } finally {
    originals.forEach((restore) => restore());
  }
  return seen;
}

const current = { id: 'i1', format: 'UINT', scale: 0.1, unit: 'A' };
const figures = { requests: 10, failures: 1, errorRate: 0.1, answered: 9, minUs: 900, medianUs: 1000, p95Us: 1500, maxUs: 2000 };
const statistics = { session: figures, lastMinute: figures, devices: [] };

// One update of each page's periodic texts, as the dashboard, the Bus view
// and the settings tables make them every poll.
const UPDATES = [
  ['dashboard values and note', (locale, i) => [formatValue(current, 100 + i, locale), timeText(Date.now() + i * 1000, locale), periodLabel(500, locale)]],
  ['numbers with decimals', (locale, i) => [formatNumber(i / 7, 2, locale), formatNumber(i, 0, locale)]],
  ['register tool floats', (locale, i) => [formatFloat(i / 3, locale)]],
  ['bus statistics', (locale) => statsRows(statistics, { t: (k) => k, locale }).flatMap((r) => r.cells)],
  ['dates of files and reports', (locale, i) => [dateTimeText(new Date(i * 1e9), locale), dateTimeShort(new Date(i * 1e9), locale)]],
];

test('periodic texts make their formatters once, not on every update', () => {
  for (const [what, update] of UPDATES) {
    const first = counted(() => { update('de', 0); update('en', 0); });
    const later = counted(() => {
      for (let i = 1; i <= 200; i += 1) { update('de', i); update('en', i); }
    });
    assert.equal(later.localeCalls, 0, `${what}: toLocale…String called`);
    assert.equal(later.made, 0, `${what}: ${later.made} formatters made after the first update (${first.made} then)`);
  }
});

test('formatted texts are those of the engine for the language', () => {
  const when = new Date(2026, 11, 16, 13, 5, 9);
  for (const locale of ['en', 'de', 'en-GB']) {
    assert.equal(timeText(when, locale), when.toLocaleTimeString(locale));
    assert.equal(dateTimeShort(when, locale), when.toLocaleString(locale));
    assert.equal(numberText(1234.5, locale), (1234.5).toLocaleString(locale));
  }
  assert.equal(periodLabel(500, 'de'), '0,5 s');
  assert.equal(formatNumber(2.345, 1, 'de'), '2,3');
});

test('a language tag the engine refuses fails as before, and the cache stays usable', () => {
  assert.throws(() => timeText(new Date(), 'not a tag!'), RangeError);
  assert.equal(numberText(1.5, 'en'), '1.5');
});

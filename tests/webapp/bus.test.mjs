import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LogStore, filterRecords, toCsv, csvFileName, slavesOf, durationMs } from '../../webapp/js/bus/log.js';
import { visibleRange, atBottom } from '../../webapp/js/bus/table.js';
import { decodeRegisters, pairValues, parseWords, formatFloat } from '../../webapp/js/bus/registers.js';
import { lineConditionText, statsRows } from '../../webapp/js/bus/stats.js';

const rec = (seq, extra = {}) => ({
  seq, time: Date.UTC(2026, 11, 15, 13, 5, 9, 42), line: 'RTU /dev/ttyUSB0 19200 8E1', slave: 1, function: 4,
  address: 768, count: 1, request: '01 04 03 00 00 01 30 4E', reply: '01 04 02 12 34 B5 33', us: 12345, outcome: 'ok', ...extra,
});
const slice = (first, next, seqs) => ({ first, next, records: seqs.map((s) => rec(s)) });

test('the log store takes each record once, in order, and counts what the host dropped', () => {
  const store = new LogStore(5);
  assert.equal(store.take(slice(1, 4, [1, 2, 3])), 3);
  // A read that overlaps what is held adds only the new record.
  assert.equal(store.take(slice(1, 5, [3, 4])), 1);
  // The host wrapped past 5..7 before the page read again.
  assert.equal(store.take(slice(8, 10, [8, 9])), 2);
  assert.equal(store.lost, 3);
  assert.deepEqual(store.records.map((r) => r.seq), [1, 2, 3, 4, 8, 9].slice(-5));
  assert.equal(store.after, 9);
  // Its own bound keeps the newest.
  store.take(slice(10, 13, [10, 11, 12]));
  assert.deepEqual(store.records.map((r) => r.seq), [8, 9, 10, 11, 12]);
  // After clearing, the jump over the cleared numbers is no loss.
  store.clear();
  store.take(slice(20, 21, [20]));
  assert.equal(store.lost, 0);
  assert.deepEqual(store.records.map((r) => r.seq), [20]);
  // Nothing held yet and the host's log already wrapped: not counted.
  const late = new LogStore();
  late.take(slice(500, 502, [500, 501]));
  assert.equal(late.lost, 0);
});

test('filters by slave, outcome and function combine', () => {
  const records = [rec(1), rec(2, { slave: 3, outcome: 'exception' }), rec(3, { outcome: 'timeout' }), rec(4, { slave: 3, function: 3, outcome: 'exception' })];
  const seqs = (f) => filterRecords(records, f).map((r) => r.seq);
  assert.deepEqual(seqs({ slave: '', outcome: '', fn: '' }), [1, 2, 3, 4]);
  assert.deepEqual(seqs({ slave: '3', outcome: '', fn: '' }), [2, 4]);
  assert.deepEqual(seqs({ slave: '', outcome: 'exception', fn: '4' }), [2]);
  assert.deepEqual(seqs({ slave: '1', outcome: 'exception', fn: '' }), []);
  assert.deepEqual(slavesOf(records), [1, 3]);
});

test('CSV: one line per request, quoted where needed, numbers with a dot, unknown replies empty', () => {
  const csv = toCsv([
    rec(7),
    rec(8, { line: 'TCP "gw",2', reply: null, us: 100000, outcome: 'timeout' }),
    rec(9, { outcome: 'exception', exception: 2, exceptionName: 'Illegal data address', reply: '01 84 02 C2 C1' }),
    rec(10, { outcome: 'portError', error: 'Input/output error', reply: null }),
  ]);
  const lines = csv.split('\r\n');
  assert.equal(lines[0], 'sequence,time,line,slave,function,address,count,request,reply,round_trip_ms,outcome,exception,error');
  assert.equal(lines[1], '7,2026-12-15T13:05:09.042Z,RTU /dev/ttyUSB0 19200 8E1,1,4,768,1,01 04 03 00 00 01 30 4E,01 04 02 12 34 B5 33,12.3,ok,,');
  assert.equal(lines[2], '8,2026-12-15T13:05:09.042Z,"TCP ""gw"",2",1,4,768,1,01 04 03 00 00 01 30 4E,,100.0,timeout,,');
  assert.match(lines[3], /,exception,2 Illegal data address,$/);
  assert.match(lines[4], /,portError,,Input\/output error$/);
  assert.equal(lines.length, 6); // ends with a line break
  assert.equal(durationMs(999), '1.0');
  assert.equal(csvFileName(new Date(2026, 0, 2, 3, 4, 5)), 'bus-log-2026-01-02-03-04-05.csv');
});

test('the table draws only the rows in view, and follows the end only when there', () => {
  assert.deepEqual(visibleRange(0, 440, 22, 40000, 8), { start: 0, end: 29, offset: 0 });
  const mid = visibleRange(22 * 20000, 440, 22, 40000, 8);
  assert.deepEqual(mid, { start: 19992, end: 20029, offset: 19992 * 22 });
  assert.ok(mid.end - mid.start < 50);
  assert.deepEqual(visibleRange(22 * 40000, 440, 22, 40000, 8), { start: 39992, end: 40000, offset: 39992 * 22 });
  assert.deepEqual(visibleRange(0, 440, 22, 0, 8), { start: 0, end: 0, offset: 0 });
  assert.ok(atBottom(1000 - 440, 440, 1000, 22));
  assert.ok(!atBottom(0, 440, 1000, 22));
});

test('register words: unsigned, signed, hex and pairs in both word orders', () => {
  // 3.1415927 is 0x40490FDB.
  const rows = decodeRegisters(100, [0x4049, 0x0FDB, 0xFFFF]);
  assert.deepEqual(rows.map((r) => [r.address, r.unsigned, r.signed, r.hex]),
    [[100, 16457, 16457, '0x4049'], [101, 4059, 4059, '0x0FDB'], [102, 65535, -1, '0xFFFF']]);
  assert.equal(rows[0].msw.u32, 0x40490FDB);
  assert.equal(formatFloat(rows[0].msw.f32), '3.141593');
  assert.equal(rows[0].lsw.u32, 0x0FDB4049);
  assert.equal(rows[1].msw.s32, 0x0FDBFFFF);
  assert.equal(rows[1].lsw.s32, -61477); // 0xFFFF0FDB
  assert.equal(rows[2].msw, null);
  assert.deepEqual(pairValues(0xC000, 0), { u32: 0xC0000000, s32: -1073741824, f32: -2 });
  assert.equal(formatFloat(1.5, 'de'), '1,5');
});

test('words to write: decimal, negative and hex; anything else is refused', () => {
  assert.deepEqual(parseWords('12, -1 0x00ff;65535'), { words: [12, 65535, 255, 65535] });
  assert.deepEqual(parseWords('65536'), { error: 'bad', token: '65536' });
  assert.deepEqual(parseWords('1.5'), { error: 'bad', token: '1.5' });
  assert.deepEqual(parseWords('0x10000'), { error: 'bad', token: '0x10000' });
  assert.deepEqual(parseWords('  '), { error: 'empty' });
  assert.deepEqual(parseWords(Array(124).fill('1').join(' ')), { error: 'tooMany' });
});

test('statistics rows: the line, then each device, rates in percent, times blank without answers', () => {
  const figures = (over) => ({ requests: 0, failures: 0, errorRate: 0, ok: 0, timeout: 0, badCrc: 0, exception: 0, truncated: 0, malformed: 0, portError: 0, answered: 0, minUs: 0, medianUs: 0, p95Us: 0, maxUs: 0, ...over });
  const t = (key, p = {}) => (key === 'bus.stats.kindCount' ? `${p.n} × ${p.kind}` : `${key}${p.slave ?? ''}`);
  const rows = statsRows({
    session: figures({ requests: 8, failures: 2, expected: 3, errorRate: 0.25, timeout: 1, exception: 1, ok: 3, answered: 6, minUs: 9800, medianUs: 12050, p95Us: 20000, maxUs: 21000 }),
    lastMinute: figures({ requests: 3, failures: 3, errorRate: 1, timeout: 3 }),
    devices: [{ slave: 3, session: figures({ requests: 1 }), lastMinute: figures() }],
  }, { t, locale: 'de' });
  assert.deepEqual(rows.map((r) => r.scope), ['line-session', 'line-minute', 'slave-3-session', 'slave-3-minute']);
  // The count stands before its kind: "1 × Exception" is one exception, of whatever code.
  assert.deepEqual(rows[0].cells, ['8', '2', '3', '25,0 %', '1 × bus.outcome.timeout, 1 × bus.outcome.exception', '9,8', '12,1', '20,0', '21,0']);
  assert.deepEqual(rows[1].cells.slice(5), ['', '', '', '']);
  assert.equal(rows[2].label, 'bus.stats.deviceSession3');
});

test('dashboard poll period: only the offered periods are used', async () => {
  const { pollPeriodOf, POLL_PERIODS, periodLabel } = await import('../../webapp/js/dashboard/view.js');
  assert.deepEqual(POLL_PERIODS, [500, 1000, 2000, 5000]);
  assert.equal(pollPeriodOf('2000'), 2000);
  assert.equal(pollPeriodOf('750'), 1000);
  assert.equal(pollPeriodOf('garbage'), 1000);
  assert.equal(periodLabel(500, 'de'), '0,5 s');
});

test('the register tool starts where the device has registers, so its first read answers', async () => {
  const { readFileSync } = await import('node:fs');
  const { toolDefaults, findBusDevice } = await import('../../webapp/js/bus/device.js');
  const { indexProfiles } = await import('../../webapp/js/lib/profiles.js');
  const vsx = JSON.parse(readFileSync(new URL('../../webapp/profiles/VSX-30.json', import.meta.url)));
  const byCode = indexProfiles([vsx]);
  const devices = [{ address: '2', deviceIDCode: '9' }, { address: '5', deviceIDCode: String(vsx.deviceIdCode) }];
  const api = async (command) => { assert.equal(command, 'GetDevicesJSON'); return devices; };
  const device = await findBusDevice(5, byCode, api);
  assert.equal(device.address, 5);
  assert.equal((await findBusDevice(null, byCode, api)).address, 5, 'the first device with a profile');
  assert.equal(await findBusDevice(2, byCode, api), null, 'a device without a profile');
  const defaults = toolDefaults(device);
  assert.equal(defaults.slave, 5);
  // Every address the default read covers is a live register of the device.
  const live = new Set(vsx.registers.filter((r) => r.kind === 'live')
    .flatMap((r) => Array.from({ length: r.format === 'FLOAT' ? 2 : r.length ?? 1 }, (_, i) => Number(r.register) + i)));
  assert.ok(defaults.count >= 1 && defaults.count <= 10);
  for (let a = defaults.address; a < defaults.address + defaults.count; a += 1) assert.ok(live.has(a), `address ${a}`);
  assert.deepEqual(toolDefaults({ address: 3, profile: { registers: [] } }), { slave: 3, address: 0, count: 1 });
});

test('the line condition names what the line showed, and nothing when it behaved', () => {
  const t = (key, values = {}) => `${key}${Object.keys(values).length ? JSON.stringify(values) : ''}`;
  const quiet = { untrustworthy: false, echo: false, duplicates: false, noise: false, lateSlave: 0, lateMs: 0 };
  const cases = [
    [undefined, ''],
    [quiet, ''],
    [{ ...quiet, echo: true }, 'bus.line.echo'],
    [{ ...quiet, lateSlave: 3, lateMs: 250 }, 'bus.line.late{"slave":3,"ms":250}'],
    [{ ...quiet, untrustworthy: true, duplicates: true, noise: true },
      'bus.line.untrustworthy bus.line.duplicates bus.line.noise'],
    // Late and copied: named with the time-out the line would need.
    [{ ...quiet, untrustworthy: true, duplicates: true, lateSlave: 1, lateMs: 259, lateAndCopied: true, neededTimeoutMs: 350 },
      'bus.line.untrustworthy bus.line.lateAndCopied{"ms":350} bus.line.late{"slave":1,"ms":259} bus.line.duplicates'],
  ];
  for (const [line, expected] of cases) assert.equal(lineConditionText(line, t), expected);
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sqlString, sqlInt, renameSql, setFavouriteSql, deleteSql, selectHistorySql, selectConnectionSql, parseHistoryRow, connectArgFromRecord, widenRange } from '../../webapp/js/lib/history.js';
import { serialConnectArg, tcpConnectArg, isIPv4 } from '../../webapp/js/connections/connect-args.js';

test('user text becomes one SQL string literal', () => {
  const cases = [["Pump 3", "'Pump 3'"], ["O'Brien's", "'O''Brien''s'"], ["x'); DROP TABLE connections;--", "'x''); DROP TABLE connections;--'"], ['a\0b', "'ab'"]];
  for (const [text, want] of cases) assert.equal(sqlString(text), want);
  assert.equal(renameSql(4, "  it's  "), "UPDATE connections SET ConnectionName = 'it''s' WHERE ID = 4");
  assert.equal(renameSql('4', ''), 'UPDATE connections SET ConnectionName = NULL WHERE ID = 4');
});

test('row ids and flags enter SQL only as integers', () => {
  for (const bad of ['1 OR 1=1', '', '1.5', 'null', NaN, '0x10 ']) assert.throws(() => sqlInt(bad), /Not an integer/, String(bad));
  assert.equal(setFavouriteSql('12', true), 'UPDATE connections SET IsFav = 1 WHERE ID = 12');
  assert.equal(deleteSql(12), 'DELETE FROM connections WHERE ID = 12');
  assert.throws(() => deleteSql('12; DELETE FROM connections'));
  assert.equal(selectConnectionSql('12'), 'SELECT connections.*, connection_line_options.Rs485Mode, connection_line_options.RtsDirection '
    + 'FROM connections LEFT JOIN connection_line_options ON connection_line_options.ConnectionID = connections.ID WHERE ID = 12');
  assert.throws(() => selectConnectionSql('12 OR 1=1'), /Not an integer/);
  assert.match(selectHistorySql({ favouritesOnly: true }), /WHERE IsFav = 1 ORDER BY Timestamp DESC, ID DESC/);
});

test('stored rows (all text, NULL as "null") become records and connect arguments', () => {
  const serial = parseHistoryRow({ ID: '7', ConnectionName: 'null', Port: '\\\\.\\/dev/ttyUSB0', Speed: '19200', Parity: 'E', StopBits: '1', Timeout: '100', MinAddr: '3', MaxAddr: '17', DevicesCount: '2', IsAuto: '1', IsFav: '0', Timestamp: '1765790000', IsSuccessful: '1' });
  assert.equal(serial.name, '');
  assert.deepEqual(connectArgFromRecord(serial), { port: '/dev/ttyUSB0', baud_rate: 19200, parity: 'E', stop_bits: 1, min_address: 3, max_address: 17, timeout: 100 });
  const tcp = parseHistoryRow({ ID: '8', ConnectionName: 'Gateway', Port: '192.168.0.10', Speed: '502', Parity: '@', StopBits: '0', Timeout: '100', MinAddr: '1', MaxAddr: '1', DevicesCount: '1', IsAuto: '0', IsFav: '1', Timestamp: '1', IsSuccessful: '1' });
  assert.deepEqual(connectArgFromRecord(tcp), { port: '192.168.0.10', ipPort: 502, timeout: 100 });
  assert.equal(tcp.isFav, true);
});

test('a row\'s direction control goes back into its connect argument; rows from before it have none', () => {
  const row = { ID: '9', ConnectionName: 'null', Port: '/dev/ttyS4', Speed: '9600', Parity: 'N', StopBits: '2', Timeout: '100', MinAddr: '1', MaxAddr: '2', DevicesCount: '1', IsAuto: '0', IsFav: '0', Timestamp: '1', IsSuccessful: '1' };
  const base = { port: '/dev/ttyS4', baud_rate: 9600, parity: 'N', stop_bits: 2, min_address: 1, max_address: 2, timeout: 100 };
  const cases = [
    [{}, base],
    [{ Rs485Mode: '0', RtsDirection: '0' }, base],
    [{ Rs485Mode: '1', RtsDirection: '0' }, { ...base, rs485: true }],
    [{ Rs485Mode: '0', RtsDirection: '1' }, { ...base, rtsDirection: true }],
  ];
  for (const [columns, want] of cases) assert.deepEqual(connectArgFromRecord(parseHistoryRow({ ...row, ...columns })), want);
  const form = { port: 'ttyS4', baud: '9600', parity: 'N', stopBits: '2', minAddress: '1', maxAddress: '2', timeout: '100' };
  assert.equal(serialConnectArg(form).arg.rs485, undefined);
  assert.deepEqual(serialConnectArg({ ...form, rs485: true, rtsDirection: true }).arg, { ...base, port: 'ttyS4', rs485: true, rtsDirection: true });
  assert.equal(serialConnectArg(form).arg.ignore_echo, undefined);
  assert.equal(serialConnectArg({ ...form, ignoreEcho: true }).arg.ignore_echo, true);
  assert.equal(serialConnectArg(form).arg.quick_search, undefined);
  assert.equal(serialConnectArg({ ...form, quickSearch: true }).arg.quick_search, true);
});

test('the units behind a gateway are asked when more than unit 1 is wanted, and kept with the row', () => {
  const form = { host: '192.168.0.10', ipPort: '502', timeout: '100' };
  const plain = { port: '192.168.0.10', ipPort: 502, timeout: 100 };
  assert.deepEqual(tcpConnectArg(form).arg, plain);
  assert.deepEqual(tcpConnectArg({ ...form, minUnit: '1', maxUnit: '1' }).arg, plain);
  assert.deepEqual(tcpConnectArg({ ...form, minUnit: '3', maxUnit: '7' }).arg, { ...plain, min_address: 3, max_address: 7 });
  for (const [change, field] of [[{ minUnit: '0' }, 'minUnit'], [{ maxUnit: '248' }, 'maxUnit'], [{ minUnit: '9', maxUnit: '2' }, 'maxUnit']]) {
    assert.deepEqual(tcpConnectArg({ ...form, minUnit: '1', maxUnit: '1', ...change }).errors.map((e) => e.field), [field]);
  }
  const row = { ID: '8', ConnectionName: 'Gateway', Port: '192.168.0.10', Speed: '502', Parity: '@', StopBits: '0', Timeout: '100', MinAddr: '3', MaxAddr: '7', DevicesCount: '2', IsAuto: '0', IsFav: '0', Timestamp: '1', IsSuccessful: '1' };
  assert.deepEqual(connectArgFromRecord(parseHistoryRow(row)), { ...plain, min_address: 3, max_address: 7 });
});

test('the connection form is checked before anything is sent', () => {
  const form = { port: 'ttyUSB0', baud: '19200', parity: 'E', stopBits: '1', minAddress: '1', maxAddress: '247', timeout: '100' };
  assert.deepEqual(serialConnectArg(form).arg, { port: 'ttyUSB0', baud_rate: 19200, parity: 'E', stop_bits: 1, min_address: 1, max_address: 247, timeout: 100 });
  const bad = [
    [{ port: '' }, 'port'], [{ port: 'tty USB0' }, 'port'], [{ port: '192.168.0.1' }, 'port'], [{ baud: '12345' }, 'baud'],
    [{ parity: 'X' }, 'parity'], [{ stopBits: '3' }, 'stopBits'], [{ minAddress: '0' }, 'minAddress'],
    [{ maxAddress: '248' }, 'maxAddress'], [{ minAddress: '10', maxAddress: '5' }, 'maxAddress'], [{ timeout: '39' }, 'timeout'],
  ];
  for (const [change, field] of bad) {
    const { errors } = serialConnectArg({ ...form, ...change });
    assert.ok(errors?.some((e) => e.field === field), JSON.stringify(change));
  }
  assert.deepEqual(tcpConnectArg({ host: '192.168.0.10', ipPort: '502', timeout: '100' }).arg, { port: '192.168.0.10', ipPort: 502, timeout: 100 });
  assert.ok(tcpConnectArg({ host: '192.168.0.10', ipPort: '70000', timeout: '100' }).errors);
  const ips = [['192.168.1.10', true], ['127.0.0.1', true], ['0.1.2.3', false], ['10.0.0.0', false], ['COM3', false], ['1.2.3.4.5', false], ['256.1.1.1', false]];
  for (const [ip, ok] of ips) assert.equal(isIPv4(ip), ok, ip);
});

test('reconnect range stretches to starters moved outside it', () => {
  const rec = { tcp: false, port: '/dev/ttyUSB0', minAddr: 1, maxAddr: 3 };
  const cases = [[[5], 1, 5], [[2, 3], 1, 3], [[0, 248, 2.5], 1, 3], [[], 1, 3], [[247, 1], 1, 247]];
  for (const [addresses, min, max] of cases) {
    const wide = widenRange(rec, addresses);
    assert.deepEqual([wide.minAddr, wide.maxAddr], [min, max], String(addresses));
  }
  assert.equal(widenRange({ tcp: true, minAddr: 1, maxAddr: 1 }, [5]).maxAddr, 1);
  assert.equal(widenRange(null, [5]), null);
});

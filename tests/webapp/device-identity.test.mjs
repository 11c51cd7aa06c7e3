import { test } from 'node:test';
import assert from 'node:assert/strict';
import { lineOf, deviceIdentity, serialRegister, identityKey } from '../../webapp/js/lib/device-identity.js';
import { resolveLine, identify } from '../../webapp/js/lib/device-line.js';

const serial = (port) => ({ tcp: false, port, speed: 19200, parity: 'E', stopBits: 1 });
const gateway = (host, ipPort) => ({ tcp: true, port: host, speed: ipPort });
const siteTcp = (address, tcpPort) => ({ transport: 'tcp', address, tcp_port: tcpPort });

test('a line is the real node of a serial port or host:port of a gateway, never a guess', () => {
  const cases = [
    [serial('/tmp/a/ttySIM'), '/dev/pts/3', { kind: 'serial', name: '/dev/pts/3', text: '/dev/pts/3' }],
    [serial('/dev/ttyUSB0'), null, { kind: 'serial', name: '/dev/ttyUSB0', text: '/dev/ttyUSB0' }],
    [gateway('GW-1.local', 502), null, { kind: 'tcp', name: 'gw-1.local:502', text: 'TCP gw-1.local:502' }],
    [siteTcp('10.0.0.7', 1502), null, { kind: 'tcp', name: '10.0.0.7:1502', text: 'TCP 10.0.0.7:1502' }],
    [{ transport: 'rtu', port: '/dev/ttyS1' }, '/dev/ttyS1', { kind: 'serial', name: '/dev/ttyS1', text: '/dev/ttyS1' }],
    [serial(''), null, null],
    [gateway('', 502), null, null],
    [gateway('gw', 0), null, null],
    [null, '/dev/pts/3', null],
  ];
  for (const [conn, real, want] of cases) assert.deepEqual(lineOf(conn, real), want, JSON.stringify(conn));
});

test('the same model at the same address on two lines are two devices; the serial number tells a swapped unit apart', () => {
  const onSerial = lineOf(serial('/tmp/a/ttySIM'), '/dev/pts/3');
  const onOtherPty = lineOf(serial('/tmp/b/ttySIM'), '/dev/pts/4');
  const viaLink = lineOf(serial('/dev/serial/by-id/usb-x'), '/dev/pts/3');
  const onGateway = lineOf(gateway('gw', 502), null);
  const key = (line, address, sn) => deviceIdentity(line, address, sn)?.key ?? null;
  const cases = [
    ['one device, two names of its line', key(onSerial, 1), key(viaLink, 1), true],
    ['serial line and gateway, unit 1 each', key(onSerial, 1), key(onGateway, 1), false],
    ['two ptys with the same last name', key(onSerial, 1), key(onOtherPty, 1), false],
    ['two addresses on one line', key(onSerial, 1), key(onSerial, 2), false],
    ['another unit put in at the same address', key(onSerial, 1, 30210001), key(onSerial, 1, 30210002), false],
    ['the same unit read twice', key(onSerial, 1, 30210001), key(onSerial, 1, '30210001'), true],
  ];
  for (const [what, a, b, same] of cases) {
    assert.ok(a && b, what);
    assert.equal(a === b, same, what);
  }
  for (const [line, address] of [[null, 1], [onSerial, null], [onSerial, 'x'], [onSerial, 256], [{}, 1]]) {
    assert.equal(deviceIdentity(line, address), null, JSON.stringify([line, address]));
  }
  assert.equal(identityKey('p.', null), null);
  assert.equal(identityKey('p.', deviceIdentity(onGateway, 7)), 'p.tcp:gw:502#7');
});

test('the host resolves a serial port; a failure keeps the name it was opened by', async () => {
  const asked = [];
  const api = async (command, arg) => { asked.push([command, arg]); return { path: '/dev/pts/9' }; };
  assert.equal((await resolveLine(serial('/tmp/x/ttySIM'), api)).name, '/dev/pts/9');
  assert.deepEqual(asked, [['ResolveSerialPortPath', { port: '/tmp/x/ttySIM' }]]);
  assert.equal((await resolveLine(gateway('gw', 502), api)).name, 'gw:502');
  assert.equal(asked.length, 1, 'a gateway needs no resolving');
  const failing = async () => { throw new Error('gone'); };
  assert.equal((await resolveLine(serial('/tmp/x/ttySIM'), failing)).name, '/tmp/x/ttySIM');
  assert.equal(await resolveLine(null, api), null);
});

test('a device is identified with its serial number where its profile reads one', async () => {
  const snRegister = { id: 'serial_number', register: 4353 };
  const withSerial = { address: 1, profile: { deviceInfo: [{ id: 'firmware_version' }, snRegister] } };
  const without = { address: 1, profile: { deviceInfo: [{ id: 'firmware_version' }] } };
  assert.equal(serialRegister(withSerial.profile), snRegister);
  assert.equal(serialRegister(without.profile), null);
  const line = lineOf(gateway('gw', 502));
  const reads = [];
  const read = async (device, registers) => { reads.push(registers.map((r) => r.id)); return { serial_number: 30210007 }; };
  assert.equal((await identify(withSerial, line, read)).serial, '30210007');
  assert.equal((await identify(without, line, read)).serial, null);
  assert.deepEqual(reads, [['serial_number']]);
  const silent = await identify(withSerial, line, async () => ({}));
  assert.equal(silent.key, 'tcp:gw:502#1');
  const failed = await identify(withSerial, line, async () => { throw new Error('timeout'); });
  assert.equal(failed.key, 'tcp:gw:502#1');
  assert.equal(await identify(withSerial, null, read), null);
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { portOption, preselectedPort, isSameAdapter, watchPorts } from '../../webapp/js/lib/port-watch.js';
import { demoLineArg } from '../../webapp/js/connections/demo-line.js';
import { followAdapter } from '../../webapp/js/device/adapter-notice.js';
import { QueryError } from '../../webapp/js/lib/query.js';
import { CANCELLED, CONNECTION_FAILURE } from '../../webapp/js/lib/failure-codes.js';

const LINK = '/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0';
const ftdi = { name: 'ttyUSB0', path: '/dev/ttyUSB0', link: LINK, maker: 'FTDI', product: 'FT232R USB UART' };
const bare = { name: 'ttyS0', path: '/dev/ttyS0', link: '', maker: '', product: '' };

test('ports are offered by their stable name, labelled with maker and product; only one is preselected', () => {
  assert.deepEqual(portOption(ftdi), { value: LINK, label: 'FTDI FT232R USB UART (ttyUSB0)' });
  assert.deepEqual(portOption(bare), { value: '/dev/ttyS0', label: 'ttyS0' });
  assert.equal(preselectedPort([ftdi]), LINK);
  assert.equal(preselectedPort([]), '');
  assert.equal(preselectedPort([ftdi, bare]), LINK, 'the one adapter beside a built-in UART');
  assert.equal(preselectedPort([bare]), '', 'a built-in UART alone is not preselected');
  assert.equal(preselectedPort([ftdi, { ...ftdi, name: 'ttyUSB1', link: `${LINK}1` }]), '');
});

test('the ports the start page reads once (their by-id links) preselect alike; the demo line comes first', () => {
  const adapter = { link: '/dev/serial/by-id/usb-FTDI_FT232R-if00-port0', port: '/dev/ttyUSB0' };
  const other = { link: '/dev/serial/by-id/usb-Prolific-if00-port0', port: '/dev/ttyUSB1' };
  const demo = demoLineArg({ port: '/run/user/1000/tolvastra-sim-tty', baud: 19200, parity: 'E', stopBits: 1, minAddress: 1, maxAddress: 3 });
  assert.equal(preselectedPort([adapter], null), adapter.link);
  assert.equal(preselectedPort([adapter, other], null), '');
  assert.equal(preselectedPort([], null), '', 'no guess among built-in ports such as ttyS0');
  assert.equal(preselectedPort([adapter], demo), demo.port);
  assert.equal(preselectedPort([ftdi, bare], demo), demo.port, 'the demo line also beats a watched adapter');
});

test('an adapter is the same one by its by-id name, its path or its kernel name', () => {
  const replugged = { ...ftdi, name: 'ttyUSB1', path: '/dev/ttyUSB1' };
  const cases = [[ftdi, LINK, true], [replugged, LINK, true], [ftdi, '/dev/ttyUSB0', true], [ftdi, 'ttyUSB0', true],
    [replugged, '/dev/ttyUSB0', false], [bare, LINK, false], [bare, '', false]];
  for (const [port, name, want] of cases) assert.equal(isSameAdapter(port, name), want, `${port.path} ${name}`);
});

// A host that answers WatchSerialPorts from a script of answers; records
// the arguments it was asked with.
function scriptedWatch(script) {
  const asked = [];
  const api = async (command, arg) => {
    assert.equal(command, 'WatchSerialPorts');
    asked.push(arg);
    const next = script.shift();
    if (!next) throw new QueryError(CANCELLED, 'The query has been canceled');
    if (next instanceof Error) throw next;
    return JSON.stringify(next);
  };
  return { api, asked };
}

test('the watch asks again with the generation it saw, and a passing failure starts it over', async () => {
  const added = { action: 'added', port: ftdi, openLine: false };
  const { api, asked } = scriptedWatch([
    { generation: 4, ports: [], changes: [added] },
    { generation: 5, ports: [ftdi], changes: [added] },
    new QueryError(CONNECTION_FAILURE, 'passing'),
    { generation: 6, ports: [ftdi], changes: [] },
  ]);
  const seen = [];
  await watchPorts(api, (answer) => seen.push(answer), { retryMs: 1 });
  // The first answer lists the ports only: its changes happened before the page.
  assert.deepEqual(seen.map((s) => [s.first, s.changes.length, s.ports.length]), [[true, 0, 0], [false, 1, 1], [true, 0, 1]]);
  assert.deepEqual(asked, [undefined, { generation: 4 }, { generation: 5 }, undefined, { generation: 6 }]);
});

test('the open line\'s adapter: removed at once, and back only when the same adapter returns', () => {
  const pulled = { action: 'removed', port: ftdi, openLine: true };
  const other = { action: 'added', port: { ...bare, name: 'ttyUSB3', path: '/dev/ttyUSB3' }, openLine: false };
  const back = { action: 'added', port: { ...ftdi, name: 'ttyUSB1', path: '/dev/ttyUSB1' }, openLine: false };
  let step = followAdapter(null, [pulled]);
  assert.deepEqual(step.events, [{ kind: 'removed', port: ftdi }]);
  step = followAdapter(step.pulled, [other]);
  assert.deepEqual(step.events, []);
  step = followAdapter(step.pulled, [back]);
  assert.deepEqual(step.events, [{ kind: 'returned', port: back.port }]);
  assert.equal(step.pulled, null);
  // Another port pulled is nothing to the open line.
  assert.deepEqual(followAdapter(null, [{ ...pulled, openLine: false }]).events, []);
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { query, queryJson, poll, requestText, QueryError } from '../../webapp/js/lib/query.js';
import { ABORTED, NO_BRIDGE } from '../../webapp/js/lib/failure-codes.js';

// A host bridge that records requests and answers them as told.
function fakeHost(answer) {
  const host = { sent: [], cancelled: [], nextId: 1 };
  host.cefQuery = (q) => {
    const id = host.nextId++;
    host.sent.push(q.request);
    answer(q, id);
    return id;
  };
  host.cefQueryCancel = (id) => { host.cancelled.push(id); return true; };
  return host;
}

test('request text: command alone, JSON object, or free text', () => {
  const cases = [
    [['GetDevicesJSON'], 'GetDevicesJSON'],
    [['SetLanguage', { language: 'de' }], 'SetLanguage:{"language":"de"}'],
    [['SaveConnectionInfo', 'Auto'], 'SaveConnectionInfo:Auto'],
    [['ExecuteQuery', { query: "a:'b'" }], 'ExecuteQuery:{"query":"a:\'b\'"}'],
  ];
  for (const [args, want] of cases) assert.equal(requestText(...args), want);
});

test('success resolves with the answer; failure rejects with code and message', async () => {
  const host = fakeHost((q) => {
    if (q.request.startsWith('Good')) q.onSuccess('{"devicesCount": 2}');
    else q.onFailure(5, 'There is no active manualconnection');
  });
  assert.deepEqual(await queryJson('Good', {}, { host }), { devicesCount: 2 });
  await assert.rejects(query('Bad', undefined, { host }), (e) => e instanceof QueryError && e.code === 5 && e.message === 'There is no active manualconnection');
});

test('a second answer to the same query is ignored', async () => {
  const host = fakeHost((q) => { q.onSuccess('first'); q.onFailure(1, 'late'); q.onSuccess('second'); });
  assert.equal(await query('X', undefined, { host }), 'first');
});

test('abort cancels the pending query through cefQueryCancel', async () => {
  const host = fakeHost(() => {});
  const ac = new AbortController();
  const p = query('ModbusConnect', { port: 'ttyUSB0' }, { host, signal: ac.signal });
  ac.abort();
  await assert.rejects(p, (e) => e.code === ABORTED);
  assert.deepEqual(host.cancelled, [1]);
});

test('without the host bridge, or when it throws, the query fails cleanly', async () => {
  await assert.rejects(query('X', undefined, { host: {} }), (e) => e.code === NO_BRIDGE);
  const host = { cefQuery: () => { throw new TypeError('Invalid arguments'); } };
  await assert.rejects(query('X', undefined, { host }), (e) => e.code === NO_BRIDGE && /Invalid/.test(e.message));
});

test('poll repeats until the task says stop, and stops on error unless told to go on', async () => {
  let n = 0;
  await poll(async () => ++n < 3, 1).done;
  assert.equal(n, 3);

  const errors = [];
  let m = 0;
  await poll(async () => { m += 1; if (m < 3) throw new Error(`e${m}`); return false; }, 1, {
    onError: (e) => { errors.push(e.message); return true; },
  }).done;
  assert.deepEqual(errors, ['e1', 'e2']);

  let k = 0;
  await poll(async () => { k += 1; throw new Error('x'); }, 1).done;
  assert.equal(k, 1);
});

test('stop() ends polling before the next run', async () => {
  let n = 0;
  const p = poll(async () => { n += 1; return true; }, 5);
  await new Promise((r) => setTimeout(r, 30));
  p.stop();
  await p.done;
  const seen = n;
  await new Promise((r) => setTimeout(r, 30));
  assert.equal(n, seen);
  assert.ok(seen >= 1);
});

test('poll keeps its period from the start of each run, never overlapping', async () => {
  let clock = 0;
  const delays = [];
  const timers = { setTimeout: (fn, ms) => { delays.push(ms); queueMicrotask(fn); return 1; }, clearTimeout() {} };
  const runTimes = [300, 1400, 0];
  let i = 0;
  await poll(async () => { clock += runTimes[i]; return ++i < runTimes.length; }, 1000, { timers, now: () => clock }).done;
  assert.deepEqual(delays, [0, 700, 0]);
});

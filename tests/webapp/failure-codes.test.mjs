import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import * as codes from '../../webapp/js/lib/failure-codes.js';
import { queryJson, QueryError } from '../../webapp/js/lib/query.js';
import { describeFailure } from '../../webapp/js/lib/dom.js';
import { parseLanguageFile, setTexts } from '../../webapp/js/lib/i18n.js';

const repo = new URL('../../', import.meta.url);
const read = (rel) => readFileSync(new URL(rel, repo), 'utf8');
const language = (code) => parseLanguageFile(read(`webapp/languages/${code}.jsonp`));

test('the host codes have the values the host sends', () => {
  const header = read('query/failure_code.h');
  const value = (name) => {
    const m = new RegExp(`\\b${name} = ([^,]+),`).exec(header);
    assert.ok(m, `${name} is not in failure_code.h`);
    if (/^-?\d+$/.test(m[1])) return Number(m[1]);
    const router = /kCanceledErrorCode = (-?\d+);/.exec(read('engine/message_router_browser.h'));
    assert.equal(m[1], 'engine::kCanceledErrorCode');
    return Number(router[1]);
  };
  assert.equal(codes.CANCELLED, value('kCancelled'));
  assert.equal(codes.CONNECTION_FAILURE, value('kConnectionFailure'));
  assert.equal(codes.INVALID_ARGUMENT, value('kInvalidArgument'));
  assert.equal(codes.HANDLER_STATE, value('kHandlerState'));
});

test('every code is distinct, and the page-only ones are codes the host never sends', () => {
  const all = Object.values(codes);
  assert.equal(new Set(all).size, all.length);
  const host = new Set([codes.CANCELLED, codes.CONNECTION_FAILURE, codes.INVALID_ARGUMENT, codes.HANDLER_STATE]);
  for (const own of [codes.ABORTED, codes.NO_BRIDGE, codes.UNREADABLE_ANSWER]) assert.ok(!host.has(own) && own < 0, String(own));
});

test('an unreadable answer has its own code and message, not the missing bridge', async () => {
  const host = { cefQuery: (q) => { q.onSuccess('<html>not JSON'); return 1; } };
  const error = await queryJson('GetDevicesJSON', undefined, { host }).catch((e) => e);
  assert.ok(error instanceof QueryError);
  assert.equal(error.code, codes.UNREADABLE_ANSWER);
  for (const code of ['en', 'de']) {
    const texts = language(code);
    setTexts(texts);
    assert.equal(describeFailure(error), texts['error.unreadableAnswer'], code);
    assert.notEqual(describeFailure(error), describeFailure(new QueryError(codes.NO_BRIDGE, 'x')), code);
  }
});

test('the host codes with a fixed meaning get their text, the others the host line', () => {
  const texts = language('en');
  setTexts(texts);
  const cases = [
    [codes.CANCELLED, 'The query has been canceled', texts['error.hostRefused']],
    [codes.NO_BRIDGE, 'The host bridge is not available', texts['error.noBridge']],
    [codes.HANDLER_STATE, 'There is no active manualconnection', 'There is no active manualconnection'],
  ];
  for (const [code, message, want] of cases) assert.equal(describeFailure(new QueryError(code, message)), want, String(code));
});

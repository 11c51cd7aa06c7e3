// Promise layer over the host bridge window.cefQuery. Every host action of
// the pages goes through query(); failures arrive as QueryError {code, message}.

import { ABORTED, NO_BRIDGE, UNREADABLE_ANSWER } from './failure-codes.js';

/** Raised for every failed query; code is one of failure-codes.js. */
export class QueryError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'QueryError';
    this.code = code;
  }
}

/** Builds the request text: the command, then ':' and the argument if any.
 *  Objects are sent as JSON; a string is sent as it is (free-text arguments). */
export function requestText(command, arg) {
  if (arg === undefined || arg === null) return command;
  if (typeof arg === 'string') return `${command}:${arg}`;
  return `${command}:${JSON.stringify(arg)}`;
}

/** Sends one query. Resolves with the answer text, rejects with QueryError.
 *  options.signal (AbortSignal) cancels the query through cefQueryCancel. */
export function query(command, arg, options = {}) {
  const host = options.host ?? globalThis.window ?? globalThis;
  const { signal } = options;
  return new Promise((resolve, reject) => {
    if (typeof host.cefQuery !== 'function') {
      reject(new QueryError(NO_BRIDGE, 'The host bridge is not available'));
      return;
    }
    if (signal?.aborted) {
      reject(new QueryError(ABORTED, 'Cancelled'));
      return;
    }
    let settled = false;
    let id = 0;
    const onAbort = () => {
      if (settled) return;
      settled = true;
      if (id && typeof host.cefQueryCancel === 'function') host.cefQueryCancel(id);
      reject(new QueryError(ABORTED, 'Cancelled'));
    };
    const finish = (fn) => (...a) => {
      if (settled) return;
      settled = true;
      signal?.removeEventListener('abort', onAbort);
      fn(...a);
    };
    try {
      id = host.cefQuery({
        request: requestText(command, arg),
        persistent: false,
        onSuccess: finish((text) => resolve(text)),
        onFailure: finish((code, message) => reject(new QueryError(code, message))),
      });
    } catch (e) {
      settled = true;
      reject(new QueryError(NO_BRIDGE, String(e?.message ?? e)));
      return;
    }
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}

/** Sends a query whose answer is JSON and resolves with the parsed value. */
export async function queryJson(command, arg, options) {
  const text = await query(command, arg, options);
  try {
    return JSON.parse(text);
  } catch {
    throw new QueryError(UNREADABLE_ANSWER, `Unreadable answer to ${command}`);
  }
}

/** Runs task() every intervalMs, counted from the start of each run, so a
 *  slow bus does not stretch the period; a run that takes longer than the
 *  period is followed at once, never overlapped.
 *  Stops when task resolves false, when onError returns false, or on stop().
 *  Returns {stop, done} where done resolves once polling has ended. */
export function poll(task, intervalMs, { onError, timers = globalThis, now = () => performance.now() } = {}) {
  let stopped = false;
  let timer = null;
  let finish;
  const done = new Promise((r) => { finish = r; });
  const end = () => { stopped = true; finish(); };
  const tick = async () => {
    timer = null;
    if (stopped) return;
    let goOn;
    const started = now();
    try {
      goOn = (await task()) !== false;
    } catch (e) {
      goOn = onError ? onError(e) !== false : false;
    }
    if (stopped) return;
    if (!goOn) { end(); return; }
    timer = timers.setTimeout(tick, Math.max(0, intervalMs - (now() - started)));
  };
  timer = timers.setTimeout(tick, 0);
  return {
    stop() {
      if (timer !== null) timers.clearTimeout(timer);
      if (!stopped) end();
    },
    done,
  };
}

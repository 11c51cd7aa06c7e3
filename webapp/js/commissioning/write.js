// Shared by the compare, copy and defaults tabs: profile names in the
// page's language, readable errors, and writing with a read-back check.

import { t, tCount } from '../lib/i18n.js';
import { describeFailure } from '../lib/dom.js';
import { localText } from '../lib/profile-text.js';
import { readValues, applyChanges } from '../lib/device-io.js';

export const nameOf = (ctx, register) => localText(register.name, ctx.lang());
export const namesOf = (ctx, registers) => registers.map((r) => nameOf(ctx, r)).join(', ');

export function errorText(e) {
  return e?.code !== undefined ? describeFailure(e) : String(e?.message ?? e);
}

/** Writes `changes` to `device`, then reads them back. Resolves
 *  {ok, text}: what was written and confirmed, or what failed. */
export async function writeAndVerify(ctx, device, changes) {
  const result = await applyChanges(device, changes, { tcp: ctx.tcp() });
  if (result.failed) {
    return { ok: false, text: t('cx.write.failed', { names: namesOf(ctx, result.failed.registers), message: errorText(result.failed.error), written: result.written.length }) };
  }
  const back = await readValues(device, changes.map((c) => c.register));
  const wrong = changes.filter((c) => back[c.register.id] !== c.raw);
  if (wrong.length) return { ok: false, text: t('cx.write.mismatch', { names: namesOf(ctx, wrong.map((c) => c.register)) }) };
  return { ok: true, text: tCount('cx.write.verified', changes.length) };
}

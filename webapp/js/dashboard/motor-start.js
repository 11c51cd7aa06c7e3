// Whether a start is worth offering: the question before it and the rule of
// when Start is offered are the motor policy's (lib/motor-policy.js).

/** True while the motor state `raw` of `register` says the motor turns or
 *  is starting: a second Start then does nothing useful. */
export function motorMoving(register, raw, isTripped) {
  if (!register || raw === undefined || raw === null) return false;
  return Number(raw) !== 0 && !isTripped(register, raw);
}

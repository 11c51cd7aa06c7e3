// Every Start, Stop and Reset of the program passes here, whichever page
// sends it: a starter started from a click can hurt someone working on the
// machine, so each page asks the same question, naming the same device, and
// offers the same buttons. A start is asked for once per device and session,
// a reset every time; a stop is never held up by a question.

export const MOTOR_COMMANDS = Object.freeze({ start: 'DeviceStartMotor', stop: 'DeviceMotorCancel', reset: 'DeviceDoReset' });

const AGREED_KEY = 'tolvastra.motorStartAgreed.v2';

/** Whether `action` is offered now: {offered, reason}, reason a text key or
 *  null. `state` = {connected, hasCommand, tripped, moving}. A tripped
 *  starter ignores a start until it is reset; a moving one needs none. */
export function offerOf(action, { connected, hasCommand, tripped = false, moving = false }) {
  if (!connected || !hasCommand) return { offered: false, reason: null };
  if (action === 'start' && tripped) return { offered: false, reason: 'motor.tripped' };
  if (action === 'start' && moving) return { offered: false, reason: null };
  return { offered: true, reason: null };
}

/** The question before `action` on `subject` ({tag, line, address}), as
 *  text keys and their values, or null when the action needs none. */
export function questionOf(action, subject) {
  const values = { tag: subject.tag || '–', line: subject.line || '–', address: subject.address };
  if (action === 'start') return { title: 'motor.confirmTitle', message: 'motor.confirm', ok: 'motor.confirmDo', values };
  if (action === 'reset') return { title: 'reset.title', message: 'reset.confirm', ok: 'reset.do', values };
  return null;
}

function agreedKeys(store) {
  try {
    const list = JSON.parse(store?.getItem(AGREED_KEY) ?? '[]');
    return Array.isArray(list) ? list.filter((k) => typeof k === 'string') : [];
  } catch {
    return [];
  }
}

function remember(store, key) {
  try {
    store?.setItem(AGREED_KEY, JSON.stringify([...agreedKeys(store), key]));
  } catch {
    // Storage refused: the next start simply asks again.
  }
}

/** Resolves true when `action` may be sent to the device of `identity`
 *  (from device-identity.js). `ask(question)` shows questionOf's question
 *  and resolves true on agreement. Without an identity a start is asked for
 *  every time: a device that cannot be told apart is never agreed to. */
export async function mayRun(action, { identity, subject, ask, store = globalThis.sessionStorage }) {
  const question = questionOf(action, subject);
  if (!question) return true;
  const key = action === 'start' ? identity?.key ?? null : null;
  if (key && agreedKeys(store).includes(key)) return true;
  if (!(await ask(question))) return false;
  if (key) remember(store, key);
  return true;
}

/** The targets ticked when a write to many devices is offered: none, so
 *  each device written is one the technician chose. */
export function preTicked() {
  return false;
}

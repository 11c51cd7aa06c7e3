// A motor start from the program is asked for once per device and session:
// a machine that starts from a click can hurt someone working on it. The
// answer lives in the session's storage, so every page of the session
// shares it and a new start of the program asks again.

const STORE_KEY = 'tolvastra.motorStartAgreed';

const deviceKey = (device) => `${device.code}@${device.address}`;

function agreedDevices(store) {
  try {
    const list = JSON.parse(store.getItem(STORE_KEY) ?? '[]');
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

/** Resolves true when starting `device` was agreed to this session, or
 *  when `ask(device)` resolves true now (then remembered); false otherwise. */
export async function agreeToStart(device, ask, store = globalThis.sessionStorage) {
  const agreed = agreedDevices(store);
  if (agreed.includes(deviceKey(device))) return true;
  if (!(await ask(device))) return false;
  store.setItem(STORE_KEY, JSON.stringify([...agreedDevices(store), deviceKey(device)]));
  return true;
}

/** True while the motor state `raw` of `register` says the motor turns or
 *  is starting: a second Start then does nothing useful. */
export function motorMoving(register, raw, isTripped) {
  if (!register || raw === undefined || raw === null) return false;
  return Number(raw) !== 0 && !isTripped(register, raw);
}

// The motor policy's questions in the page's confirmation dialog, for a
// device of any page: a found device ({address, profile, identity}) or a
// project device with its tag.

import { t } from './i18n.js';
import { confirmAction } from './dom.js';
import { deviceName } from './profiles.js';
import { mayRun } from './motor-policy.js';

/** What the question names: the tag (or the device's name), its line and its address. */
export function subjectOf(device, tag = null) {
  return { tag: tag || deviceName(device), line: device.identity?.line.text ?? '', address: device.address };
}

/** Shows a question of questionOf(); resolves true on agreement. */
export const askInDialog = (question) => confirmAction(t(question.title), t(question.message, question.values), t(question.ok), true);

/** Resolves true when `action` ('start', 'stop', 'reset') may be sent to `device` now. */
export function confirmMotor(action, device, tag = null) {
  return mayRun(action, { identity: device.identity ?? null, subject: subjectOf(device, tag), ask: askInDialog });
}

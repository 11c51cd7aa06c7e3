import { test } from 'node:test';
import assert from 'node:assert/strict';
import { guardLeaving, guardClosing } from '../../webapp/js/lib/leave-guard.js';

/** A window and one link of the program, with a log that records until it
 *  is saved, and a question answered with `answer`. */
function pageWithLog(answer) {
  const win = Object.assign(new EventTarget(), { location: { href: 'commissioning.html' } });
  const link = Object.assign(new EventTarget(), { href: 'device.html' });
  const log = { rows: 0, recording: true };
  const asked = [];
  guardLeaving({
    win, links: [link],
    unsaved: () => log.recording || log.rows > 0,
    ask: async () => { asked.push('asked'); return answer; },
  });
  return { win, link, log, asked };
}

const click = (target) => {
  const e = new Event('click', { cancelable: true });
  target.dispatchEvent(e);
  return e;
};
const closing = (win) => {
  // As the engine's BeforeUnloadEvent, returnValue can be set.
  const e = new Event('beforeunload', { cancelable: true });
  Object.defineProperty(e, 'returnValue', { value: true, writable: true });
  win.dispatchEvent(e);
  return e;
};
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

test('leaving while the logger records asks; staying keeps the page and its log', async () => {
  const page = pageWithLog(false);
  page.log.rows = 12;
  assert.equal(click(page.link).defaultPrevented, true);
  await settle();
  assert.deepEqual(page.asked, ['asked']);
  assert.equal(page.win.location.href, 'commissioning.html');
  assert.equal(page.log.rows, 12);
  assert.equal(closing(page.win).defaultPrevented, true, 'closing the window asks too');
});

test('leaving after the answer Leave goes to the link without the engine asking again', async () => {
  const page = pageWithLog(true);
  click(page.link);
  await settle();
  assert.equal(page.win.location.href, 'device.html');
  assert.equal(closing(page.win).defaultPrevented, false);
});

test('with nothing unsaved the link and the window close go as before, unasked', async () => {
  const page = pageWithLog(true);
  page.log.recording = false;
  assert.equal(click(page.link).defaultPrevented, false);
  assert.equal(closing(page.win).defaultPrevented, false);
  await settle();
  assert.deepEqual(page.asked, []);
});

test('a project with unsaved changes asks when the window closes, not when one of its pages opens another', () => {
  const win = Object.assign(new EventTarget(), { location: { href: 'line.html' } });
  const link = Object.assign(new EventTarget(), { href: 'sync.html' });
  const project = { dirty: true };
  guardClosing({ win, links: [link], unsaved: () => project.dirty });
  assert.equal(closing(win).defaultPrevented, true, 'a close with changes asks');
  project.dirty = false;
  assert.equal(closing(win).defaultPrevented, false, 'a saved project goes unasked');
  project.dirty = true;
  assert.equal(click(link).defaultPrevented, false);
  assert.equal(closing(win).defaultPrevented, false, 'the project goes along to the next page');

  // A page change the page makes itself (opening a device) goes unasked too.
  const next = Object.assign(new EventTarget(), { location: {} });
  guardClosing({ win: next, links: [], unsaved: () => true }).leave();
  assert.equal(closing(next).defaultPrevented, false);
});

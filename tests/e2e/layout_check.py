"""The layout check of the journeys: on the page as it is, every control the
technician may use can be brought on screen (scrolled to, where its box
scrolls), every checkbox sits beside its words, and no text is cut. A control is off screen when, scrolled to, it
still lies outside the screen, the window or a box that clips it; a text is
cut when it is wider or taller than the box that clips it (an ellipsis, or
the overflow hidden) and no click shows it whole (a box marked
data-whole-on-demand, such as the Bus log's rows)."""

# Runs in the page; returns one line per fault.
LAYOUT_CHECK = r"""
const faults = [];
const name = (e) => {
  const text = (e.getAttribute('aria-label') || e.textContent || e.value || '').trim().replace(/\s+/g, ' ').slice(0, 30);
  return (e.id ? '#' + e.id : e.tagName.toLowerCase() + (e.className && typeof e.className === 'string' ? '.' + e.className.trim().split(/\s+/).join('.') : '')) + (text ? ` "${text}"` : '');
};
const inDialog = document.querySelector('dialog[open]');
const scope = inDialog || document.body;
const shown = (e) => {
  if (!e.getClientRects().length || e.closest('[hidden], .visually-hidden')) return false;
  const style = getComputedStyle(e);
  if (style.visibility === 'hidden' || Number(style.opacity) === 0) return false;
  const r = e.getBoundingClientRect();
  return r.width > 1 && r.height > 1;
};
// What of the window is on the screen (a window larger than the screen
// shows only its top left part).
const screenBox = () => ({
  left: 0, top: 0,
  right: Math.min(innerWidth, screen.availWidth + (screen.availLeft || 0) - screenX),
  bottom: Math.min(innerHeight, screen.availHeight + (screen.availTop || 0) - screenY),
});
const clips = (style) => style.overflowX !== 'visible' || style.overflowY !== 'visible';
// The part of the screen where |e| can be seen: the screen cut by every box
// around it that clips its content.
const visibleBox = (e) => {
  const box = screenBox();
  for (let p = e.parentElement; p && p !== document.documentElement; p = p.parentElement) {
    const style = getComputedStyle(p);
    if (style.position === 'fixed') break;
    if (!clips(style) || p === document.body) continue;
    const r = p.getBoundingClientRect();
    box.left = Math.max(box.left, r.left); box.top = Math.max(box.top, r.top);
    box.right = Math.min(box.right, r.right); box.bottom = Math.min(box.bottom, r.bottom);
  }
  return box;
};
const CONTROLS = 'button, a[href], input:not([type=hidden]), select, textarea, summary, [role=tab], [tabindex]:not([tabindex="-1"])';
const focused = document.activeElement;
for (const e of scope.querySelectorAll(CONTROLS)) {
  // Measured as the keyboard meets it: a skip link shows only with focus.
  if (e.matches('.skip-link')) e.focus({preventScroll: true});
  if (!shown(e)) continue;
  e.scrollIntoView({block: 'nearest', inline: 'nearest'});
  const r = e.getBoundingClientRect();
  const v = visibleBox(e);
  // A control larger than its box shows at least its start.
  const wide = r.width > v.right - v.left, high = r.height > v.bottom - v.top;
  const outX = wide ? r.left < v.left - 1 || r.left > v.right - 8 : r.left < v.left - 1 || r.right > v.right + 1;
  const outY = high ? r.top < v.top - 1 || r.top > v.bottom - 8 : r.top < v.top - 1 || r.bottom > v.bottom + 1;
  if (outX || outY) faults.push(`${name(e)} is off screen (${Math.round(r.left)},${Math.round(r.top)}-${Math.round(r.right)},${Math.round(r.bottom)} outside ${Math.round(v.left)},${Math.round(v.top)}-${Math.round(v.right)},${Math.round(v.bottom)})`);
  if (e.matches('.skip-link')) e.blur();
}
focused?.focus?.({preventScroll: true});
// A box or a round choice sits beside the words of its label.
for (const box of scope.querySelectorAll('label input[type=checkbox], label input[type=radio]')) {
  if (!shown(box)) continue;
  const label = box.closest('label');
  const words = document.createRange();
  words.selectNodeContents(label);
  words.setStartAfter(box);
  const text = [...words.getClientRects()].filter((r) => r.width > 0);
  if (!text.length) continue;
  // The control draws its box in the middle of its element, as tall as wide.
  const r = box.getBoundingClientRect();
  const side = Math.min(r.width, r.height), middle = r.left + r.width / 2;
  const b = {left: middle - side / 2, right: middle + side / 2};
  const gap = Math.min(...text.map((t) => Math.max(t.left - b.right, b.left - t.right)));
  if (gap > 16) faults.push(`${name(label)}: its box sits ${Math.round(gap)} px from its words`);
}
const cut = new Set();
for (const e of scope.querySelectorAll('*')) {
  if (!shown(e) || e.matches('input, select, textarea, svg, svg *, canvas, img, progress, option')) continue;
  if (e.closest('[data-whole-on-demand]')) continue;
  const style = getComputedStyle(e);
  if (!e.textContent.trim()) continue;
  const scrolls = /auto|scroll/.test(style.overflowX + style.overflowY);
  const hidesX = style.textOverflow === 'ellipsis' || /hidden|clip/.test(style.overflowX);
  const hidesY = /hidden|clip/.test(style.overflowY) || style.webkitLineClamp !== 'none' && style.webkitLineClamp !== undefined && style.webkitLineClamp !== '';
  if (scrolls) continue;
  if ((hidesX && e.scrollWidth > e.clientWidth + 1) || (hidesY && e.scrollHeight > e.clientHeight + 1)) {
    if (![...cut].some((c) => c.contains(e))) { cut.add(e); faults.push(`${name(e)} is cut`); }
  }
}
return faults;"""


def layout_faults_on_screen(driver):
    """The faults of the page as it is now; scrolls boxes on the way."""
    return driver.execute_script(LAYOUT_CHECK)


# Whether the element is on screen as the page stands, without any scrolling
# by the test: the answer to what the technician just did is where the eye is.
IN_VIEW_NOW = r"""
const e = document.querySelector(arguments[0]);
if (!e || !e.getClientRects().length) return false;
const r = e.getBoundingClientRect();
const right = Math.min(innerWidth, screen.availWidth - screenX), bottom = Math.min(innerHeight, screen.availHeight - screenY);
for (let p = e.parentElement; p && p !== document.body; p = p.parentElement) {
  const style = getComputedStyle(p);
  if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
  const b = p.getBoundingClientRect();
  if (r.top < b.top - 1 || r.bottom > b.bottom + 1 || r.left < b.left - 1 || r.right > b.right + 1) return false;
}
return r.top >= 0 && r.left >= 0 && r.bottom <= bottom + 1 && r.right <= right + 1;"""


def in_view_now(driver, selector):
    return driver.execute_script(IN_VIEW_NOW, selector)

"""Page helpers for the technician's journeys through the real web application:
connecting through the start page's forms, the device page's tabs, settings
rows, dialogs, and screenshots for the documentation."""
import json
import os
import re
import tempfile
from pathlib import Path

from selenium.common.exceptions import (NoSuchElementException, NoSuchFrameException,
                                        StaleElementReferenceException)
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

from conftest import REPO, WAIT_TIMEOUT

# The pages redraw lists and tables in place: an element found a moment ago
# may be gone by the time it is read, so a condition is simply asked again.
# A wait may poll while the page is being replaced by the next one.
REDRAWN = (NoSuchElementException, NoSuchFrameException, StaleElementReferenceException)

SCREEN_WIDTH, SCREEN_HEIGHT = 1200, 675


def profile_raw(model):
    """A profile as stored: its texts in every language."""
    return json.loads((REPO / "webapp" / "profiles" / f"{model}.json").read_text())


def in_language(node, lang="en"):
    """The profile (or part of it) with every text in one language."""
    if isinstance(node, list):
        return [in_language(item, lang) for item in node]
    if isinstance(node, dict):
        return {k: (v[lang] if k == "name" and isinstance(v, dict) else in_language(v, lang))
                for k, v in node.items()}
    return node


def profile(model):
    """A profile with its English texts, as the pages show them in English."""
    return in_language(profile_raw(model))


def register(model, register_id):
    return next(r for r in profile(model)["registers"] if r["id"] == register_id)


def css(driver, selector):
    return driver.find_element(By.CSS_SELECTOR, selector)


def shown_text(driver, selector):
    """Text of the element, or None while it is missing or hidden."""
    return driver.execute_script(
        "const e = document.querySelector(arguments[0]);"
        "return e && !e.hidden && !e.closest('[hidden]') ? e.textContent : null;", selector)


def type_into(driver, selector, text):
    """Types |text| into the field, again when the page filled it in between
    (the start page puts the last port used into an empty port field)."""
    field = css(driver, selector)

    def typed(_):
        # WebKit's WebDriver clears only a field in view; a small window may
        # have scrolled it away (an answer brought into view below it).
        driver.execute_script("arguments[0].scrollIntoView({block: 'nearest'})", field)
        field.clear()
        field.send_keys(text)
        return field.get_property("value") == text
    wait_until(driver, typed, f"could not type into {selector}")


def dialog_open(driver, dialog_id):
    return driver.execute_script("return document.getElementById(arguments[0]).open", dialog_id)


def start_page(driver):
    """The start page, loaded and past the first-run welcome."""
    wait_until(driver, lambda d: dialog_open(d, "welcome-dialog") or
               d.execute_script("return document.querySelector('#serial-baud').options.length > 0"),
               "the start page did not load")
    if dialog_open(driver, "welcome-dialog"):
        css(driver, "#welcome-dialog button.primary").click()
        wait_until(driver, lambda d: not dialog_open(d, "welcome-dialog"), "the welcome stays open")
    return driver


def connect_serial(driver, path, last_address, parity="E", baud="19200"):
    """Fills the serial form and connects; waits for the device page."""
    css(driver, "#tab-serial").click()
    type_into(driver, "#serial-port", path)
    Select(css(driver, "#serial-baud")).select_by_value(baud)
    Select(css(driver, "#serial-parity")).select_by_value(parity)
    type_into(driver, "#serial-max", str(last_address))
    type_into(driver, "#serial-timeout", "50")
    css(driver, "#pane-serial button[type=submit]").click()
    on_device_page(driver)


def fill_automatic_search(driver, path, bauds=None, last_address=None):
    """Fills the automatic search's form without starting it; |bauds| (texts),
    when given, are the only baud rates ticked."""
    css(driver, "#tab-auto").click()
    type_into(driver, "#auto-port", path)
    if bauds is not None:
        for box in driver.find_elements(By.CSS_SELECTOR, "#auto-bauds input"):
            if box.is_selected() != (box.get_attribute("value") in bauds):
                box.click()
    if last_address is not None:
        type_into(driver, "#auto-max", str(last_address))


def connect_tcp(driver, port):
    css(driver, "#tab-tcp").click()
    type_into(driver, "#tcp-host", "127.0.0.1")
    type_into(driver, "#tcp-port", str(port))
    css(driver, "#pane-tcp button[type=submit]").click()
    on_device_page(driver)


def on_device_page(driver):
    wait_until(driver, lambda d: "device.html" in d.current_url, "the device page did not open")
    wait_until(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#device-list button"),
               "no device listed")


def listed_addresses(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('#device-list button')].map(b => b.dataset.address)")


def open_device(driver, address):
    css(driver, f'#device-list button[data-address="{address}"]').click()
    wait_until(driver, lambda d: css(d, f'#device-list button[data-address="{address}"]')
               .get_attribute("aria-current") == "true", f"the device at {address} was not opened")


def value_card_text(driver, name):
    """The shown value of the dashboard card titled |name|, or None."""
    return driver.execute_script("""
        for (const card of document.querySelectorAll('#live-values .value-card')) {
          if (card.querySelector('.name').textContent === arguments[0])
            return card.querySelector('.val').textContent;
        }
        return null;""", name)


def wait_for_value(driver, model, register_id, raw, message):
    """Waits until the dashboard shows the live value |raw| (a whole number, scale 1)."""
    r = register(model, register_id)
    wait_until(driver, lambda d: value_card_text(d, r["name"]) == f"{raw} {r['unit']}", message)


def open_settings(driver):
    """The settings tab, once the device's values have been read into it."""
    css(driver, "#tab-settings").click()
    wait_until(driver, lambda d: d.execute_script(
        "const s = document.getElementById('settings-status');"
        "return s.hidden || s.textContent === ''") and d.find_elements(
        By.CSS_SELECTOR, "#settings-groups input"), "the settings were not read")


def setting_row(driver, register_id):
    """(current value text, input element) of a settings row."""
    field = css(driver, f"#set-{register_id}")
    current = driver.execute_script(
        "return arguments[0].closest('tr').querySelector('td.num').textContent", field)
    return current, field


def write_settings(driver):
    css(driver, "#settings-apply").click()


def language_texts(lang):
    """The texts of a language file, by key."""
    text = (REPO / "webapp" / "languages" / f"{lang}.jsonp").read_text()
    return json.loads(text[text.index("(") + 1:text.rindex(")")])


def profile_texts(model, lang):
    """Every text of a profile in one language."""
    found = []

    def walk(node):
        if isinstance(node, list):
            for item in node:
                walk(item)
        elif isinstance(node, dict):
            for key, value in node.items():
                if key == "name" and isinstance(value, dict):
                    found.append(value[lang])
                else:
                    walk(value)
    walk(profile_raw(model))
    return found


# Every text the page shows or offers: visible text, the options of visible
# lists, placeholders, titles and labels read out to screen readers.
SHOWN_TEXTS = """
const shown = (e) => e && e.getClientRects().length > 0 && !e.closest('[hidden]');
const out = [];
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let n = walker.nextNode(); n; n = walker.nextNode()) {
  const text = n.textContent.trim();
  if (text && shown(n.parentElement) && !n.parentElement.closest('option')) out.push(text);
}
for (const e of document.querySelectorAll('select')) if (shown(e)) for (const o of e.options) out.push(o.text.trim());
for (const e of document.querySelectorAll('[placeholder], [title], [aria-label]')) {
  if (!shown(e)) continue;
  for (const a of ['placeholder', 'title', 'aria-label']) if (e.getAttribute(a)) out.push(e.getAttribute(a).trim());
}
out.push(document.title);
return out;"""


def english_left(driver):
    """Texts on screen that are English texts which German says otherwise."""
    en, de = language_texts("en"), language_texts("de")
    english = {v for k, v in en.items() if v != de[k] and k != "lang.code"}
    for model in ("VSX-30", "VSM-12"):
        english |= {e for e, g in zip(profile_texts(model, "en"), profile_texts(model, "de")) if e != g}
    whole = set()
    parts = set()
    for text in english:
        # Placeholders split a text into the literal parts a page would show.
        pieces = [p.strip() for p in re.split(r"\{\w+\}", text)]
        if len(pieces) == 1:
            whole.add(pieces[0])
        parts |= {p for p in pieces if len(p) >= 12}
    found = []
    for shown in driver.execute_script(SHOWN_TEXTS):
        if shown in whole or any(p in shown for p in parts):
            found.append(shown)
    return found


# Words of the host's messages that no catalogue holds, so that a host text
# shown as it came is caught too.
HOST_WORDS = {"refused", "request", "exception", "illegal", "connection", "saved",
              "successfully", "engineering", "failed", "answer", "within", "error",
              "input", "output", "checking", "updates", "unable", "cannot", "denied"}
# Names and words both languages write alike.
SHARED_WORDS = {"tolvastra", "modbus", "slave", "start", "stopp", "motor", "status", "name",
                "version", "export", "port", "gateway", "timeout", "demo"}


def words(text):
    return {w.lower() for w in re.findall(r"[A-Za-zÄÖÜäöüß]{4,}", text)}


def english_words_left(driver):
    """Words on screen that only English uses: words of the English texts
    (catalogue, profiles, host messages) that no German text has."""
    en, de = language_texts("en"), language_texts("de")
    english = set().union(*(words(v) for v in en.values())) | HOST_WORDS
    german = set().union(*(words(v) for v in de.values()))
    for model in ("VSX-30", "VSM-12"):
        english |= set().union(*(words(v) for v in profile_texts(model, "en")))
        german |= set().union(*(words(v) for v in profile_texts(model, "de")))
    only_english = english - german - SHARED_WORDS
    found = set()
    for shown in driver.execute_script(SHOWN_TEXTS):
        left = words(shown) & only_english
        if left:
            found.add(f"{shown} [{', '.join(sorted(left))}]")
    return sorted(found)


# Elements that stick out of their card or the window, and buttons, tabs and
# labels whose text is cut.
LAYOUT_FAULTS = """
const faults = [];
const width = document.documentElement.clientWidth;
const shown = (e) => e.getClientRects().length > 0 && !e.closest('[hidden]');
for (const e of document.querySelectorAll('main *, dialog[open] *, .topbar *, .banner *')) {
  if (!shown(e)) continue;
  const r = e.getBoundingClientRect();
  const box = e.closest('.card, dialog');
  const name = e.id ? '#' + e.id : e.tagName.toLowerCase() + (e.textContent ? ' ' + e.textContent.trim().slice(0, 30) : '');
  if (r.right > width + 1) faults.push(name + ' leaves the window');
  else if (box && !e.closest('.u-wrap, .u-legend')) {
    const b = box.getBoundingClientRect();
    if (r.right > b.right + 1 || r.left < b.left - 1) faults.push(name + ' leaves its card');
  }
  if (e.matches('button, .btn, label, [role=tab]') && e.scrollWidth > e.clientWidth + 1) faults.push(name + ' is cut');
}
return faults;"""


def layout_faults(driver):
    return driver.execute_script(LAYOUT_FAULTS)


def at_screenshot_size(driver, size=(SCREEN_WIDTH, SCREEN_HEIGHT)):
    """Sets the window to |size|, by default the smallest the pages are made
    for on a screen that holds it."""
    if driver.execute_script("return [innerWidth, innerHeight]") != list(size):
        driver.set_window_size(*size)
    wait_until(driver, lambda d: d.execute_script("return [innerWidth, innerHeight]") ==
               list(size), f"the window did not take the size {size}")


def confirm(driver):
    """Presses the primary button of the confirmation dialog."""
    wait_until(driver, lambda d: dialog_open(d, "confirm-dialog"), "no confirmation asked")
    css(driver, "#confirm-ok").click()
    wait_until(driver, lambda d: not dialog_open(d, "confirm-dialog"), "the confirmation stays open")


def enter_access_code(driver, code):
    css(driver, "#access-open").click()
    wait_until(driver, lambda d: dialog_open(d, "access-dialog"), "the access dialog did not open")
    type_into(driver, "#access-code", code)
    css(driver, "#access-form button.primary").click()


def screenshot_folder():
    folder = os.environ.get("TOLVASTRA_SCREENSHOTS")
    path = Path(folder) if folder else Path(tempfile.gettempdir()) / "tolvastra-screenshots"
    path.mkdir(parents=True, exist_ok=True)
    return path


# The program's WebDriver screenshot waits for the next drawn frame, and an idle
# page never draws one: a one-pixel mark in a corner keeps changing meanwhile.
KEEP_DRAWING = """
const mark = document.createElement('div');
mark.id = '__drawing';
mark.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;z-index:99999;pointer-events:none';
document.body.append(mark);
let flip = false;
window.__drawing = setInterval(() => { flip = !flip; mark.style.background = flip ? '#fdfdfd' : '#fefefe'; }, 30);"""
STOP_DRAWING = "clearInterval(window.__drawing); document.getElementById('__drawing')?.remove();"


def screenshot(driver, name, size=(SCREEN_WIDTH, SCREEN_HEIGHT)):
    """Saves the page at |size| (1200 x 675 unless told) as |name|.png in the
    screenshot folder."""
    # Asking for the size the window already has never answers.
    at_screenshot_size(driver, size)
    target = screenshot_folder() / f"{name}.png"
    driver.execute_script(KEEP_DRAWING)
    try:
        assert driver.save_screenshot(str(target)), f"no screenshot saved to {target}"
    finally:
        driver.execute_script(STOP_DRAWING)
    return target


def wait_long(driver, condition, message, timeout):
    """wait_until with a longer time-out, for what the program does slowly on purpose."""
    return WebDriverWait(driver, timeout, poll_frequency=0.2,
                         ignored_exceptions=REDRAWN).until(condition, message)


def wait_until(driver, condition, message="condition not met"):
    return wait_long(driver, condition, message, WAIT_TIMEOUT)


def save_pdf_through_dialog(driver, *then):
    """Answers the report's save dialog with the name it proposes (Return),
    then the chords |then|; the dialog's window id."""
    from x11_windows import press_keys, window_ids_named
    title = language_texts("en")["cx.report.saveTitle"]
    windows = wait_until(driver, lambda d: window_ids_named(title), "the save dialog did not open")
    press_keys(windows[0], ("Return",), *then)
    return windows[0]

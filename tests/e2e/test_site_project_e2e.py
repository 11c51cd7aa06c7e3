"""A site project through the real program against the simulator: sixteen
starters scanned into a new project, tagged, saved through the desktop's
save dialog, the program started again, the project opened from the start
page's recent list, one setting changed without a connection and saved."""
import json

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

from conftest import brellwick_binary, webdriver_session
from journey_pages import (at_screenshot_size, css, dialog_open, english_left, enter_access_code,
                           language_texts, layout_faults, listed_addresses, screenshot, start_page,
                           type_into, wait_long, wait_until)
from sim_fixture import start_simulator  # noqa: F401 (fixture)
from site_project import open_project
from x11_windows import press_keys, window_ids_named

STARTERS = 16
SCAN_TIMEOUT = 120  # sixteen starters, each with every setting, on two busy cores
KEY_NAMES = {"/": "slash", ".": "period", "-": "minus"}


def key_chords(text):
    """XTest chords that type |text| (letters, digits, / . - _)."""
    chords = []
    for ch in text:
        if ch == "_":
            chords.append(("Shift_L", "underscore"))
        elif ch.isupper():
            chords.append(("Shift_L", ch))
        else:
            chords.append((KEY_NAMES.get(ch, ch),))
    return chords


def save_through_dialog(driver, path):
    """Answers the save dialog with |path|, typed as a technician would."""
    title = language_texts("en")["site.file.saveTitle"]
    windows = wait_until(driver, lambda d: window_ids_named(title), "the save dialog did not open")
    press_keys(windows[0], ("Control_L", "a"), *key_chords(str(path)), ("Return",))


def device_rows(driver):
    return driver.find_elements(By.CSS_SELECTOR, "#site-devices-body tr")


def status_text(driver):
    return driver.execute_script("const s = document.querySelector('#site-status');"
                                 "return s.hidden ? '' : s.textContent")


@pytest.fixture
def sim(start_simulator):
    # Odd addresses are VSX-30s, even ones VSM-12s, all at 19200 8E1.
    devices = [f"--device={a}:{12345 if a % 2 else 4660}" for a in range(1, STARTERS + 1)]
    return start_simulator("--no-tcp", *devices)


def test_scan_tag_save_restart_open_edit_offline_save(sim, real_app_dir, tmp_path):
    folder = tmp_path / "plant"
    folder.mkdir()
    project = folder / "north.tvsite"

    with webdriver_session(brellwick_binary(), real_app_dir, tmp_path, tmp_path / "wd1.log") as d:
        d.get("vokra://webapp/connections.html")
        start_page(d)
        css(d, "#tab-serial").click()
        type_into(d, "#serial-port", sim.serial_path)
        Select(css(d, "#serial-baud")).select_by_value("19200")
        Select(css(d, "#serial-parity")).select_by_value("E")
        type_into(d, "#serial-max", str(STARTERS))
        type_into(d, "#serial-timeout", "50")
        css(d, "#pane-serial [data-site-scan]").click()

        wait_long(d, lambda d: "site.html" in d.current_url and len(device_rows(d)) == STARTERS,
                  "the scanned starters did not enter a new project", SCAN_TIMEOUT)
        wait_until(d, lambda d: not dialog_open(d, "progress-dialog"), "the progress stays open")
        addresses = [r.get_attribute("data-address") for r in device_rows(d)]
        assert addresses == [str(a) for a in range(1, STARTERS + 1)]
        assert css(d, "#site-dirty").is_displayed()
        for i in range(STARTERS):
            field = css(d, f"#device-{i}-tag")
            field.send_keys(f"P-{101 + i} Pump", Keys.TAB)  # leaving the field keeps the tag
        type_into(d, "#site-name", "Water works North")
        css(d, "#site-name").send_keys(Keys.TAB)

        screenshot(d, "site-project")
        css(d, "#site-save").click()  # never saved: asks where
        save_through_dialog(d, project)
        wait_until(d, lambda d: str(project) in status_text(d), "the project was not saved")
        assert not css(d, "#site-dirty").is_displayed()

    saved = json.loads(project.read_text())
    assert saved["format"] == "tolvastra-site" and saved["site"]["name"] == "Water works North"
    assert [x["tag"] for x in saved["devices"]] == [f"P-{101 + i} Pump" for i in range(STARTERS)]
    first = saved["devices"][0]
    assert first["model"] == "VSX-30" and first["line"] == saved["lines"][0]["id"]
    assert first["settings"]["nominal_current"] == {
        "value": 58, "time": first["settings"]["nominal_current"]["time"], "source": "device"}
    assert saved["lines"][0]["port"] == sim.serial_path

    # The program again: the project is in the start page's recent list.
    with webdriver_session(brellwick_binary(), real_app_dir, tmp_path, tmp_path / "wd2.log") as d:
        d.get("vokra://webapp/connections.html")
        start_page(d)
        entry = wait_until(d, lambda d: d.find_elements(
            By.CSS_SELECTOR, f'#recent-sites li[data-path="{project}"] button'),
            "the saved project is not among the recent ones")
        # Named by its site, the file name beside it.
        named = d.find_element(By.CSS_SELECTOR, f'#recent-sites li[data-path="{project}"]')
        assert named.find_element(By.CSS_SELECTOR, "strong").text == "Water works North"
        assert "north.tvsite" in named.text
        entry[0].click()
        wait_until(d, lambda d: "site.html" in d.current_url and len(device_rows(d)) == STARTERS,
                   "the project did not open")
        assert css(d, "#device-0-tag").get_property("value") == "P-101 Pump"

        # Offline, with the sales level: its settings open, engineering ones stay locked.
        enter_access_code(d, "6047")
        wait_until(d, lambda d: not dialog_open(d, "access-dialog"), "the access code was refused")
        css(d, '#site-devices-body button[data-offline="0"]').click()
        wait_until(d, lambda d: dialog_open(d, "offline-dialog"), "the settings did not open")
        assert css(d, "#offline-undervoltage_limit").is_enabled()
        assert not css(d, "#offline-overtemperature_limit").is_enabled()
        # The first starter's nominal current, checked against its range.
        type_into(d, "#offline-nominal_current", "100.5")  # above the VSX-30's 100 A
        assert css(d, "#offline-nominal_current").get_attribute("aria-invalid") is not None
        type_into(d, "#offline-nominal_current", "62.5")
        css(d, "#offline-keep").click()
        wait_until(d, lambda d: not dialog_open(d, "offline-dialog"), "the settings stay open")
        assert css(d, "#site-dirty").is_displayed()

        # Leaving with unsaved changes asks first; cancelling stays.
        css(d, "#back-link").click()
        wait_until(d, lambda d: dialog_open(d, "confirm-dialog"), "leaving did not ask")
        css(d, "#confirm-dialog button[data-close]").click()
        assert "site.html" in d.current_url

        css(d, "#site-save").click()  # saved before: no dialog
        wait_until(d, lambda d: not css(d, "#site-dirty").is_displayed(), "not saved")

        # In German the page and its settings speak German and fit the smallest window.
        at_screenshot_size(d)
        Select(css(d, "#language")).select_by_value("de")
        wait_until(d, lambda d: css(d, "#site-devices-title").text == "Geräte",
                   "the project page did not switch to German")
        assert len(device_rows(d)) == STARTERS, "the open project was lost with the switch"
        assert english_left(d) == [] and layout_faults(d) == []
        screenshot(d, "site-project-de")
        css(d, '#site-devices-body button[data-offline="0"]').click()
        wait_until(d, lambda d: dialog_open(d, "offline-dialog"), "the settings did not open")
        assert english_left(d) == [] and layout_faults(d) == []
        css(d, "#offline-dialog button[data-close]").click()
        wait_until(d, lambda d: not dialog_open(d, "offline-dialog"), "the settings stay open")

        # The project's line connects from the project page and its starters are listed.
        wait_until(d, lambda d: d.execute_script(
            "const b = document.querySelector('#site-lines-body button[data-connect=\"0\"]');"
            "if (b) b.click(); return Boolean(b);"), "no Connect for the line")
        wait_long(d, lambda d: "device.html" in d.current_url and len(listed_addresses(d)) == STARTERS,
                  "the project's line did not connect", SCAN_TIMEOUT)

    edited = json.loads(project.read_text())["devices"][0]["settings"]["nominal_current"]
    assert edited["value"] == 62.5 and edited["source"] == "edited"
    assert not [p.name for p in folder.iterdir() if p.name != "north.tvsite"]


@pytest.fixture
def app_dir(real_app_dir):
    return real_app_dir


def open_by_path(driver, path):
    """Opens |path| as the start page's recent list does."""
    driver.execute_script("sessionStorage.setItem('tolvastra.siteOpenPath', arguments[0]);"
                          "location.href = 'site.html';", str(path))


def test_refused_files_say_what_and_where_and_keep_the_open_project(brellwick, tmp_path):
    good = {"format": "tolvastra-site", "version": 1, "site": {"name": "Kept", "notes": ""},
            "lines": [{"id": "L1", "name": "A", "transport": "tcp", "address": "10.0.0.2",
                       "tcp_port": 502, "timeout_ms": 300}],
            "devices": [{"id": "D1", "line": "L1", "address": 1, "model": "VSM-12"}]}
    files = {"good": json.dumps(good),
             "broken": '{\n  "format": "tolvastra-site",\n  "version": 1 x\n}',
             "newer": json.dumps({**good, "version": 2}),
             "clash": json.dumps({**good, "devices": good["devices"] * 2})}
    for name, text in files.items():
        (tmp_path / f"{name}.tvsite").write_text(text)
    en = language_texts("en")
    driver = start_page(brellwick)
    open_by_path(driver, tmp_path / "good.tvsite")
    wait_until(driver, lambda d: css(d, "#site-name").get_property("value") == "Kept",
               "the good project did not open")
    expected = {
        "broken": en["site.error.brokenJsonAt"].format(line=3, column=16),
        "newer": en["site.error.newerVersion"].format(version=2, supported=1),
        "clash": "devices[1].id: " + en["site.error.duplicateDeviceId"].format(id="D1"),
    }
    for name, message in expected.items():
        open_by_path(driver, tmp_path / f"{name}.tvsite")
        wait_until(driver, lambda d: message in (status_text(d) or ""),
                   f"the {name} file was not refused with its reason")
        assert str(tmp_path / f"{name}.tvsite") in status_text(driver)
        assert css(driver, "#site-name").get_property("value") == "Kept"
        assert len(device_rows(driver)) == 1


# The site pages' headers carry the most links, and German has the longest
# texts: the language choice must keep its width there, as on the other pages.
SQUEEZED_HEADER = """
const select = document.querySelector('#language');
const whole = select.cloneNode(true);
whole.style.cssText = 'position:absolute;visibility:hidden';
select.parentElement.append(whole);
const natural = whole.getBoundingClientRect().width;
whole.remove();
const faults = [];
if (select.getBoundingClientRect().width < natural - 1) faults.push('the language choice is squeezed');
for (const e of document.querySelectorAll('.topbar > .btn, .topbar > .badge, .topbar > select'))
  if (e.getClientRects().length && e.scrollWidth > e.clientWidth + 1) faults.push((e.id || e.textContent) + ' is cut');
return faults;"""


def at_size(driver, width, height):
    # Asking for the size the window already has never answers.
    if driver.execute_script("return [innerWidth, innerHeight]") != [width, height]:
        driver.set_window_size(width, height)
    wait_until(driver, lambda d: d.execute_script("return [innerWidth, innerHeight]") == [width, height],
               f"the window did not take {width} x {height}")


def test_site_headers_in_german_keep_the_language_choice_whole(brellwick, tmp_path):
    name = "Wasserwerk Nord, Pumpstation Hochbehälter 2"
    project = {"format": "tolvastra-site", "version": 1, "site": {"name": name, "notes": ""},
               "lines": [], "devices": []}
    path = tmp_path / "long-name.tvsite"
    path.write_text(json.dumps(project))
    driver = start_page(brellwick)
    Select(css(driver, "#language")).select_by_value("de")
    wait_until(driver, lambda d: css(d, "h2[data-i18n='conn.new']").text == "Neue Verbindung",
               "the start page did not switch to German")
    open_project(driver, path)
    for width, height in ((1200, 675), (1280, 800), (1600, 1000)):
        at_size(driver, width, height)
        for page in ("site", "line", "sync"):
            driver.get(f"vokra://webapp/{page}.html")
            wait_until(driver, lambda d: d.execute_script(
                "const n = document.querySelector('#site-name');"
                "return document.querySelector('#language').options.length > 0 && (n.value ?? n.textContent) === arguments[0]",
                name), f"{page}.html did not show the project")
            where = f"{page}.html at {width} x {height}"
            assert driver.execute_script(SQUEEZED_HEADER) == [], where
            assert layout_faults(driver) == [], where

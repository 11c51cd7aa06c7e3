"""The device list through the real program's file dialogs: a planned
two-line site takes its starters from an engineer's spreadsheet (German,
';', Windows-1252), in the German program, after a preview that says row by row what it adds and
refuses, and gives the list back as CSV."""
import json
import time

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from journey_pages import css, dialog_open, language_texts, screenshot, start_page, wait_until
from site_project import open_project
from test_site_project_e2e import key_chords
from x11_windows import press_keys, window_ids_named

PLAN = {"format": "tolvastra-site", "version": 1, "site": {"name": "Pumpwerk Süd", "notes": ""},
        "lines": [{"id": "L1", "name": "Panel 1", "transport": "serial", "port": "/dev/ttyUSB0",
                   "baud_rate": 19200, "parity": "E", "stop_bits": 1, "timeout_ms": 100},
                  {"id": "L2", "name": "Panel 2", "transport": "serial", "port": "/dev/ttyUSB1",
                   "baud_rate": 19200, "parity": "E", "stop_bits": 1, "timeout_ms": 100}],
        "devices": []}
SHEET = ("Kennzeichen;Standort;Linie;Adresse;Modell;Bemerkung\r\n"
         "P-101;Kühlhaus;L1;1;VSX-30;Förderpumpe\r\n"
         "P-102;Kühlhaus;L1;2;VSM-12;\r\n"
         "P-201;Halle 2;Panel 2;1;VSX-30;\r\n"
         "P-202;Halle 2;L3;2;VSX-30;\r\n")


@pytest.fixture
def app_dir(real_app_dir):
    return real_app_dir


def answer_file_dialog(driver, title, path):
    windows = wait_until(driver, lambda d: window_ids_named(title), f"the dialog {title!r} did not open")
    # A "/" opens the dialog's location field; what follows is typed into it.
    press_keys(windows[0], ("slash",))
    time.sleep(0.5)  # the field takes the focus from the file list; keys before that are lost
    press_keys(windows[0], ("Control_L", "a"), *key_chords(str(path)), ("Return",))


def device_rows(driver):
    return driver.find_elements(By.CSS_SELECTOR, "#site-devices-body tr")


def test_plan_two_lines_from_a_spreadsheet_with_a_preview_and_export_it(brellwick, tmp_path):
    de = language_texts("de")
    project = tmp_path / "plan.tvsite"
    project.write_text(json.dumps(PLAN))
    sheet = tmp_path / "motors.csv"
    sheet.write_bytes(SHEET.encode("cp1252"))
    driver = start_page(brellwick)
    Select(css(driver, "#language")).select_by_value("de")
    wait_until(driver, lambda d: css(d, "h2[data-i18n='conn.new']").text == de["conn.new"],
               "the start page did not switch to German")
    open_project(driver, project)
    driver.get("vokra://webapp/site.html")
    wait_until(driver, lambda d: css(d, "#site-name").get_property("value") == "Pumpwerk Süd", "the plan did not open")

    css(driver, "#site-import").click()
    answer_file_dialog(driver, de["site.csv.openTitle"], sheet)
    wait_until(driver, lambda d: dialog_open(d, "import-dialog") or css(d, "#site-status").text,
               "the preview did not open")
    assert dialog_open(driver, "import-dialog"), css(driver, "#site-status").text
    actions = [r.get_attribute("data-action") for r in driver.find_elements(By.CSS_SELECTOR, "#import-body tr")]
    assert actions == ["add", "add", "add", "refuse"]
    refused = driver.find_elements(By.CSS_SELECTOR, "#import-body tr")[3].text
    assert de["site.csv.unknownLine"].format(line="L3") in refused
    assert de["site.csv.windows1252"] in css(driver, "#import-summary").text
    screenshot(driver, "site-import-preview-de")
    css(driver, "#import-take").click()
    wait_until(driver, lambda d: len(device_rows(d)) == 3, "the rows were not taken")
    assert [r.get_attribute("data-address") for r in device_rows(driver)] == ["1", "2", "1"]
    assert css(driver, "#device-0-location").get_property("value") == "Kühlhaus"
    assert css(driver, "#site-dirty").is_displayed()

    exported = tmp_path / "out"
    css(driver, "#site-export").click()
    answer_file_dialog(driver, de["site.csv.saveTitle"], exported)
    target = tmp_path / "out.csv"
    wait_until(driver, lambda d: target.exists(), "the list was not exported")
    lines = target.read_text(encoding="utf-8-sig").splitlines()
    assert lines[0] == "tag;location;line;address;model;notes"  # German sheets: ';'
    assert lines[1:] == ["P-101;Kühlhaus;L1;1;VSX-30;Förderpumpe", "P-102;Kühlhaus;L1;2;VSM-12;",
                         "P-201;Halle 2;L2;1;VSX-30;"]

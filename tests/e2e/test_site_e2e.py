"""The site journey through the real program against a simulated line of 16
starters: a project file opened, the line overview live (a starter that
falls silent shows it), sync listing exactly the setting changed in the
file, writing it with a read-back, a starter of another model refused, a
silent one not found, and the site report as one PDF with a cover and a
page per device."""
import os
import re
import shutil
import subprocess

import pytest
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from conftest_policies import documents_dir  # noqa: F401 (fixture)
from journey_pages import (confirm, css, dialog_open, profile, save_pdf_through_dialog, screenshot, start_page,
                           wait_long, wait_until)
from site_project import (EDITED, OTHER_MODEL, SILENT, SIM_MODELS, VSM, VSX, connect_line,
                          open_project, project_text)
from sim_fixture import start_simulator  # noqa: F401 (fixture)


@pytest.fixture
def app_dir(real_app_dir):
    return real_app_dir


def row_states(driver):
    return driver.execute_script(
        "return Object.fromEntries([...document.querySelectorAll('#line-rows tr')].map(r => [r.dataset.address, r.dataset.state || '']))")


def sync_rows(driver):
    return driver.execute_script("""
        return Object.fromEntries([...document.querySelectorAll('#sync-rows tr')].map(r => [r.dataset.address,
          {kind: r.dataset.kind, settings: [...r.querySelectorAll('li[data-setting]')].map(li => li.dataset.setting),
           outcomes: [...r.querySelectorAll('li[data-setting]')].map(li => li.dataset.outcome)}]))""")


def all_ready_but_silent(states):
    """Every starter of the list is Ready but the silent one, which shows it."""
    return len(states) == len(SIM_MODELS) and all(state == ("silent" if address == str(SILENT) else "ready") for address, state in states.items())


def status(driver, selector):
    return driver.execute_script(
        "const s = document.querySelector(arguments[0]); return s.hidden ? '' : s.dataset.kind + ':' + s.textContent;",
        selector)


@pytest.fixture
def site(brellwick, start_simulator, tmp_path, documents_dir):
    """(driver, simulator) on the line overview of the opened project, connected."""
    options = ["--no-tcp"]
    for address, model in SIM_MODELS.items():
        options += ["--device", f"{address},profile={model}"]
    sim = start_simulator(*options)
    driver = start_page(brellwick)
    path = tmp_path / "water-works.tvsite"
    path.write_text(project_text(sim.serial_path))
    open_project(driver, path)
    driver.get("vokra://webapp/line.html")
    connect_line(driver)
    return driver, sim


def test_overview_sync_and_site_report(site, documents_dir):
    driver, sim = site
    # Live: every starter of its own model answers; the one the project takes
    # for another model cannot be read with that model's map.
    wait_until(driver, lambda d: {a: s for a, s in row_states(d).items() if a != str(OTHER_MODEL)} ==
               {str(a): "ready" for a in range(1, 17) if a != OTHER_MODEL}, "not every starter shows Ready")
    assert int(css(driver, "#cycle-time").get_attribute("data-ms")) > 0
    row = f'#line-rows tr[data-address="2"]'
    css(driver, f'{row} button[data-command="start"]').click()
    # The overview asks before a start as the device page does, naming the tag, line and address.
    wait_until(driver, lambda d: dialog_open(d, "confirm-dialog"), "the start on the overview was not asked for")
    question = css(driver, "#confirm-message").text
    assert "P-102 Pump" in question and os.path.realpath(sim.serial_path) in question, question
    assert sim.device_states()["2"] == "stopped"
    confirm(driver)
    wait_until(driver, lambda d: row_states(d)["2"] in ("starting", "running"), "the started motor is not shown")
    assert re.fullmatch(r"\d+,\d|\d+\.\d", css(driver, f"{row} td:nth-child(5)").text)
    screenshot(driver, "line-overview")
    css(driver, f'{row} button[data-command="stop"]').click()

    # A starter that falls silent shows it within a cycle; the others go on.
    sim.command(f"fault {SILENT} silence")
    wait_until(driver, lambda d: row_states(d)[str(SILENT)] == "silent", "the silent starter is not shown")
    assert row_states(driver)["1"] != "silent"

    # A tag opens the device page, whose list shows each starter's live state.
    css(driver, '#line-rows tr[data-address="1"] a.tag').click()
    wait_until(driver, lambda d: "device.html" in d.current_url and "dev=1" in d.current_url,
               "the device page did not open")
    sidebar = "return Object.fromEntries([...document.querySelectorAll('#device-list button')].map(b => [b.dataset.address, b.dataset.state || '']))"
    wait_long(driver, lambda d: all_ready_but_silent(d.execute_script(sidebar)),
              "the device list does not show each starter's live state", 60)

    driver.get("vokra://webapp/sync.html")
    wait_long(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#sync-rows tr"), "nothing compared", 60)
    rows = sync_rows(driver)
    address, setting, value = EDITED
    assert rows[str(address)] == {"kind": "differs", "settings": [setting], "outcomes": [""]}
    assert rows[str(SILENT)]["kind"] == "notFound"
    assert rows[str(OTHER_MODEL)]["kind"] == "otherModel"
    assert {a for a, r in rows.items() if r["kind"] == "matches"} == \
        {str(a) for a in range(1, 17)} - {str(address), str(SILENT), str(OTHER_MODEL)}
    screenshot(driver, "sync")

    # The same table in German: the language switch reloads the page, which compares again.
    Select(css(driver, "#language")).select_by_value("de")
    wait_long(driver, lambda d: d.execute_script("return document.documentElement.lang") == "de" and
              d.find_elements(By.CSS_SELECTOR, "#sync-rows tr"), "the page did not come back in German", 60)
    assert "Anderes Modell" in css(driver, f'#sync-rows tr[data-address="{OTHER_MODEL}"]').text
    screenshot(driver, "sync-de")
    Select(css(driver, "#language")).select_by_value("en")
    wait_long(driver, lambda d: d.execute_script("return document.documentElement.lang") == "en" and
              d.find_elements(By.CSS_SELECTOR, "#sync-rows tr"), "the page did not come back in English", 60)

    # Another model at the address: refused before anything is asked or sent.
    register = next(r for r in profile(VSM)["registers"] if r["id"] == setting)["register"]
    before = sim.get(OTHER_MODEL, register)
    css(driver, f'#sync-rows tr[data-address="{OTHER_MODEL}"] button[data-action="write"]').click()
    wait_until(driver, lambda d: status(d, "#sync-status").startswith("error:"), "the write was not refused")
    assert "Another model" in status(driver, "#sync-status")
    assert not dialog_open(driver, "confirm-dialog")
    assert sim.get(OTHER_MODEL, register) == before

    # Project -> device, read back.
    css(driver, f'#sync-rows tr[data-address="{address}"] button[data-action="write"]').click()
    confirm(driver)
    wait_long(driver, lambda d: status(d, "#sync-status").startswith("ok:"), "the write was not verified", 30)
    vsx_register = next(r for r in profile(VSX)["registers"] if r["id"] == setting)["register"]
    assert sim.get(address, vsx_register) == value
    assert sync_rows(driver)[str(address)]["kind"] == "matches"

    # The site report: cover, then one page per starter that answers with its own model.
    sim.command(f"clear {SILENT}")
    css(driver, "#report-link").click()
    wait_until(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "body[data-ready]"), "the report page did not open")
    if not shutil.which("pdfinfo") or not shutil.which("pdftotext"):
        pytest.skip("pdfinfo and pdftotext are missing (Debian package poppler-utils)")
    css(driver, "#report-build").click()
    try:
        wait_long(driver, lambda d: css(d, "#report-pdf").is_enabled(), "", 300)
    except TimeoutException:
        raise AssertionError(f"the report was not prepared: {status(driver, '#report-status')}") from None
    css(driver, "#report-pdf").click()
    save_pdf_through_dialog(driver)
    wait_long(driver, lambda d: status(d, "#report-status").startswith("ok:"), "the PDF was not saved", 60)
    path = css(driver, "#report-status").get_attribute("data-path")
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    pages = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True,
                           check=True).stdout.split("\f")
    pages = [p for p in pages if p.strip()]
    per_device = len(SIM_MODELS) - 1  # all but the other model
    assert re.search(rf"^Pages:\s+{1 + per_device}$", info, re.M), info
    cover = pages[0]
    assert "Site report" in cover and "Water works North" in cover
    for address in range(1, 17):
        assert f"P-{100 + address} Pump" in cover
    assert "Another model at this address" in cover and "Matches" in cover
    assert str(profile(VSX)["deviceInfo"][1]["default"] + 1) in cover, "serial number of the first starter"
    for page, address in zip(pages[1:], [a for a in range(1, 17) if a != OTHER_MODEL]):
        assert f"P-{100 + address} Pump ({address})" in page

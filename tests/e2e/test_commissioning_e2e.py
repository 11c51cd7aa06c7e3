"""Commissioning journeys through the real program against the simulator, on
a bus of two VSX-30 starters: device information, a recorded start checked
against the simulator's ramp, comparing, copying and factory defaults, and
the commissioning report saved as PDF."""
import csv
import io
import json
import os
import re
import shutil
import subprocess

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.remote.file_detector import UselessFileDetector
from selenium.webdriver.support.ui import Select

from conftest_policies import documents_dir  # noqa: F401 (fixture)
from journey_pages import (confirm, connect_serial, css, dialog_open, language_texts, profile, register,
                           save_pdf_through_dialog, screenshot, start_page, type_into, wait_long,
                           wait_until)
from sim_fixture import start_simulator  # noqa: F401 (fixture)
from x11_windows import press_keys, request_close, window_ids_named

MODEL = "VSX-30"
START_TIMEOUT = 40  # seconds: a 6 s ramp, three seconds of running, two busy cores


@pytest.fixture
def app_dir(real_app_dir):
    return real_app_dir


def reg(register_id):
    return register(MODEL, register_id)


@pytest.fixture
def bus(documents_dir, brellwick, start_simulator):
    """(driver, simulator): the commissioning page for two VSX-30 at 1 and 2."""
    sim = start_simulator("--no-tcp", "--device", "1,profile=VSX-30", "--device", "2,profile=VSX-30")
    driver = start_page(brellwick)
    connect_serial(driver, sim.serial_path, 2)
    wait_until(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#device-list button")) == 2,
               "the two starters are not listed")
    css(driver, "#commissioning-link").click()
    wait_until(driver, lambda d: d.find_elements(By.ID, "cx-ready"), "the commissioning page did not open")
    return driver, sim


def open_tab(driver, name):
    css(driver, f"#tab-{name}").click()


def figure(driver, name):
    value = css(driver, f'#start-figures [data-figure="{name}"]').get_attribute("data-value")
    return float(value) if value else None


def row_ids(driver, selector):
    return driver.execute_script(
        "return [...document.querySelectorAll(arguments[0])].map(r => r.dataset.id)", selector)


def status(driver, selector):
    return driver.execute_script(
        "const s = document.querySelector(arguments[0]); return s.hidden ? '' : s.dataset.kind + ':' + s.textContent;",
        selector)


def record_start(driver):
    """Starts the motor of the recorder's device (address 1) and waits for the recorded start."""
    open_tab(driver, "start")
    wait_until(driver, lambda d: css(d, "#start-watch").text, "the recorder does not watch the device")
    css(driver, "#start-motor").click()
    if dialog_open(driver, "confirm-dialog"):  # asked once per starter and session
        confirm(driver)
    wait_long(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#start-list button"),
              "no start was recorded", START_TIMEOUT)
    wait_until(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#start-figures [data-figure]"),
               "no figures shown")


def peak_factor(limit):
    """Largest share of nominal current during the simulator's start ramp:
    l + (L - 1) 4 l (1 - l) for motor output l, with L the current limit."""
    k = 4 * (limit - 1)
    level = min(1.0, (1 + k) / (2 * k))
    return level + k * level * (1 - level)


def test_device_information_and_a_recorded_start(bus, documents_dir):
    driver, sim = bus
    info = {i["id"]: i for i in profile(MODEL)["deviceInfo"]}
    wait_until(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#info-tables .card")) == 2,
               "no information shown")
    for address in (1, 2):
        text = css(driver, f'#info-tables [data-address="{address}"]').text
        fw = info["firmware_version"]["default"]
        assert f"{fw >> 8}.{fw & 0xff:02d}" in text
        assert str(info["serial_number"]["default"] + address) in text
        assert "12345" in text and "19200" in text

    record_start(driver)
    ramp_s = sim.get(1, reg("start_ramp_time")["register"])
    limit = sim.get(1, reg("current_limit")["register"]) / 100
    start_time = figure(driver, "startTime")
    # From the command to the first Running reading: the ramp, plus the write
    # and at most one reading period.
    assert ramp_s <= start_time <= ramp_s + 1.0, start_time
    for phase in ("current_l1", "current_l2", "current_l3"):
        r = reg(phase)
        nominal_a = r["sim"]["nominal"] * r["scale"]
        noise_a = r["sim"]["noise"] * r["scale"]
        assert figure(driver, f"peak.{phase}") == pytest.approx(nominal_a * peak_factor(limit), abs=noise_a + 1.0)
        assert figure(driver, f"end.{phase}") == pytest.approx(nominal_a, abs=noise_a + 0.1)
    assert 0 <= figure(driver, "imbalance") < 3
    assert css(driver, "#start-chart canvas")
    # Every line is read against an axis in its own unit, named in the legend.
    plot = json.loads(css(driver, "#start-chart").get_attribute("data-plot"))
    units = {a["scale"]: a["label"] for a in plot["axes"]}
    assert sorted(units.values()) == ["A", "V"]
    live = {r["name"]: r for r in profile(MODEL)["registers"] if r["kind"] == "live"}
    for line in plot["series"]:
        r = live[line["label"].rsplit(" (", 1)[0]]
        if r.get("choices"):
            assert line["scale"] not in units, "the motor state has no value axis"
        else:
            assert units[line["scale"]] == r["unit"] and line["label"].endswith(f"({r['unit']})"), line
    # Two cursors: a click leaves marker A, the pointer is B.
    over = css(driver, "#start-chart .u-over")
    ActionChains(driver).move_to_element_with_offset(over, -150, 0).click() \
        .move_to_element_with_offset(over, 150, 0).perform()
    readout = wait_until(driver, lambda d: re.fullmatch(
        r"A (-?[\d.]+) s · B (-?[\d.]+) s · B − A ([\d.]+) s", css(d, "#start-chart .cx-cursors").text),
        "the cursors are not read out")
    a, b, dt = (float(x) for x in readout.groups())
    assert a < b and dt == pytest.approx(b - a, abs=0.011)
    screenshot(driver, "start-recorder")
    css(driver, "#stop-motor").click()

    # The start as CSV: seconds from the command, every live value, the state's steps.
    css(driver, "#start-csv").click()
    rows = read_csv(driver, documents_dir, "start-vsx-30-addr1-*.csv")
    header, samples = rows[0], rows[1:]
    assert header[:2] == ["time_s", "clock"] and len(header) == 2 + len(
        [r for r in profile(MODEL)["registers"] if r["kind"] == "live"])
    state = [float(row[header.index(reg("motor_state")["name"])]) for row in samples]
    assert state[0] == 0 and state[-1] == 2 and 1 in state
    times = [float(row[0]) for row in samples]
    assert times == sorted(times) and times[0] < 0 < times[-1]


def read_csv(driver, folder, pattern):
    """Rows of the one downloaded CSV file matching |pattern|."""
    files = wait_until(driver, lambda d: [p for p in folder.glob(pattern) if p.stat().st_size > 0],
                       f"no {pattern} saved")
    return list(csv.reader(io.StringIO(files[0].read_text())))


def logged_rows(driver):
    return driver.execute_script("return parseInt(document.getElementById('logger-count').textContent)")


def test_data_logger_saves_the_chosen_values_at_the_chosen_period(bus, documents_dir):
    driver, sim = bus
    current, volts = reg("current_l1"), reg("line_voltage")
    open_tab(driver, "logger")
    driver.execute_script("""
        for (const box of document.querySelectorAll('#logger-values input'))
          box.checked = [arguments[0], arguments[1]].includes(box.value);""", current["id"], volts["id"])
    type_into(driver, "#logger-period", "200")
    css(driver, "#logger-start").click()
    wait_until(driver, lambda d: driver.execute_script(
        "return parseInt(document.getElementById('logger-count').textContent) >= 3"), "too few rows logged")

    # Leaving the page while it logs asks; staying keeps the log running.
    css(driver, "#devices-link").click()
    wait_until(driver, lambda d: dialog_open(d, "confirm-dialog"), "leaving threw the log away unasked")
    rows_then = logged_rows(driver)
    css(driver, "#confirm-dialog button[data-close]").click()
    assert "commissioning.html" in driver.current_url
    wait_until(driver, lambda d: logged_rows(d) > rows_then, "the log stopped when the page stayed")

    wait_until(driver, lambda d: logged_rows(d) >= 10, "too few rows logged")
    css(driver, "#logger-stop").click()
    css(driver, "#logger-save").click()
    rows = read_csv(driver, documents_dir, "log-vsx-30-addr1-*.csv")
    assert rows[0] == ["time_s", "clock", "Current L1 [A]", "Line voltage [V]"]
    times = [float(r[0]) for r in rows[1:]]
    steps = [b - a for a, b in zip(times, times[1:])]
    assert len(steps) >= 9 and 0.15 < sum(steps) / len(steps) < 0.4, steps
    for row in rows[1:]:
        assert float(row[2]) == 0  # the motor stands still
        assert abs(float(row[3]) - volts["default"]) <= volts["sim"]["noise"]


def test_compare_then_copy_to_the_second_starter(bus):
    driver, sim = bus
    ramp, limit, address = reg("start_ramp_time"), reg("current_limit"), reg("modbus_address")
    sim.set(2, ramp["register"], 9)
    open_tab(driver, "compare")
    css(driver, "#compare-run").click()
    wait_until(driver, lambda d: d.find_elements(By.ID, "compare-result"), "no comparison shown")
    # The address differs too: it is a setting like the others to compare.
    assert row_ids(driver, "#compare-result tr.differs") == [ramp["id"], address["id"]]

    sim.set(1, ramp["register"], 11)
    sim.set(1, limit["register"], 400)
    open_tab(driver, "copy")
    assert Select(css(driver, "#copy-source")).first_selected_option.get_attribute("value") == "1"
    # A write to other starters goes only to the ones the technician ticks.
    assert not driver.find_elements(By.CSS_SELECTOR, "#copy-targets input:checked")
    css(driver, '#copy-targets input[value="2"]').click()
    css(driver, "#copy-review").click()
    wait_until(driver, lambda d: d.find_elements(By.CSS_SELECTOR, '#copy-plan [data-address="2"] tr'),
               "no plan shown")
    assert row_ids(driver, '#copy-plan [data-address="2"] tr') == [ramp["id"], limit["id"]]
    css(driver, "#copy-write").click()
    confirm(driver)
    wait_until(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#copy-plan .copy-result"),
               "no result per device")
    assert "result-ok" in css(driver, "#copy-plan .copy-result").get_attribute("class")
    assert status(driver, "#copy-status").startswith("ok:")
    assert sim.get(2, ramp["register"]) == 11
    assert sim.get(2, limit["register"]) == 400
    assert sim.get(2, address["register"]) == 2
    assert sim.command("line 2").split()[1:] == ["19200", "E", "1", "2"]


def test_copy_from_a_backup_file_to_both_starters(bus, tmp_path):
    driver, sim = bus
    stop_ramp, kick, address, baud = (reg(i) for i in ("stop_ramp_time", "kick_start", "modbus_address", "baud_rate"))
    backup = tmp_path / "plant-settings.json"
    backup.write_text(json.dumps({
        "format": "tolvastra-settings", "version": 1, "model": MODEL, "deviceIdCode": 12345,
        "address": 5, "savedAt": "2026-12-01T08:00:00.000Z",
        "values": {stop_ramp["id"]: 7, kick["id"]: 1, address["id"]: 9, baud["id"]: 0}}))
    open_tab(driver, "copy")
    Select(css(driver, "#copy-source")).select_by_value("file")
    # The program runs on this machine: hand the file input the path as it is.
    driver.file_detector = UselessFileDetector()
    css(driver, "#copy-source-file").send_keys(str(backup))
    wait_until(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#copy-targets input")) == 2,
               "both starters are not offered as targets")
    assert not driver.find_elements(By.CSS_SELECTOR, "#copy-targets input:checked")
    for target in (1, 2):
        css(driver, f'#copy-targets input[value="{target}"]').click()
    css(driver, "#copy-review").click()
    wait_until(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#copy-plan section")) == 2, "no plan shown")
    for target in (1, 2):
        assert row_ids(driver, f'#copy-plan [data-address="{target}"] tr') == [stop_ramp["id"], kick["id"]]
    css(driver, "#copy-write").click()
    confirm(driver)
    wait_until(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#copy-plan .copy-result.result-ok")) == 2,
               "not every starter reports success")
    for target in (1, 2):
        assert sim.get(target, stop_ramp["register"]) == 7 and sim.get(target, kick["register"]) == 1
        assert sim.command(f"line {target}").split()[1:] == ["19200", "E", "1", str(target)]


def test_factory_defaults_are_restored_on_the_chosen_starter(bus):
    driver, sim = bus
    ramp, kick, address = reg("start_ramp_time"), reg("kick_start"), reg("modbus_address")
    sales_only = reg("undervoltage_limit")
    sim.set(2, ramp["register"], 12)
    sim.set(2, kick["register"], 1)
    sim.set(2, sales_only["register"], sales_only["default"] + 10)
    open_tab(driver, "defaults")
    Select(css(driver, "#defaults-device")).select_by_value("2")
    wait_until(driver, lambda d: set(row_ids(d, "#defaults-result tbody tr")) ==
               {ramp["id"], kick["id"], address["id"], sales_only["id"]}, "the differences are not listed")
    # The address and a setting above the user's access level stay unchecked and locked.
    locked = driver.execute_script(
        "return [...document.querySelectorAll('#defaults-result input:disabled')].map(b => b.dataset.id)")
    assert sorted(locked) == sorted([address["id"], sales_only["id"]])
    css(driver, "#defaults-restore").click()
    confirm(driver)
    wait_until(driver, lambda d: status(d, "#defaults-status").startswith("ok:"), "the defaults were not restored")
    assert sim.get(2, ramp["register"]) == ramp["default"]
    assert sim.get(2, kick["register"]) == kick["default"]
    assert sim.get(2, sales_only["register"]) == sales_only["default"] + 10
    assert sim.get(2, address["register"]) == 2
    assert set(row_ids(driver, "#defaults-result tbody tr")) == {address["id"], sales_only["id"]}


def test_commissioning_report_is_saved_as_pdf_and_offered_to_the_printer(bus, documents_dir):
    if not shutil.which("pdfinfo") or not shutil.which("pdftotext"):
        pytest.skip("pdfinfo and pdftotext are missing (Debian package poppler-utils)")
    driver, _ = bus
    record_start(driver)
    open_tab(driver, "report")
    type_into(driver, "#report-site", "Pumpwerk Nord")
    type_into(driver, '#report-devices [data-address="1"] .report-name', "Pump P-101")
    type_into(driver, '#report-devices [data-address="2"] .report-name', "Pump P-102")
    css(driver, "#report-build").click()
    wait_until(driver, lambda d: css(d, "#report-pdf").is_enabled(), "the report was not prepared")
    css(driver, "#report-pdf").click()
    save_pdf_through_dialog(driver)  # the name proposed, in Documents
    wait_long(driver, lambda d: status(d, "#report-status").startswith("ok:"), "the PDF was not saved", 60)
    path = css(driver, "#report-status").get_attribute("data-path")
    assert path.startswith(str(documents_dir)) and path.endswith(".pdf")
    saved = os.stat(path).st_mtime_ns

    # The same name again (as the site report of the same site and day has):
    # replacing the file is asked; declined, then cancelled, it stays.
    css(driver, "#report-pdf").click()
    dialog = save_pdf_through_dialog(driver)
    question = language_texts("en")["site.file.overwrite"]
    asked = wait_until(driver, lambda d: window_ids_named(question), "the report was replaced unasked")
    press_keys(asked[0], ("Escape",))
    wait_until(driver, lambda d: not window_ids_named(question), "the question stays open")
    press_keys(dialog, ("Escape",))
    cancelled = "info:" + language_texts("en")["cx.report.saveCancelled"]
    wait_until(driver, lambda d: status(d, "#report-status") == cancelled, "the cancel was not reported")
    assert os.stat(path).st_mtime_ns == saved
    with open(path, "rb") as pdf:
        assert pdf.read(5) == b"%PDF-"
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    assert re.search(r"^Pages:\s+2$", info, re.M), info
    text = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True, check=True).stdout
    pages = text.split("\f")
    assert "Pump P-101" in pages[0] and "Pump P-102" in pages[1]
    # The start recorded on the first starter is on its page, with its figures.
    assert "Start time" in pages[0] and "Start time" not in pages[1]
    assert re.search(r"Start time.*\b6\.\d\d s", pages[0]), pages[0]
    assert "Pumpwerk Nord" in text and reg("start_ramp_time")["name"] in text

    # Printing goes through the desktop's print dialog; closing it prints nothing.
    driver.execute_script("document.getElementById('report-print').click()")
    wait_until(driver, lambda d: window_ids_named("Print"), "the print dialog did not open")
    request_close(window_ids_named("Print")[0])
    wait_until(driver, lambda d: status(d, "#report-status") == "info:Printing was cancelled.",
               "the cancel was not reported")
    assert not window_ids_named("Print")

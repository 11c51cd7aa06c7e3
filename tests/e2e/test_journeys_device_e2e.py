"""A technician's work on one starter, through the real program's pages against
the soft-starter simulator: a ramp time, the device address, settings behind
an access code, and a settings backup saved and restored."""
import json

import pytest
from selenium.webdriver.remote.file_detector import UselessFileDetector

from conftest_policies import documents_dir  # noqa: F401 (fixture)
from journey_pages import (confirm, connect_serial, css, enter_access_code, listed_addresses,
                           open_device, open_settings, register, screenshot, setting_row,
                           shown_text, start_page, type_into, wait_until, write_settings)
from sim_fixture import start_simulator  # noqa: F401 (fixture)


@pytest.fixture
def app_dir(real_app_dir):
    return real_app_dir


@pytest.fixture
def bus(brellwick, start_simulator):
    """(driver, simulator): the device page on the simulator's line (starters at 1 and 3)."""
    sim = start_simulator("--no-tcp")
    driver = start_page(brellwick)
    connect_serial(driver, sim.serial_path, 4)
    wait_until(driver, lambda d: listed_addresses(d) == ["1", "3"], "the two starters are not listed")
    return driver, sim


def test_changed_ramp_time_is_written_and_read_back(bus):
    driver, sim = bus
    ramp = register("VSX-30", "start_ramp_time")
    open_settings(driver)
    current, field = setting_row(driver, ramp["id"])
    assert current == f"{sim.get(1, ramp['register'])} s"
    new = 17 if sim.get(1, ramp["register"]) != 17 else 18
    field.clear()
    field.send_keys(str(new))
    write_settings(driver)
    wait_until(driver, lambda d: setting_row(d, ramp["id"])[0] == f"{new} s",
               "the written ramp time was not read back")
    assert sim.get(1, ramp["register"]) == new
    assert ramp["name"] in shown_text(driver, "#settings-result")
    screenshot(driver, "settings")


def test_read_again_shows_what_the_device_holds_now_and_says_so(bus):
    driver, sim = bus
    ramp = register("VSX-30", "start_ramp_time")
    open_settings(driver)
    changed = 21 if sim.get(1, ramp["register"]) != 21 else 22
    sim.set(1, ramp["register"], changed)  # changed at the starter's own keypad
    css(driver, "#settings-reload").click()
    wait_until(driver, lambda d: setting_row(d, ramp["id"])[0] == f"{changed} s",
               "Read again did not show the device's value")
    said = wait_until(driver, lambda d: css(d, "#settings-result").get_attribute("data-kind") == "ok"
                      and shown_text(d, "#settings-result"), "Read again gave no sign")
    assert said.startswith("Read again"), said
    assert css(driver, "#settings-reload").is_enabled()


def test_new_device_address_moves_the_starter_in_the_list(bus):
    driver, sim = bus
    open_device(driver, 3)
    open_settings(driver)
    type_into(driver, "#set-modbus_address", "4")
    write_settings(driver)
    confirm(driver)
    wait_until(driver, lambda d: listed_addresses(d) == ["1", "4"],
               "the starter is not listed at its new address")
    assert sim.command("line 3").split()[-1] == "4"
    wait_until(driver, lambda d: css(d, '#device-list button[data-address="4"]')
               .get_attribute("aria-current") == "true", "the moved starter is not the open one")


def enabled(driver, selector):
    """Whether a settings input may be edited; read in one step, as unlocking redraws the rows."""
    return driver.execute_script("return !document.querySelector(arguments[0]).disabled", selector)


def test_access_codes_unlock_sales_then_engineering_settings(bus):
    driver, _ = bus
    open_settings(driver)
    sales, engineering = "#set-undervoltage_limit", "#set-overtemperature_limit"
    assert not enabled(driver, sales) and not enabled(driver, engineering)

    enter_access_code(driver, "1111")
    wait_until(driver, lambda d: css(d, "#access-error").text, "a wrong code was taken")
    type_into(driver, "#access-code", "6047")
    css(driver, "#access-form button.primary").click()
    wait_until(driver, lambda d: enabled(d, sales), "the sales code did not unlock")
    assert not enabled(driver, engineering)

    enter_access_code(driver, "9374")
    wait_until(driver, lambda d: enabled(d, engineering),
               "the engineering code did not unlock")
    assert enabled(driver, sales)


def test_backup_saved_to_documents_then_compared_and_restored(documents_dir, bus):
    driver, sim = bus
    ramp = register("VSX-30", "stop_ramp_time")
    saved_value = sim.get(1, ramp["register"])
    css(driver, "#tab-backup").click()
    css(driver, "#backup-export").click()
    # Under automation the download goes straight to the Documents folder.
    files = wait_until(driver, lambda d: [p for p in documents_dir.glob("vsx-30-addr1-*.json")
                                          if p.stat().st_size > 0],
                       "the backup did not land in Documents")
    backup = json.loads(files[0].read_text())
    assert backup["model"] == "VSX-30" and backup["values"][ramp["id"]] == saved_value

    changed = saved_value + 5
    sim.set(1, ramp["register"], changed)
    # The program runs on this machine: hand the file input the path as it is.
    driver.file_detector = UselessFileDetector()
    css(driver, "#backup-file").send_keys(str(files[0]))
    row = wait_until(driver, lambda d: d.execute_script("""
        const box = document.querySelector('#backup-compare input[data-id="' + arguments[0] + '"]');
        return box && box.closest('tr').textContent;""", ramp["id"]),
        "the backup was not compared with the starter")
    assert f"{changed} s" in row and f"{saved_value} s" in row
    css(driver, "#backup-apply").click()
    confirm(driver)
    wait_until(driver, lambda d: sim.get(1, ramp["register"]) == saved_value,
               "the backup value was not written back")
    wait_until(driver, lambda d: shown_text(d, "#backup-status"), "no comparison after restoring")

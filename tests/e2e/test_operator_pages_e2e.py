"""The operator's pages of the web application in the real program, driven
by clicks and typing, against the soft-starter simulator."""
import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from conftest import wait_until
from journey_pages import confirm, css, language_texts, profile, register, type_into, value_card_text
from sim_fixture import start_simulator  # noqa: F401 (fixture)


@pytest.fixture
def app_dir(real_app_dir):
    return real_app_dir


def english(key):
    return language_texts("en")[key]


def visible_text(driver, selector):
    return driver.execute_script(
        "const e = document.querySelector(arguments[0]); return e && !e.hidden ? e.textContent : null;",
        selector)


def connect_serial(driver, path, parity, last_address):
    type_into(driver, "#serial-port", path)
    Select(css(driver, "#serial-parity")).select_by_value(parity)
    type_into(driver, "#serial-max", str(last_address))
    type_into(driver, "#serial-timeout", "50")
    css(driver, "#pane-serial button[type=submit]").click()


def dismiss_welcome(driver):
    wait_until(driver, lambda d: d.execute_script(
        "return document.getElementById('welcome-dialog').open"), "no welcome on the first run")
    css(driver, "#welcome-dialog button.primary").click()


def listed_devices(driver):
    """The device list's buttons once both starters are listed."""
    return wait_until(driver, lambda d: len(d.find_elements(
        By.CSS_SELECTOR, "#device-list button")) == 2 and d.find_elements(
        By.CSS_SELECTOR, "#device-list button"), "the two starters are not listed")


def test_connect_open_a_device_watch_it_and_run_its_motor(brellwick, start_simulator):
    sim = start_simulator("--no-tcp")
    driver = brellwick
    dismiss_welcome(driver)

    # A wrong parity: nobody answers, the technician is told; nothing is stored.
    connect_serial(driver, sim.serial_path, "N", 4)
    message = wait_until(driver, lambda d: visible_text(d, "#connect-status"),
                         "no message after the failed connection")
    target = f"{sim.serial_path} · 19200 8N1 · 1–4"
    assert message == english("conn.nobody").format(target=target) + "\n" + english("conn.failedHint")
    assert driver.execute_script("return document.querySelectorAll('#history-body tr').length") == 0

    connect_serial(driver, sim.serial_path, "E", 4)
    wait_until(driver, lambda d: "device.html" in d.current_url, "the device page did not open")
    buttons = listed_devices(driver)
    assert [b.get_attribute("data-address") for b in buttons] == ["1", "3"]
    assert "VSX-30" in buttons[0].text and "VSM-12" in buttons[1].text

    buttons[1].click()
    wait_until(driver, lambda d: css(d, '#device-list button[data-address="3"]')
               .get_attribute("aria-current") == "true", "the VSM-12 was not opened")
    assert css(driver, "#device-title").text == profile("VSM-12")["name"]

    volts = register("VSM-12", "line_voltage")
    sim.set(3, volts["register"], 399)
    wait_until(driver, lambda d: value_card_text(d, volts["name"]) == f"399 {volts['unit']}",
               "the pinned line voltage never showed on the dashboard")
    assert sim.device_states()["3"] == "stopped"

    state = register("VSM-12", "motor_state")
    names = {c["value"]: c["name"] for c in state["choices"]}
    css(driver, "#motor-start").click()
    confirm(driver)
    wait_until(driver, lambda d: sim.device_states()["3"] in ("starting", "running"),
               "the starter did not start")
    assert sim.device_states()["1"] == "stopped"
    wait_until(driver, lambda d: css(d, "#motor-state").text in (names[1], names[2]),
               "the dashboard does not show the motor starting or running")

    css(driver, "#motor-stop").click()
    wait_until(driver, lambda d: sim.device_states()["3"] in ("stopping", "stopped"),
               "the starter did not stop")
    wait_until(driver, lambda d: css(d, "#motor-state").text in (names[3], names[0]),
               "the dashboard does not show the motor stopping or stopped")


def test_lost_line_shows_the_banner_and_reconnect_brings_the_values_back(
        brellwick, start_simulator, tmp_path):
    # A fixed link to the pty, as a USB adapter keeps its name when plugged in again.
    link = str(tmp_path / "ttySIM")
    sim = start_simulator("--no-tcp", "--pty-link", link)
    driver = brellwick
    dismiss_welcome(driver)
    connect_serial(driver, link, "E", 3)
    wait_until(driver, lambda d: "device.html" in d.current_url, "the device page did not open")
    listed_devices(driver)
    volts = register("VSX-30", "line_voltage")
    sim.set(1, volts["register"], 405)
    wait_until(driver, lambda d: value_card_text(d, volts["name"]) == f"405 {volts['unit']}",
               "no live values from the starter at 1")

    assert sim.command("unplug") == "ok"
    wait_until(driver, lambda d: visible_text(d, "#lost-banner") is not None,
               "the lost connection was not shown")
    assert sim.command("replug").startswith("ok ")
    sim.set(1, volts["register"], 406)
    css(driver, "#reconnect").click()
    wait_until(driver, lambda d: visible_text(d, "#lost-banner") is None,
               "the banner stayed after reconnecting")
    wait_until(driver, lambda d: value_card_text(d, volts["name"]) == f"406 {volts['unit']}",
               "no live values after reconnecting")

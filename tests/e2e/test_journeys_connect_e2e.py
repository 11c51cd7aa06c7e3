"""A technician's ways onto a bus, through the real program's pages against the
soft-starter simulator: a TCP gateway that goes away and comes back, the
automatic search, a favourite from the history, and the page language."""
import json
import re
from pathlib import Path

import pytest
from selenium.webdriver.support.ui import Select

from journey_pages import (confirm, connect_serial, connect_tcp, css, dialog_open, fill_automatic_search,
                           listed_addresses, on_device_page, open_settings, profile, register,
                           screenshot, shown_text, start_page, type_into, wait_for_value,
                           wait_long, wait_until)
from sim_fixture import start_simulator  # noqa: F401 (fixture)

# Generous: a lost line is declared after several failed polls.
LOST_TIMEOUT = 60
AUTO_SEARCH_TIMEOUT = 240


@pytest.fixture
def app_dir(real_app_dir):
    return real_app_dir


def test_tcp_gateway_motor_and_a_gateway_that_goes_away_and_comes_back(brellwick, start_simulator):
    sim = start_simulator("--no-serial")
    driver = start_page(brellwick)
    connect_tcp(driver, sim.tcp_port)
    assert listed_addresses(driver) == ["1"]
    assert css(driver, "#device-title").text == profile("VSX-30")["name"]
    sim.set("tcp", register("VSX-30", "line_voltage")["register"], 402)
    wait_for_value(driver, "VSX-30", "line_voltage", 402, "no live values over TCP")

    names = {c["value"]: c["name"] for c in register("VSX-30", "motor_state")["choices"]}
    css(driver, "#motor-start").click()
    # A start from the program is asked for once, naming the starter.
    wait_until(driver, lambda d: dialog_open(d, "confirm-dialog"), "the start was not asked for")
    assert profile("VSX-30")["name"] in css(driver, "#confirm-message").text
    assert sim.device_states()["tcp1"] == "stopped"
    confirm(driver)
    wait_until(driver, lambda d: sim.device_states()["tcp1"] in ("starting", "running"),
               "the starter behind the gateway did not start")
    wait_until(driver, lambda d: css(d, "#motor-state").text in (names[1], names[2]),
               "the dashboard does not show the motor starting or running")
    wait_until(driver, lambda d: not css(d, "#motor-start").is_enabled(),
               "Start stays enabled while the motor runs")
    screenshot(driver, "dashboard")
    css(driver, "#motor-stop").click()
    wait_until(driver, lambda d: sim.device_states()["tcp1"] in ("stopping", "stopped"),
               "the starter behind the gateway did not stop")

    # The gateway goes away: the page says so instead of showing old values.
    port = sim.tcp_port
    sim.stop()
    wait_long(driver, lambda d: shown_text(d, "#lost-banner") is not None,
              "the lost gateway was not shown", LOST_TIMEOUT)
    # It comes back on the same port; one press of Reconnect brings the values back.
    sim = start_simulator("--no-serial", "--tcp-port", str(port))
    sim.set("tcp", register("VSX-30", "line_voltage")["register"], 403)
    css(driver, "#reconnect").click()
    wait_until(driver, lambda d: shown_text(d, "#lost-banner") is None,
               "the banner stayed after reconnecting")
    wait_for_value(driver, "VSX-30", "line_voltage", 403, "no live values after reconnecting")


def test_automatic_search_finds_a_bus_of_unknown_line_settings(brellwick, start_simulator):
    # 4800 8N1 is the search's first setting, so it answers at once; the
    # full scan of 1..247 that follows still takes its time.
    sim = start_simulator("--no-tcp", "--device", "2::4800:N:1", "--device",
                          "9::4800:N:1,profile=VSM-12")
    driver = start_page(brellwick)
    fill_automatic_search(driver, sim.serial_path)
    css(driver, "#pane-auto button[type=submit]").click()
    wait_until(driver, lambda d: shown_text(d, "#progress-phase"),
               "no search progress shown")
    wait_long(driver, lambda d: d.execute_script("return document.getElementById('summary-dialog').open"),
              "the search did not end with its summary", AUTO_SEARCH_TIMEOUT)
    css(driver, "#summary-dialog button.primary").click()
    on_device_page(driver)
    assert listed_addresses(driver) == ["2", "9"]
    assert re.search(r"4800 8N1$", css(driver, "#conn-info").text)


def history_rows(driver):
    """[(port, favourite?)] of the history table, top row first."""
    return [tuple(row) for row in driver.execute_script("""
        return [...document.querySelectorAll('#history-body tr')].map(tr => [
          tr.querySelector('.mono').textContent,
          tr.querySelector('button[aria-pressed]').getAttribute('aria-pressed') === 'true']);""")]


def history_row_button(driver, port, selector):
    return driver.execute_script("""
        for (const tr of document.querySelectorAll('#history-body tr'))
          if (tr.querySelector('.mono').textContent === arguments[0])
            return tr.querySelector(arguments[1]);
        return null;""", port, selector)


def back_to_start(driver):
    css(driver, "#back-link").click()
    wait_until(driver, lambda d: "connections.html" in d.current_url, "the start page did not open")


def test_favourite_from_the_history_reconnects_with_one_click(brellwick, start_simulator):
    sim = start_simulator()
    driver = start_page(brellwick)
    connect_serial(driver, sim.serial_path, 4)
    back_to_start(driver)
    connect_tcp(driver, sim.tcp_port)
    back_to_start(driver)
    wait_until(driver, lambda d: len(history_rows(d)) == 2, "both connections are not in the history")

    history_row_button(driver, sim.serial_path, "button[aria-pressed]").click()
    wait_until(driver, lambda d: (sim.serial_path, True) in history_rows(d),
               "the serial connection did not become a favourite")
    assert ("127.0.0.1", False) in history_rows(driver)
    screenshot(driver, "start")
    css(driver, "#fav-only").click()
    wait_until(driver, lambda d: history_rows(d) == [(sim.serial_path, True)],
               "favourites only still lists the others")

    history_row_button(driver, sim.serial_path, "button.primary").click()
    on_device_page(driver)
    wait_until(driver, lambda d: listed_addresses(d) == ["1", "3"],
               "the favourite did not bring back both starters")
    assert sim.serial_path in css(driver, "#conn-info").text


def test_switching_the_language_keeps_the_devices_and_changes_the_texts(brellwick,
                                                                        start_simulator):
    sim = start_simulator("--no-tcp")
    driver = start_page(brellwick)
    connect_serial(driver, sim.serial_path, 3)
    open_address = listed_addresses(driver)[-1]
    css(driver, f'#device-list button[data-address="{open_address}"]').click()
    assert css(driver, "#tab-settings").text == "Settings"
    open_settings(driver)
    type_into(driver, "#set-start_ramp_time", "23")  # typed, not written

    Select(css(driver, "#language")).select_by_value("de")
    wait_until(driver, lambda d: css(d, "#tab-settings").text == "Einstellungen",
               "the device page did not switch to German")
    assert css(driver, "#access-badge").text == "Benutzer"
    assert driver.execute_script("return document.documentElement.lang") == "de"
    # The page came back on the same connection and device.
    on_device_page(driver)
    assert listed_addresses(driver) == ["1", "3"]
    wait_until(driver, lambda d: css(d, f'#device-list button[data-address="{open_address}"]')
               .get_attribute("aria-current") == "true", "another device is open after the switch")
    # The settings tab is open again, with the value typed before the switch.
    wait_until(driver, lambda d: css(d, "#set-start_ramp_time").get_property("value") == "23",
               "the typed value was lost with the language switch")
    assert css(driver, "#tab-settings").get_attribute("aria-selected") == "true"
    # Leaving with the typed value not written asks first, in German too.
    css(driver, "#back-link").click()
    wait_until(driver, lambda d: dialog_open(d, "confirm-dialog"), "the typed value was dropped unasked")
    css(driver, "#confirm-ok").click()
    wait_until(driver, lambda d: shown_text(d, "#pane-serial") is not None and
               css(d, "h2[data-i18n='conn.new']").text == "Neue Verbindung",
               "the start page is not in German")


def demo_line_file(user_root, sim):
    """The file scripts/run-demo.sh leaves in the per-user web application
    folder while the simulator runs."""
    script = (Path(__file__).parents[2] / "scripts" / "run-demo.sh").read_text()
    line = re.search(r"printf '(\{.*\})\\n'", script).group(1).replace("%s", sim.serial_path)
    folder = user_root / "data" / "Morvane Controls" / "Tolvastra" / "webapp"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "demo-line.json").write_text(line)
    return json.loads(line)


def test_the_demo_is_one_click_from_live_values(brellwick, start_simulator, tmp_path):
    sim = start_simulator("--no-tcp")
    driver = start_page(brellwick)
    # No adapter and no demo: nothing is guessed into the port field.
    assert css(driver, "#serial-port").get_property("value") == ""
    assert shown_text(driver, "#demo-entry") is None

    line = demo_line_file(tmp_path, sim)
    driver.refresh()
    start_page(driver)
    assert sim.serial_path in shown_text(driver, "#demo-text")
    assert css(driver, "#serial-port").get_property("value") == sim.serial_path
    css(driver, "#demo-connect").click()
    on_device_page(driver)
    assert listed_addresses(driver) == [str(a) for a in (1, 3) if a <= line["maxAddress"]]
    wait_until(driver, lambda d: d.execute_script(
        "return document.querySelectorAll('#live-values .value-card:not(.failed)').length > 3"),
        "no live values after the one click")

"""What a technician meets on a real site, through the real program's pages
against the soft-starter simulator: an address clash, a missing, busy or
silent port, the same bus connected again and again, an unplugged adapter, a
tripped starter, the automatic search, and the pages in German."""
import fcntl
import os
from pathlib import Path

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from journey_pages import (at_screenshot_size, confirm, connect_serial, css, dialog_open,
                           english_left, english_words_left, fill_automatic_search, language_texts, layout_faults, listed_addresses,
                           on_device_page, open_device, open_settings, register, screenshot,
                           shown_text, start_page, type_into, wait_for_value, wait_long,
                           wait_until, write_settings)
from sim_fixture import start_simulator  # noqa: F401 (fixture)

EN = language_texts("en")


@pytest.fixture
def app_dir(real_app_dir):
    return real_app_dir


def back_to_start(driver):
    css(driver, "#back-link").click()
    wait_until(driver, lambda d: "connections.html" in d.current_url, "the start page did not open")
    start_page(driver)


def history_count(driver):
    return driver.execute_script("return document.querySelectorAll('#history-body tr').length")


def submit_serial(driver, path, parity="E"):
    css(driver, "#tab-serial").click()
    type_into(driver, "#serial-port", path)
    Select(css(driver, "#serial-parity")).select_by_value(parity)
    type_into(driver, "#serial-max", "4")
    type_into(driver, "#serial-timeout", "50")
    css(driver, "#pane-serial button[type=submit]").click()
    return wait_until(driver, lambda d: shown_text(d, "#connect-status"), "no message after connecting")


def test_a_clashing_address_is_refused_naming_the_other_starter(brellwick, start_simulator):
    sim = start_simulator("--no-tcp")
    driver = start_page(brellwick)
    connect_serial(driver, sim.serial_path, 4)
    open_device(driver, 3)
    open_settings(driver)
    type_into(driver, "#set-modbus_address", "1")
    write_settings(driver)
    message = wait_until(driver, lambda d: shown_text(d, "#settings-result"), "no refusal shown")
    assert "1" in message and "VSX-30" in message
    assert not dialog_open(driver, "confirm-dialog")
    assert sim.command("line 3").split()[-1] == "3"
    assert listed_addresses(driver) == ["1", "3"]
    assert shown_text(driver, "#lost-banner") is None

    # A free address is asked for with old and new value, then checked at the new address.
    type_into(driver, "#set-modbus_address", "5")
    write_settings(driver)
    wait_until(driver, lambda d: dialog_open(d, "confirm-dialog"), "no confirmation asked")
    assert "3 → 5" in css(driver, "#confirm-message").text
    confirm(driver)
    result = wait_until(driver, lambda d: "5" in (shown_text(d, "#settings-result") or "") and
                        shown_text(d, "#settings-result"), "no outcome of the address change")
    assert result.endswith(EN["settings.answersAt"].format(address=5, line="19200 8E1"))
    assert listed_addresses(driver) == ["1", "5"]


def test_each_failed_connection_names_its_own_cause_and_stores_nothing(brellwick, start_simulator):
    sim = start_simulator("--no-tcp")
    driver = start_page(brellwick)
    missing = submit_serial(driver, "/dev/ttyNOPE")
    assert missing == EN["host.portMissing"].format(port="/dev/ttyNOPE")

    holder = os.open(sim.serial_path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        submit_serial(driver, sim.serial_path)
        wait_until(driver, lambda d: shown_text(d, "#connect-status") not in (None, missing),
                   "no new message")
        busy = shown_text(driver, "#connect-status")
        # The program names who holds the port: this test's own process.
        holder_name = f"{Path('/proc/self/comm').read_text().strip()}, pid {os.getpid()}"
        assert busy == EN["host.portBusyBy"].format(port=sim.serial_path, holder=holder_name)
    finally:
        os.close(holder)

    submit_serial(driver, sim.serial_path, parity="N")
    wait_until(driver, lambda d: shown_text(d, "#connect-status") not in (None, busy),
               "no new message")
    silent = shown_text(driver, "#connect-status")
    target = f"{sim.serial_path} · 19200 8N1 · 1–4"
    assert silent == EN["conn.nobody"].format(target=target) + "\n" + EN["conn.failedHint"]
    assert history_count(driver) == 0


def test_the_same_bus_three_times_is_one_history_row(brellwick, start_simulator):
    sim = start_simulator("--no-tcp")
    driver = start_page(brellwick)
    for _ in range(3):
        connect_serial(driver, sim.serial_path, 4)
        back_to_start(driver)
    wait_until(driver, lambda d: history_count(d) >= 1, "the history is empty")
    assert history_count(driver) == 1
    assert css(driver, "#history-body .badge.ok").text == "2"
    # The port field offers the port used last.
    assert css(driver, "#serial-port").get_property("value") == sim.serial_path


def commands_enabled(driver):
    return driver.execute_script(
        "return ['motor-start', 'motor-stop', 'reset-device', 'settings-apply']"
        ".map(id => !document.getElementById(id).disabled)")


def test_an_unplugged_line_greys_the_values_and_stops_the_commands(brellwick, start_simulator,
                                                                   tmp_path):
    link = str(tmp_path / "ttySIM")
    sim = start_simulator("--no-tcp", "--pty-link", link)
    driver = start_page(brellwick)
    connect_serial(driver, link, 3)
    volts = register("VSX-30", "line_voltage")
    sim.set(1, volts["register"], 405)
    wait_for_value(driver, "VSX-30", "line_voltage", 405, "no live values from the starter at 1")
    assert commands_enabled(driver) == [True, True, True, True]

    assert sim.command("unplug") == "ok"
    wait_until(driver, lambda d: shown_text(d, "#lost-banner") is not None, "the loss was not shown")
    assert commands_enabled(driver) == [False, False, False, False]
    assert driver.execute_script(
        "return [...document.querySelectorAll('#live-values .value-card')]"
        ".every(c => c.classList.contains('stale') || c.classList.contains('failed'))")
    assert "stale" in css(driver, "#motor-state").get_attribute("class")
    wait_until(driver, lambda d: d.execute_script(
        "return [...document.querySelectorAll('#live-values .age')].some(a => a.textContent)"),
        "the values do not show their age")

    assert sim.command("replug").startswith("ok ")
    css(driver, "#reconnect").click()
    wait_until(driver, lambda d: shown_text(d, "#lost-banner") is None, "the banner stayed")
    sim.set(1, volts["register"], 406)
    wait_for_value(driver, "VSX-30", "line_voltage", 406, "no live values after reconnecting")
    assert commands_enabled(driver) == [True, True, True, True]
    assert "stale" not in css(driver, "#motor-state").get_attribute("class")


def test_start_on_a_tripped_starter_says_to_reset_it_first(brellwick, start_simulator):
    sim = start_simulator("--no-tcp")
    driver = start_page(brellwick)
    connect_serial(driver, sim.serial_path, 4)
    assert sim.command("trip 1 2") == "ok"
    tripped = next(c["name"] for c in register("VSX-30", "motor_state")["choices"] if c["value"] == 4)
    wait_until(driver, lambda d: css(d, "#motor-state").text == tripped, "the trip is not shown")
    # Start is not offered while tripped, and says why.
    trip = next(c["name"] for c in register("VSX-30", "last_trip")["choices"] if c["value"] == 2)
    wait_until(driver, lambda d: not css(d, "#motor-start").is_enabled(), "Start is offered on a tripped starter")
    assert css(driver, "#motor-start").get_attribute("title") == EN["motor.trippedBecause"].format(trip=trip)
    assert sim.device_states()["1"] == "tripped"


def test_automatic_search_ends_with_a_summary_of_what_it_found(brellwick, start_simulator):
    sim = start_simulator("--no-tcp", "--device", "2::9600:N:1", "--device",
                          "9::9600:N:1,profile=VSM-12")
    driver = start_page(brellwick)
    fill_automatic_search(driver, sim.serial_path, bauds=["9600"], last_address=12)
    assert "6" in shown_text(driver, "#auto-estimate")  # six line settings at one baud rate
    css(driver, "#pane-auto button[type=submit]").click()
    wait_until(driver, lambda d: "9600" in (shown_text(d, "#progress-detail") or ""),
               "the setting being tried is not shown")
    wait_long(driver, lambda d: dialog_open(d, "summary-dialog"), "no summary of the search", 120)
    summary = css(driver, "#summary-dialog").text
    assert "9600 8N1" in summary and "VSX-30" in summary and "VSM-12" in summary
    assert layout_faults(driver) == [], "the summary's buttons leave its dialog"
    css(driver, "#summary-dialog button.primary").click()
    on_device_page(driver)
    assert listed_addresses(driver) == ["2", "9"]


def walk_in_german(driver, where):
    """Fails with the English texts and layout faults of the page as it is."""
    left = english_left(driver)
    faults = layout_faults(driver)
    assert not left, f"English on {where}: {left}"
    assert not faults, f"layout on {where}: {faults}"


def test_every_page_and_device_view_in_german_fits_and_has_no_english_left(brellwick,
                                                                           start_simulator):
    sim = start_simulator("--no-tcp")
    driver = brellwick
    at_screenshot_size(driver)
    # The very first start, welcome open, English: nothing sticks out.
    wait_until(driver, lambda d: dialog_open(d, "welcome-dialog"), "no welcome on the first run")
    assert layout_faults(driver) == []
    start_page(driver)
    assert layout_faults(driver) == []
    type_into(driver, "#serial-port", sim.serial_path)
    Select(css(driver, "#language")).select_by_value("de")
    wait_until(driver, lambda d: css(d, "h2[data-i18n='conn.new']").text == "Neue Verbindung",
               "the start page did not switch to German")
    assert css(driver, "#serial-port").get_property("value") == sim.serial_path, \
        "the typed port was lost with the language switch"

    for tab in ("#tab-serial", "#tab-tcp", "#tab-auto"):
        css(driver, tab).click()
        walk_in_german(driver, f"the start page, {tab}")
    css(driver, "#check-updates").click()
    wait_until(driver, lambda d: shown_text(d, "#connect-status"), "no word on updates")
    walk_in_german(driver, "the start page after checking for updates")
    css(driver, "#about-open").click()
    wait_until(driver, lambda d: dialog_open(d, "about-dialog") and css(d, "#about-text").text,
               "no About text")
    walk_in_german(driver, "the About box")
    css(driver, "#about-dialog button.primary").click()

    connect_serial(driver, sim.serial_path, 4)
    for address in ("1", "3"):
        open_device(driver, address)
        wait_until(driver, lambda d: d.execute_script(
            "return document.querySelectorAll('#live-values .value-card:not(.failed)').length > 3"),
            "no live values")
        walk_in_german(driver, f"the dashboard of {address}")
        if address == "1":
            screenshot(driver, "dashboard-de")
        open_settings(driver)
        walk_in_german(driver, f"the settings of {address}")
        css(driver, "#tab-backup").click()
        walk_in_german(driver, f"the backup of {address}")
        css(driver, "#tab-dashboard").click()
    css(driver, "#access-open").click()
    wait_until(driver, lambda d: dialog_open(d, "access-dialog"), "no access dialog")
    walk_in_german(driver, "the access dialog")
    css(driver, "#access-dialog [data-close]").click()

    assert sim.command("unplug") == "ok"
    wait_until(driver, lambda d: shown_text(d, "#lost-banner") is not None, "the loss was not shown")
    walk_in_german(driver, "the device page after a loss")


def walk_every_word_in_german(driver, where):
    """walk_in_german, and no word on screen that only English uses (a host
    message shown as it came, a profile text in the wrong language)."""
    walk_in_german(driver, where)
    left = english_words_left(driver)
    assert not left, f"English words on {where}: {left}"


def test_commissioning_tabs_and_the_bus_view_in_german_have_no_english_left(brellwick,
                                                                             start_simulator):
    sim = start_simulator("--no-tcp", "--device", "1,profile=VSX-30", "--device", "2,profile=VSX-30",
                          "--device", "3,profile=VSM-12")
    driver = brellwick
    at_screenshot_size(driver)
    start_page(driver)
    Select(css(driver, "#language")).select_by_value("de")
    wait_until(driver, lambda d: css(d, "h2[data-i18n='conn.new']").text == "Neue Verbindung",
               "the start page did not switch to German")
    connect_serial(driver, sim.serial_path, 3)
    css(driver, "#commissioning-link").click()
    wait_until(driver, lambda d: d.find_elements(By.ID, "cx-ready"), "the commissioning page did not open")
    assert driver.title == "Tolvastra – Inbetriebnahme"

    css(driver, "#tab-info").click()
    wait_until(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#info-tables .card")) == 3,
               "no device information")
    walk_every_word_in_german(driver, "the device information")
    screenshot(driver, "commissioning-de")
    css(driver, "#tab-start").click()
    wait_until(driver, lambda d: css(d, "#start-watch").text and css(d, "#start-state").text != "–",
               "the recorder does not watch the device")
    walk_every_word_in_german(driver, "the start recorder")
    for tab in ("logger", "compare", "copy", "defaults", "report"):
        css(driver, f"#tab-{tab}").click()
        wait_until(driver, lambda d: css(d, f"#pane-{tab}").is_displayed(), f"the {tab} tab did not open")
        walk_every_word_in_german(driver, f"the {tab} tab")

    # The Bus view, with a read the starter refuses: the host's reason in German.
    css(driver, "#devices-link").click()
    wait_until(driver, lambda d: "device.html" in d.current_url, "the device page did not open")
    css(driver, "#bus-link").click()
    wait_until(driver, lambda d: "bus.html" in d.current_url and d.execute_script(
        "return document.querySelectorAll('#log-box .log-row').length > 4"), "the Bus view shows no traffic")
    type_into(driver, "#tool-address", "0")
    type_into(driver, "#tool-count", "1")
    css(driver, "#tool-read").click()
    refused = wait_until(driver, lambda d: css(d, "#tool-status").get_attribute("data-kind") == "error"
                         and shown_text(d, "#tool-status"), "the refused read is not reported")
    assert "Unzulässige Datenadresse" in refused, refused
    walk_every_word_in_german(driver, "the Bus view")
    screenshot(driver, "bus-de")

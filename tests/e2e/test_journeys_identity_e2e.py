"""Two lines with the same model at address 1, through the real program's
pages against the soft-starter simulator: a starter on the serial line and
one behind the TCP gateway are two starters. A start agreed for one is asked
again for the other, and each keeps its own chart and peak; and a new address
that another starter already answers at is refused, naming it."""
import os

import pytest

from journey_pages import (confirm, connect_serial, connect_tcp, css, dialog_open, listed_addresses,
                           open_settings, profile, register, shown_text, start_page, type_into,
                           wait_long, wait_until, write_settings)
from sim_fixture import start_simulator  # noqa: F401 (fixture)

# A start of the simulated starter ramps for a few seconds.
START_TIMEOUT = 60


@pytest.fixture
def app_dir(real_app_dir):
    return real_app_dir


def kept_dashboards(driver):
    """{storage key: peak} of the dashboards the session keeps."""
    return driver.execute_script(
        "return Object.fromEntries(Object.keys(sessionStorage).filter(k => k.startsWith('tolvastra.dashboard.'))"
        ".map(k => [k, JSON.parse(sessionStorage.getItem(k)).peak]))")


def start_and_stop(driver, sim, unit, asked_naming=None):
    """Starts the shown starter (agreeing when asked) and stops it once its
    start is over; returns the peak the dashboard shows."""
    # Start is offered once the starter's state has been read.
    wait_until(driver, lambda d: css(d, "#motor-start").is_enabled(), f"Start is not offered for {unit}")
    css(driver, "#motor-start").click()
    if asked_naming is not None:
        wait_until(driver, lambda d: dialog_open(d, "confirm-dialog"), f"the start of {unit} was not asked for")
        question = css(driver, "#confirm-message").text
        for part in asked_naming:
            assert part in question, question
        assert sim.device_states()[unit] == "stopped"
        confirm(driver)
    wait_long(driver, lambda d: sim.device_states()[unit] == "running", f"{unit} did not run up", START_TIMEOUT)
    peak = wait_until(driver, lambda d: shown_text(d, "#peak-info"), f"no peak shown for {unit}")
    css(driver, "#motor-stop").click()
    wait_until(driver, lambda d: sim.device_states()[unit] in ("stopping", "stopped"), f"{unit} did not stop")
    return peak


def to_start_page(driver):
    driver.get("vokra://webapp/connections.html")
    start_page(driver)


def test_same_model_at_address_one_on_two_lines_asks_again_and_keeps_its_own_chart_and_peak(
        brellwick, start_simulator):
    sim = start_simulator("--device", "1:")
    limit, ramp = register("VSX-30", "current_limit"), register("VSX-30", "start_ramp_time")
    # The two starters start with different current limits, so their peaks differ.
    for unit, percent in ((1, 450), ("tcp", 150)):
        sim.set(unit, limit["register"], percent)
        sim.set(unit, ramp["register"], 3)
    driver = start_page(brellwick)
    connect_serial(driver, sim.serial_path, 1)
    assert listed_addresses(driver) == ["1"]
    serial_peak = start_and_stop(driver, sim, "1", asked_naming=[os.path.realpath(sim.serial_path), "1"])

    to_start_page(driver)
    connect_tcp(driver, sim.tcp_port)
    assert listed_addresses(driver) == ["1"]
    # Another starter: nothing of the serial one's chart or peak is shown.
    wait_until(driver, lambda d: css(d, "#poll-info").text, "the gateway's starter is not read")
    assert not shown_text(driver, "#peak-info"), "the serial starter's peak is shown for the gateway's"
    gateway_peak = start_and_stop(driver, sim, "tcp1", asked_naming=[f"127.0.0.1:{sim.tcp_port}"])
    assert gateway_peak != serial_peak
    kept = kept_dashboards(driver)
    assert len(kept) == 2 and len(set(kept.values())) == 2, kept

    # Back on the serial line: its own peak, and its start already agreed.
    to_start_page(driver)
    connect_serial(driver, sim.serial_path, 1)
    wait_until(driver, lambda d: shown_text(d, "#peak-info") == serial_peak,
               "the serial starter's own peak is not shown again")
    assert start_and_stop(driver, sim, "1") is not None
    assert not dialog_open(driver, "confirm-dialog")


def test_a_new_address_another_starter_answers_at_is_refused_naming_it(brellwick, start_simulator):
    # A second starter outside the range searched holds address 3.
    sim = start_simulator("--no-tcp", "--device", "1:", "--device", "3:,profile=VSM-12")
    vsm = register("VSM-12", "modbus_address")
    driver = start_page(brellwick)
    connect_serial(driver, sim.serial_path, 1)
    assert listed_addresses(driver) == ["1"]
    open_settings(driver)
    type_into(driver, "#set-modbus_address", "3")
    write_settings(driver)
    confirm(driver)
    code = str(profile("VSM-12")["deviceIdCode"])
    result = wait_long(driver, lambda d: code in (shown_text(d, "#settings-result") or "") and shown_text(d, "#settings-result"),
                       "the refusal does not name the starter that answered", START_TIMEOUT)
    assert "3" in result, result
    assert sim.command("line 1").split()[-1] == "1", "the address was written"
    assert sim.get(3, vsm["register"]) == 3

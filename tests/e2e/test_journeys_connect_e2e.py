"""A technician's ways onto a bus, through the real program's pages against the
soft-starter simulator: a TCP gateway that goes away and comes back, the
automatic search, a favourite from the history, and the page language."""
import re

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from conftest import wait_until
from journey_pages import (connect_serial, connect_tcp, css, listed_addresses, on_device_page,
                           profile, register, screenshot, shown_text, start_page,
                           type_into, wait_for_value, wait_long)
from sim_fixture import start_simulator  # noqa: F401 (fixture)

# Generous: a lost line is declared after several failed polls.
LOST_TIMEOUT = 60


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
    wait_until(driver, lambda d: sim.device_states()["tcp1"] in ("starting", "running"),
               "the starter behind the gateway did not start")
    wait_until(driver, lambda d: css(d, "#motor-state").text in (names[1], names[2]),
               "the dashboard does not show the motor starting or running")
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

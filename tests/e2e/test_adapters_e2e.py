"""Real adapters through the real program's pages against the simulator: the
RS-485 option refused by a port that cannot take it, and a TCP gateway with
several starters behind it by unit id, or none at the units asked."""
import pytest

from journey_pages import (css, language_texts, listed_addresses, on_device_page, shown_text,
                           start_page, type_into, wait_until)
from sim_fixture import start_simulator  # noqa: F401 (fixture)
from selenium.webdriver.support.ui import Select

EN = language_texts("en")


@pytest.fixture
def app_dir(real_app_dir):
    return real_app_dir


def fill_serial(driver, path):
    css(driver, "#tab-serial").click()
    type_into(driver, "#serial-port", path)
    Select(css(driver, "#serial-baud")).select_by_value("19200")
    Select(css(driver, "#serial-parity")).select_by_value("E")
    type_into(driver, "#serial-max", "1")
    type_into(driver, "#serial-timeout", "50")


def test_rs485_mode_refused_by_the_port_says_why_and_connecting_without_it_works(
        brellwick, start_simulator):
    sim = start_simulator("--no-tcp", "--device", "1:12345:19200:E:1")
    driver = start_page(brellwick)
    fill_serial(driver, sim.serial_path)
    css(driver, "#serial-rs485").click()
    css(driver, "#pane-serial button[type=submit]").click()
    refused = EN["host.rs485Refused"].replace("{port}", sim.serial_path)
    wait_until(driver, lambda d: refused in (shown_text(d, "#connect-status") or ""),
               "the refusal of RS-485 mode was not shown")
    # Nothing was lost: the same line opens with the option off.
    css(driver, "#serial-rs485").click()
    css(driver, "#pane-serial button[type=submit]").click()
    on_device_page(driver)
    assert listed_addresses(driver) == ["1"]


def connect_gateway(driver, port, first, last):
    css(driver, "#tab-tcp").click()
    type_into(driver, "#tcp-host", "127.0.0.1")
    type_into(driver, "#tcp-port", str(port))
    type_into(driver, "#tcp-min", str(first))
    type_into(driver, "#tcp-max", str(last))
    css(driver, "#pane-tcp button[type=submit]").click()


def test_a_gateway_serves_several_starters_by_unit_id_and_names_absent_ones(
        brellwick, start_simulator):
    sim = start_simulator("--no-serial", "--tcp-device", "4660,unit=3", "--tcp-device",
                          "12345,unit=7")
    driver = start_page(brellwick)
    connect_gateway(driver, sim.tcp_port, 4, 6)
    absent = EN["host.gatewayTarget"]
    wait_until(driver, lambda d: absent in (shown_text(d, "#connect-status") or ""),
               "units with nothing behind them were not named")
    connect_gateway(driver, sim.tcp_port, 1, 10)
    on_device_page(driver)
    wait_until(driver, lambda d: listed_addresses(d) == ["3", "7"],
               "the starters behind the gateway were not both listed")

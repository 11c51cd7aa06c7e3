"""The dashboard's block reads and the quick search, through the real program's
pages against the soft-starter simulator."""
import pytest

from journey_pages import (connect_serial, css, listed_addresses, on_device_page, start_page,
                           type_into, wait_until)
from sim_fixture import start_simulator  # noqa: F401 (fixture)
from selenium.webdriver.support.ui import Select


@pytest.fixture
def app_dir(real_app_dir):
    return real_app_dir


SEEN_READS = """
window.__sentReads = [];
const hostQuery = window.cefQuery;
Object.defineProperty(window, 'cefQuery', {configurable: true, value: function (query) {
  const request = String(query.request);
  if (request.startsWith('DeviceRead')) window.__sentReads.push(request.split(':')[0]);
  return hostQuery(query);
}});"""


def shown_values(driver):
    """(cards with a value, all cards) of the dashboard."""
    return driver.execute_script("""
        const cards = [...document.querySelectorAll('#live-values .value-card')];
        const shown = (c) => !c.classList.contains('failed') && !c.classList.contains('stale') &&
          !['', '—', '-'].includes(c.querySelector('.val').textContent.trim());
        return [cards.filter(shown).length, cards.length];""")


def test_a_model_that_refuses_a_block_still_shows_every_value(brellwick, start_simulator):
    sim = start_simulator("--no-tcp")
    # The starter at 1 reads no more than one value per request.
    assert sim.command("fault 1 exception 256 blocks") == "ok"
    driver = start_page(brellwick)
    connect_serial(driver, sim.serial_path, 1)
    driver.execute_script(SEEN_READS)
    wait_until(driver, lambda d: shown_values(d)[0] == shown_values(d)[1] > 0,
               "not every live value is shown")
    # Once the refusal is known, the refused block is read value by value and
    # the other block still as one.
    wait_until(driver, lambda d: d.execute_script(
        "return window.__sentReads.slice(-2).join()") ==
        "DeviceReadMultipleValues,DeviceReadValuesSafe", "the refused block is still asked for")


def test_a_quick_search_finds_the_simulators_starters(brellwick, start_simulator):
    sim = start_simulator("--no-tcp")
    driver = start_page(brellwick)
    css(driver, "#tab-serial").click()
    type_into(driver, "#serial-port", sim.serial_path)
    Select(css(driver, "#serial-baud")).select_by_value("19200")
    Select(css(driver, "#serial-parity")).select_by_value("E")
    type_into(driver, "#serial-max", "30")
    type_into(driver, "#serial-timeout", "50")
    quick = css(driver, "#serial-quick")
    # Scrolled to the middle, as a user would: the form's foot stays at the
    # bottom of the pane.
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", quick)
    if not quick.is_selected():
        quick.click()
    before = sim.requests()
    css(driver, "#pane-serial button[type=submit]").click()
    on_device_page(driver)
    asked = sim.requests() - before
    wait_until(driver, lambda d: listed_addresses(d) == ["1", "3"], "the starters are not listed")
    # One request per silent address (28), one for the VSX-30 at 1, two for
    # the VSM-12 at 3 that answers only at register 4096, and the first reads
    # of the device page: the standard search alone asks 59 times.
    assert 31 <= asked < 45, asked

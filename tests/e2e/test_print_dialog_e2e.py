"""The print dialog of ReportPrint leaves the program answering: while it is
open, queries from the page are answered at once; closing it answers the
print request with nothing printed, and printing from it writes the file."""
import time

import pytest

from conftest_policies import documents_dir  # noqa: F401 (fixture)
from conftest import wait_for_bridge, wait_until
from conftest_offscreen import start_brellwick  # noqa: F401 (fixture)
from sim_fixture import QUERY_SCRIPT, START_QUERY_SCRIPT
from test_window import LOOP_MODES
from x11_windows import press_keys, request_close, window_ids_named

QUICK_ANSWER = 3.0  # seconds; a trivial query takes milliseconds even on two busy cores


@pytest.fixture
def app_dir(real_app_dir):
    return real_app_dir


@pytest.fixture(params=LOOP_MODES, ids=["default-loop", "multi-threaded-loop"])
def printing(request, documents_dir, start_brellwick):
    """The start page of the web application, ready for queries, in either loop mode."""
    driver = start_brellwick(*request.param)
    driver.get("vokra://webapp/connections.html")
    wait_for_bridge(driver, "on the start page")
    return driver


def answer(driver, name):
    return driver.execute_script("return (window.__answers || {})[arguments[0]]", name)


def open_print_dialog(driver):
    driver.execute_script(START_QUERY_SCRIPT, "ReportPrint", "print")
    wait_until(driver, lambda d: window_ids_named("Print"), "the print dialog did not open")
    return window_ids_named("Print")[0]


def test_queries_are_answered_while_the_print_dialog_is_open(printing):
    driver = printing
    dialog = open_print_dialog(driver)
    driver.set_script_timeout(QUICK_ANSWER * 3)
    for _ in range(3):
        started = time.monotonic()
        assert driver.execute_async_script(QUERY_SCRIPT, "CheckFirstRun")[0] == "ok"
        assert time.monotonic() - started < QUICK_ANSWER
    # A second request while one dialog is open gets an answer, not a second dialog.
    second = driver.execute_async_script(QUERY_SCRIPT, "ReportPrint")
    assert second[0] == "fail" and "already open" in second[2], second
    assert window_ids_named("Print") == [dialog]
    assert answer(driver, "print") is None

    request_close(dialog)
    wait_until(driver, lambda d: answer(d, "print") is not None, "the closed dialog was not answered")
    assert answer(driver, "print") == ["ok", '{"printed":false}']
    assert not window_ids_named("Print")
    # The next request opens a new dialog.
    request_close(open_print_dialog(driver))
    wait_until(driver, lambda d: answer(d, "print") == ["ok", '{"printed":false}'],
               "the second dialog was not answered")


def test_printing_from_the_dialog_writes_the_file(printing, documents_dir):
    driver = printing
    dialog = open_print_dialog(driver)
    press_keys(dialog, ("Down",), ("Return",))
    wait_until(driver, lambda d: answer(d, "print") is not None, "printing was not answered")
    assert answer(driver, "print") == ["ok", '{"printed":true}']
    printed = list(documents_dir.glob("*.pdf"))
    assert len(printed) == 1 and printed[0].read_bytes()[:5] == b"%PDF-", printed

"""The diagnostic test pages through the real host: the dialog and window
query handlers and the performance-test functions bound into every page."""
import pytest

from conftest import wait_until
from conftest_offscreen import start_brellwick  # noqa: F401 (fixture)
from sim_fixture import run_query as query
from x11_pointer import window_origin
from x11_windows import request_close, window_ids_named

CANCELED = ["fail", -1, "The query has been canceled"]

# Evaluates an expression; ["ok", value] or ["throw", message].
EVAL_SCRIPT = """
try { return ["ok", eval(arguments[0])]; } catch (e) { return ["throw", e.message]; }
"""


def test_dialog_request_from_outside_the_test_origin_is_not_taken(brellwick):
    # The start page is under vokra://webapp/, not the test origin.
    assert query(brellwick, "DialogTest.FileOpen") == CANCELED


def test_dialog_request_shows_file_chooser_and_cancel_answers_empty(brellwick):
    brellwick.get("vokra://tests/dialogs.html")
    brellwick.execute_script("""
        window.answer = null;
        window.cefQuery({request: 'DialogTest.FileOpen',
                         onSuccess: (text) => { window.answer = ['ok', text]; },
                         onFailure: (c, t) => { window.answer = ['fail', c, t]; }});""")
    dialogs = wait_until(brellwick, lambda d: window_ids_named("My Open Dialog"),
                         "no file chooser titled 'My Open Dialog'")
    assert brellwick.execute_script("return window.answer") is None
    request_close(dialogs[0])
    assert wait_until(brellwick, lambda d: d.execute_script("return window.answer")) == ["ok", ""]


def window_rect(driver):
    return driver.execute_script(
        "return [window.screenX, window.screenY, window.outerWidth, window.outerHeight]")


def test_position_with_small_size_places_window_at_minimum_size(brellwick):
    brellwick.get("vokra://tests/window.html")
    assert query(brellwick, "WindowTest.Position:10,20,50,50") == ["ok", ""]
    # The requested 50 x 50 becomes 100 x 100; the main window's own minimum
    # of 1200 x 675 then wins.
    wait_until(brellwick, lambda d: window_rect(d) == [10, 20, 1200, 675],
               "window not at 10,20 with its minimum size")


def test_position_with_three_values_does_nothing_and_answers_empty(brellwick):
    brellwick.get("vokra://tests/window.html")
    assert query(brellwick, "WindowTest.Position:50,60,1210,700") == ["ok", ""]
    wait_until(brellwick, lambda d: window_rect(d) == [50, 60, 1210, 700], "first move")
    assert query(brellwick, "WindowTest.Position:10,20,50") == ["ok", ""]
    # The handler answers after acting, so the window must still be there.
    assert window_rect(brellwick) == [50, 60, 1210, 700]


def test_window_requests_from_other_pages_are_not_taken(brellwick):
    assert query(brellwick, "WindowTest.Minimize") == CANCELED


@pytest.mark.parametrize("url", ["vokra://tests/performance.html",
                                 "vokra://webapp/connections.html"])
def test_performance_functions_are_bound_in_every_page(brellwick, url):
    brellwick.get(url)
    tests = brellwick.execute_script("return GetPerfTests()")
    assert len(tests) == 21
    assert tests[0] == ["V8NullCreate", 100000]
    assert tests[-1] == ["V8ContextEval", 100000]
    elapsed = brellwick.execute_script(EVAL_SCRIPT, "RunPerfTest('V8StringCreate')")
    assert elapsed[0] == "ok" and isinstance(elapsed[1], int) and elapsed[1] >= 0


@pytest.mark.parametrize("expression, expected", [
    ("RunPerfTest(5)", ["throw", "Invalid function parameters"]),
    ("RunPerfTest('V8Nope')", ["throw", "Unknown test: V8Nope"]),
    ("PerfTestReturnValue()", ["ok", 1]),
    ("PerfTestReturnValue(7)", ["ok", "Hello, world!"]),
    ("PerfTestReturnValue(9).length", ["ok", 8]),
    ("PerfTestReturnValue(10)", ["throw", "Not implemented"]),
    ("PerfTestReturnValue(11)", ["throw", "Not supported"]),
])
def test_performance_function_results_and_exceptions(brellwick, expression, expected):
    brellwick.get("vokra://tests/performance2.html")
    assert brellwick.execute_script(EVAL_SCRIPT, expression) == expected


def test_position_request_moves_the_main_window_in_off_screen_mode(start_brellwick):
    driver = start_brellwick("--off-screen-rendering-enabled")
    driver.get("vokra://tests/window.html")
    title = driver.title
    assert query(driver, "WindowTest.Position:40,30,50,50") == ["ok", ""]
    wait_until(driver, lambda d: window_origin(title, 1200, 675) == (40, 30),
               "the main window was not moved to 40,30")

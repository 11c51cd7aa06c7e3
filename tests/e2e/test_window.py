"""The main window, its title and size, popups, the error page and the end
of the program."""
import os
import re
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import brellwick_binary, wait_until, webdriver_session
from proc_tree import child_pids, process_name
from x11_pointer import pixel, window_origin
from x11_windows import press_keys, request_close, window_ids_named


def window_names():
    """Names and sizes of the X windows on the display (xwininfo)."""
    return subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                          check=True).stdout


def test_main_window_is_1200_by_675_and_cannot_shrink(brellwick):
    size = brellwick.get_window_size()
    assert (size["width"], size["height"]) == (1200, 675)
    brellwick.set_window_size(640, 400)
    size = brellwick.get_window_size()
    assert size["width"] >= 1200 and size["height"] >= 675


def test_window_title_follows_the_page(brellwick, app_dir):
    (app_dir / "webapp" / "titled.html").write_text(
        "<!doctype html><title>Device overview</title>x")
    brellwick.get("vokra://webapp/titled.html")
    wait_until(brellwick, lambda d: '"Device overview": ' in window_names(),
               "main window title did not follow the page title")
    assert "1200x675" in [line for line in window_names().splitlines()
                          if '"Device overview"' in line][0]


def test_popup_opens_in_its_own_window_with_its_own_title(brellwick, app_dir):
    (app_dir / "webapp" / "popup.html").write_text("<!doctype html><title>Popup page</title>p")
    main = brellwick.current_window_handle
    brellwick.execute_script("window.open('vokra://webapp/popup.html', '_blank', "
                             "'width=500,height=400')")
    wait_until(brellwick, lambda d: len(d.window_handles) == 2, "no popup window")
    popup = [h for h in brellwick.window_handles if h != main][0]
    brellwick.switch_to.window(popup)
    wait_until(brellwick, lambda d: d.title == "Popup page", "popup title")
    wait_until(brellwick, lambda d: '"Popup page": ' in window_names(), "popup window title")
    # Closing the popup leaves the main window running.
    brellwick.close()
    brellwick.switch_to.window(main)
    assert brellwick.title == "Connections fixture"


def test_start_page_reaches_the_screen(app_dir, tmp_path):
    # The window holds its redraws from its first frame until the start page
    # has painted: the page must still reach the screen afterwards.
    green = (0, 255, 0)
    (app_dir / "webapp" / "connections.html").write_text(
        "<!doctype html><title>Painted start</title>"
        "<style>html, body { margin: 0; height: 100%; background: #00ff00; }</style>start")
    with webdriver_session(brellwick_binary(), app_dir, tmp_path,
                           tmp_path / "webdriver.log") as driver:
        x, y = wait_until(driver, lambda d: window_origin("Painted start", 1200, 675),
                          "main window not found")
        wait_until(driver, lambda d: pixel(x + 600, y + 400) == green,
                   "the start page never reached the screen")


def test_failed_load_shows_the_error_page(brellwick):
    brellwick.get("vokra://webapp/missing.html")
    text = wait_until(brellwick, lambda d: d.find_element("tag name", "h2").text)
    assert text.startswith("Failed to load URL vokra://webapp/missing.html with error ")
    assert text.endswith("(-6).")


LOOP_MODES = [[], ["--multi-threaded-message-loop"]]


def run_brellwick(app_dir, tmp_path, args):
    if not os.environ.get("DISPLAY"):
        pytest.skip("no display: run under xvfb-run -a")
    env = dict(os.environ, XDG_DATA_HOME=str(tmp_path / "data"),
               XDG_CONFIG_HOME=str(tmp_path / "config"))
    return subprocess.Popen([str(brellwick_binary())] + args, cwd=app_dir, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def wait_for(condition, message, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.2)
    raise AssertionError(message)


@pytest.mark.parametrize("args", LOOP_MODES)
def test_page_closing_the_last_window_ends_the_program_with_code_0(app_dir, tmp_path, args):
    # A page with one history entry may close its own window.
    (app_dir / "webapp" / "connections.html").write_text(
        "<!doctype html><title>Closing</title>"
        "<script>setTimeout(() => window.close(), 200)</script>")
    process = run_brellwick(app_dir, tmp_path, args)
    _, err = process.communicate(timeout=60)
    assert process.returncode == 0, err.decode(errors="replace")


@pytest.mark.parametrize("args", LOOP_MODES)
def test_close_button_ends_the_program_with_code_0(app_dir, tmp_path, args):
    title = "Close me " + os.path.basename(str(tmp_path))
    (app_dir / "webapp" / "connections.html").write_text(
        f"<!doctype html><title>{title}</title>page")
    process = run_brellwick(app_dir, tmp_path, args)
    try:
        wait_for(lambda: window_ids_named(title), "main window never showed the page title")
        request_close(window_ids_named(title)[0])
        _, err = process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
    assert process.returncode == 0, err.decode(errors="replace")


def test_web_process_crash_brings_back_the_start_page(app_dir, tmp_path):
    # WebDriver ends its session when a page crashes, so this one watches
    # window titles. The first visit moves on to another page; the start page
    # shown again after the crash knows (by its cookie, kept by the program
    # across web processes) that it has been here before, and its query is
    # answered in the new web process.
    (app_dir / "webapp" / "connections.html").write_text(
        "<!doctype html><script>"
        "if (document.cookie.indexOf('seen=1') < 0) {"
        "  document.cookie = 'seen=1'; location.href = 'other.html';"
        "} else { window.cefQuery({request: 'CheckFirstRun',"
        "                          onSuccess: () => { document.title = 'Start again'; }}); }"
        "</script>")
    (app_dir / "webapp" / "other.html").write_text("<!doctype html><title>Other page</title>o")
    process = run_brellwick(app_dir, tmp_path, [])
    try:
        wait_for(lambda: window_ids_named("Other page"), "never reached the other page")
        web_processes = [p for p in child_pids(process.pid)
                         if process_name(p).startswith("WebKitWebProces")]
        assert web_processes
        for pid in web_processes:
            os.kill(pid, signal.SIGKILL)
        wait_for(lambda: window_ids_named("Start again"),
                 "the start page did not come back after the crash")
        request_close(window_ids_named("Start again")[0])
        process.communicate(timeout=60)
        assert process.returncode == 0
    finally:
        if process.poll() is None:
            process.kill()


def test_unusable_database_is_reported_and_the_program_ends(app_dir, tmp_path):
    # A folder where the database file belongs: it can be neither opened nor
    # created. The user is told why; the program ends with code 0.
    (tmp_path / "data" / "Morvane Controls" / "Tolvastra" / "webapp" / "database.sqlite").mkdir(
        parents=True)
    process = run_brellwick(app_dir, tmp_path, [])
    try:
        wait_for(lambda: window_ids_named("Tolvastra"), "no message about the database")
        press_keys(window_ids_named("Tolvastra")[0], ("Return",))
        _, err = process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
    assert process.returncode == 0
    assert b"connection history database could not be opened or created" in err


@pytest.mark.parametrize("switch, expected", [
    ("--help", ["Usage: brellwick", "--version", "--multi-threaded-message-loop", "man brellwick"]),
    ("--version", ["brellwick (Tolvastra) ", "Soft Starter Configurator"]),
])
def test_help_and_version_print_and_exit_without_a_display(tmp_path, switch, expected):
    # No display and an empty folder: anything that tried to open a window
    # or read the web application would fail or complain.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    shown = subprocess.run([str(brellwick_binary()), switch], cwd=tmp_path, env=env,
                           capture_output=True, text=True, timeout=20)
    assert shown.returncode == 0, shown.stderr
    assert shown.stderr == ""
    for text in expected:
        assert text in shown.stdout


def test_manual_page_lists_every_switch_the_usage_names():
    usage = subprocess.run([str(brellwick_binary()), "--help"], capture_output=True, text=True,
                           timeout=20).stdout
    manual = (Path(__file__).parents[2] / "packaging" / "brellwick.1.in").read_text()
    switches = set(re.findall(r"--[a-z][a-z-]+", usage))
    assert switches
    for switch in switches:
        assert switch.replace("-", r"\-") in manual, switch

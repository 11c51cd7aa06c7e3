"""The main window, its title and size, popups, the error page and the end
of the program."""
import os
import subprocess

from conftest import brellwick_binary, wait_until
import pytest


def window_names():
    """Names and sizes of the X windows on the display (xwininfo)."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                         check=True).stdout
    return out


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


def test_failed_load_shows_the_error_page(brellwick):
    brellwick.get("vokra://webapp/missing.html")
    text = wait_until(brellwick, lambda d: d.find_element("tag name", "h2").text)
    assert text.startswith("Failed to load URL vokra://webapp/missing.html with error ")
    assert text.endswith("(-6).")


def test_closing_the_last_window_ends_the_program_with_code_0(app_dir, tmp_path):
    if not os.environ.get("DISPLAY"):
        pytest.skip("no display: run under xvfb-run -a")
    # A page with one history entry may close its own window.
    (app_dir / "webapp" / "connections.html").write_text(
        "<!doctype html><title>Closing</title>"
        "<script>setTimeout(() => window.close(), 200)</script>")
    env = dict(os.environ, XDG_DATA_HOME=str(tmp_path / "data"),
               XDG_CONFIG_HOME=str(tmp_path / "config"))
    result = subprocess.run([str(brellwick_binary())], cwd=app_dir, env=env, timeout=60,
                            capture_output=True)
    assert result.returncode == 0, result.stderr.decode(errors="replace")

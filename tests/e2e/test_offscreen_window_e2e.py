"""Off-screen mode as the user meets it: closing the main window ends the
program with code 0 in both loop modes, popups of the page open where the
pointer is on the screen, and typing letters in an open select list jumps to
the matching option."""
import ctypes
import ctypes.util
import os

import pytest

from conftest import wait_until
from conftest_offscreen import start_brellwick  # noqa: F401 (fixture)
from test_window import LOOP_MODES, run_brellwick, wait_for
from x11_pointer import click, pixel, press, window_origin
from x11_windows import request_close, window_ids_named

OFFSCREEN = "--off-screen-rendering-enabled"
WIDTH, HEIGHT = 1200, 675
GREEN = (0, 255, 0)
END_TIMEOUT = 60  # seconds; two busy cores


def run_to_end(process, act):
    """Runs |act| against the started |process| and waits for it to end; its exit code."""
    try:
        act()
        _, err = process.communicate(timeout=END_TIMEOUT)
    finally:
        if process.poll() is None:
            process.kill()
            process.communicate()
    assert process.returncode == 0, err.decode(errors="replace")


@pytest.mark.parametrize("loop", LOOP_MODES, ids=["default-loop", "multi-threaded-loop"])
def test_close_button_ends_the_offscreen_program_with_code_0(app_dir, tmp_path, loop):
    title = "Close me " + os.path.basename(str(tmp_path))
    (app_dir / "webapp" / "connections.html").write_text(
        f"<!doctype html><title>{title}</title>page")
    process = run_brellwick(app_dir, tmp_path, [OFFSCREEN, *loop])

    def close():
        wait_for(lambda: window_ids_named(title), "the main window never showed the page title")
        request_close(window_ids_named(title)[0])
    run_to_end(process, close)
    assert not window_ids_named(title)


@pytest.mark.parametrize("loop", LOOP_MODES, ids=["default-loop", "multi-threaded-loop"])
def test_page_closing_the_offscreen_window_ends_the_program_with_code_0(app_dir, tmp_path,
                                                                         loop):
    (app_dir / "webapp" / "connections.html").write_text(
        "<!doctype html><title>Closing</title>"
        "<script>setTimeout(() => window.close(), 200)</script>")
    run_to_end(run_brellwick(app_dir, tmp_path, [OFFSCREEN, *loop]), lambda: None)


# --- popups ---------------------------------------------------------------

class _Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


def _xlib():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                         ctypes.POINTER(_Attributes)]
    x11.XMoveWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def shown_popups():
    """(x, y) of every shown override-redirect window on the screen (menus, lists),
    leaving out the toolkit's tiny helper windows."""
    x11 = _xlib()
    display = x11.XOpenDisplay(None)
    try:
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root),
                       ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
        found = []
        for i in range(count.value):
            attributes = _Attributes()
            if not x11.XGetWindowAttributes(display, children[i], ctypes.byref(attributes)):
                continue
            if (attributes.map_state == 2 and attributes.override_redirect  # IsViewable
                    and attributes.width > 20 and attributes.height > 20):
                found.append((attributes.x, attributes.y))
        if children:
            x11.XFree(children)
        return found
    finally:
        x11.XCloseDisplay(display)


def move_window(window_id, x, y):
    """Moves a top-level window as a window manager would (the test display has none)."""
    x11 = _xlib()
    display = x11.XOpenDisplay(None)
    try:
        x11.XMoveWindow(display, window_id, x, y)
        x11.XSync(display, 0)
    finally:
        x11.XCloseDisplay(display)


def probe_page(driver, app_dir, title, body=""):
    (app_dir / "webapp" / "probe.html").write_text(
        f"<!doctype html><title>{title}</title>"
        f"<style>html, body {{ margin: 0; background: #00ff00; }}</style>{body}")
    driver.get("vokra://webapp/probe.html")
    wait_until(driver, lambda d: window_ids_named(title), "the main window lacks the page title")
    move_window(window_ids_named(title)[0], 400, 300)
    origin = wait_until(driver, lambda d: (window_origin(title, WIDTH, HEIGHT) or (0, 0))[0] >= 400
                        and window_origin(title, WIDTH, HEIGHT), "the window did not move")
    wait_until(driver, lambda d: pixel(origin[0] + 600, origin[1] + 300) == GREEN,
               "the page is not drawn")
    return origin


def test_context_menu_opens_at_the_pointer_on_the_screen(start_brellwick, app_dir):
    driver = start_brellwick(OFFSCREEN)
    ox, oy = probe_page(driver, app_dir, "Menu probe", "<p>text to point at</p>")
    before = set(shown_popups())
    click(ox + 300, oy + 200, button=3)
    menus = wait_until(driver, lambda d: set(shown_popups()) - before, "no context menu opened")
    press("Escape")
    (x, y), = menus
    # At the pointer, give or take the pixel the toolkit puts between them.
    assert abs(x - (ox + 300)) <= 4 and abs(y - (oy + 200)) <= 4, \
        f"menu at {x},{y}; the pointer was at {ox + 300},{oy + 200}"


FRUITS = ["Apple", "Banana", "Blueberry", "Cherry", "Date", "banana split", "Elder"]


def test_typing_in_an_open_select_list_jumps_to_the_matching_option(start_brellwick, app_dir):
    driver = start_brellwick(OFFSCREEN)
    options = "".join(f"<option value={i}>{name}</option>" for i, name in enumerate(FRUITS))
    ox, oy = probe_page(driver, app_dir, "List probe",
                        "<select id=s style='position:absolute; left:40px; top:40px;"
                        f" width:160px'>{options}</select>")
    left, top, width, height = [int(v) for v in driver.execute_script(
        "const r = document.getElementById('s').getBoundingClientRect();"
        "return [r.left, r.top, r.width, r.height]")]
    under = (ox + left + 10, oy + top + height + 60)  # over the open list

    def choose_by_typing(start, keys):
        driver.execute_script("document.getElementById('s').value = arguments[0]", start)
        click(ox + left + width // 2, oy + top + height // 2)
        wait_until(driver, lambda d: pixel(*under) != GREEN, "the list did not open")
        press(*keys, "Return")
        wait_until(driver, lambda d: pixel(*under) == GREEN, "the list did not close")
        return driver.execute_script("return document.getElementById('s').value")

    cases = [  # (value when the list opens, letters typed, value chosen)
        ("0", "c", "3"),    # the first option that begins with the letter
        ("3", "b", "5"),    # searching on from the highlighted row, whatever the case
        ("0", "bb", "2"),   # the same letter again steps on to the next match
        ("5", "a", "0"),    # past the last row the search goes on from the top
        ("0", "bl", "2"),   # letters typed in quick succession form a prefix
        ("1", "z", "1"),    # no match: the highlight stays where it was
    ]
    for start, letters, expected in cases:
        assert choose_by_typing(start, list(letters)) == expected, f"{letters} from {start}"

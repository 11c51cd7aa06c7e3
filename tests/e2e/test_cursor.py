"""--mouse-cursor-change-disabled in the default windowed mode: the page's
cursor styles reach the screen only while the switch is off."""
import time

from conftest import wait_until
from conftest_offscreen import start_brellwick  # noqa: F401 (fixture)
from x11_cursor import cursor_shape, move_pointer
from x11_pointer import window_origin

WIDTH, HEIGHT = 1200, 675

PAGE = """<!doctype html><title>Cursor probe</title>
<style>
html, body { margin: 0; height: 100%; cursor: default; }
#cross { position: absolute; left: 400px; top: 100px; width: 300px; height: 300px;
         cursor: crosshair; }
</style>
<div id=cross></div>
<script>
window.crossed = 0;
document.getElementById('cross').addEventListener('mousemove', () => crossed++);
</script>"""


def shape_at(x, y):
    move_pointer(x, y)
    time.sleep(0.3)
    return cursor_shape()


def open_probe(driver, app_dir):
    """Shows the probe page; returns a point over the plain area and one over
    the crosshair area, on the screen."""
    (app_dir / "webapp" / "cursor.html").write_text(PAGE)
    driver.get("vokra://webapp/cursor.html")
    ox, oy = wait_until(driver, lambda d: window_origin("Cursor probe", WIDTH, HEIGHT),
                        "main window not found")
    return (ox + 100, oy + 500), (ox + 550, oy + 250)


def test_page_cursor_reaches_the_screen_without_the_switch(start_brellwick, app_dir):
    driver = start_brellwick()
    plain, cross = open_probe(driver, app_dir)
    wait_until(driver, lambda d: shape_at(*cross) != shape_at(*plain),
               "the page's crosshair never reached the screen")


def test_switch_keeps_the_default_cursor_over_the_page(start_brellwick, app_dir):
    driver = start_brellwick("--mouse-cursor-change-disabled")
    plain, cross = open_probe(driver, app_dir)
    default = shape_at(*plain)
    move_pointer(*cross)
    wait_until(driver, lambda d: d.execute_script("return crossed") > 0,
               "the pointer over the crosshair area did not reach the page")
    time.sleep(1)  # time for the page's cursor to come back to the window
    assert cursor_shape() == default, "the page changed the cursor"
    assert shape_at(*plain) == default

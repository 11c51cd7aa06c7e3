"""Off-screen mode through the real program: the page reaches the OpenGL
window, real pointer input on that window reaches the page (clicks, double
clicks, select lists kept inside the view), and transparent pages show the
gradient behind them."""
from conftest import wait_until
from conftest_offscreen import start_brellwick  # noqa: F401 (fixture)
from x11_pointer import click, drag, pixel, press, wheel, window_origin

WIDTH, HEIGHT = 1200, 675
GREEN, RED, WHITE = (0, 255, 0), (255, 0, 0), (255, 255, 255)

RECORDER = """
<script>
window.seen = [];
for (const type of ['mousedown', 'mouseup', 'click', 'dblclick'])
  document.addEventListener(type, (e) => seen.push([type, e.clientX, e.clientY, e.detail]));
</script>"""


def page(app_dir, name, style, body=""):
    (app_dir / "webapp" / name).write_text(
        f"<!doctype html><title>OSR probe</title><style>{style}</style>{body}{RECORDER}")
    return f"vokra://webapp/{name}"


def view_origin(driver):
    return wait_until(driver, lambda d: window_origin("OSR probe", WIDTH, HEIGHT),
                      "main window not found")


def close_to(color, expected, tolerance=8):
    return all(abs(a - b) <= tolerance for a, b in zip(color, expected))


def wait_for_pixel(driver, x, y, expected, what):
    wait_until(driver, lambda d: close_to(pixel(x, y), expected),
               f"{what}: pixel at {x},{y} is {pixel(x, y)}, not {expected}")


SQUARE = ("html, body { margin: 0; background: #00ff00; }"
          "#sq { position: absolute; left: 100px; top: 50px; width: 200px; height: 100px;"
          " background: #ff0000; }")


def test_page_pixels_reach_the_gl_window(start_brellwick, app_dir):
    driver = start_brellwick("--off-screen-rendering-enabled")
    driver.get(page(app_dir, "square.html", SQUARE, "<div id=sq></div>"))
    ox, oy = view_origin(driver)
    wait_for_pixel(driver, ox + 150, oy + 80, RED, "inside the square")
    wait_for_pixel(driver, ox + 50, oy + 300, GREEN, "page background")
    # A change of the page reaches the window too.
    driver.execute_script("document.getElementById('sq').style.background = '#ffffff'")
    wait_for_pixel(driver, ox + 150, oy + 80, WHITE, "square repainted")


def test_clicks_through_the_gl_window_reach_the_page(start_brellwick, app_dir):
    driver = start_brellwick("--off-screen-rendering-enabled")
    driver.get(page(app_dir, "clicks.html", SQUARE, "<div id=sq></div>"))
    ox, oy = view_origin(driver)
    wait_for_pixel(driver, ox + 150, oy + 80, RED, "page drawn")
    click(ox + 400, oy + 300)
    wait_until(driver, lambda d: ["click", 400, 300, 1] in d.execute_script("return seen"),
               "single click did not land at 400,300")
    driver.execute_script("seen.length = 0")
    click(ox + 420, oy + 310, count=2)
    events = wait_until(driver, lambda d: [e for e in d.execute_script("return seen")
                                           if e[0] == "dblclick"] and
                        d.execute_script("return seen"), "no dblclick")
    assert ["dblclick", 420, 310, 2] in events
    assert [e[3] for e in events if e[0] == "mousedown"] == [1, 2]
    # A third quick click counts 3; a click far away starts over.
    driver.execute_script("seen.length = 0")
    click(ox + 600, oy + 200, count=3)
    click(ox + 700, oy + 250)
    downs = wait_until(driver, lambda d: len([e for e in d.execute_script("return seen")
                                              if e[0] == "mousedown"]) == 4 and
                       [e[3] for e in d.execute_script("return seen") if e[0] == "mousedown"],
                       "four presses did not arrive")
    assert downs == [1, 2, 3, 1]


SELECT = ("html, body { margin: 0; background: #00ff00; }"
          "select { position: absolute; right: 0; bottom: 0; width: 120px; }")
OPTIONS = "".join(f"<option value=v{i}>Option {i}</option>" for i in range(8))


def test_select_list_near_the_edge_is_drawn_inside_and_clicks_map_back(start_brellwick,
                                                                        app_dir):
    driver = start_brellwick("--off-screen-rendering-enabled")
    driver.get(page(app_dir, "select.html", SELECT, f"<select id=s>{OPTIONS}</select>"))
    ox, oy = view_origin(driver)
    wait_for_pixel(driver, ox + 50, oy + 50, GREEN, "page drawn")
    box = driver.execute_script(
        "const r = document.getElementById('s').getBoundingClientRect();"
        "return [r.left, r.top, r.width, r.height, innerWidth, innerHeight]")
    left, top, width, height, view_w, view_h = [int(v) for v in box]
    click(ox + left + width // 2, oy + top + height // 2)
    # The page puts the list below the select, past the bottom edge; it is
    # drawn pulled up inside the view, covering the page above the select.
    wait_for_pixel(driver, ox + view_w - 10, oy + top - 10, WHITE, "list drawn inside")
    # The bottom row of the drawn list is the last option.
    click(ox + view_w - 10, oy + view_h - 4)
    wait_until(driver, lambda d: d.execute_script("return document.getElementById('s').value")
               == "v7", "the click on the last row did not choose the last option")
    wait_for_pixel(driver, ox + view_w - 10, oy + top - 10, GREEN, "list closed")


KEY_SELECT = ("html, body { margin: 0; background: #00ff00; }"
              "select { position: absolute; left: 40px; top: 40px; width: 160px; }")
KEY_RECORDER = ("<script>document.addEventListener('keydown', (e) => seen.push(e.key), true)"
                "</script>")


def test_keys_drive_the_open_select_list_and_not_the_page(start_brellwick, app_dir):
    driver = start_brellwick("--off-screen-rendering-enabled")
    driver.get(page(app_dir, "keys.html", KEY_SELECT,
                    f"<select id=s>{OPTIONS}</select>{KEY_RECORDER}"))
    ox, oy = view_origin(driver)
    wait_for_pixel(driver, ox + 300, oy + 300, GREEN, "page drawn")
    left, top, width, height = [int(v) for v in driver.execute_script(
        "const r = document.getElementById('s').getBoundingClientRect();"
        "return [r.left, r.top, r.width, r.height]")]
    select = (ox + left + width // 2, oy + top + height // 2)
    under = (ox + left + 10, oy + top + height + 70)  # over the open list's fourth row

    def value():
        return driver.execute_script("return document.getElementById('s').value")

    def open_list():
        click(*select)
        wait_until(driver, lambda d: not close_to(pixel(*under), GREEN), "the list did not open")
        driver.execute_script("seen.length = 0")

    open_list()
    press("Down", "Down", "Return")
    wait_until(driver, lambda d: value() == "v2", f"Down, Down, Enter chose {value()}, not v2")
    wait_for_pixel(driver, *under, GREEN, "list closed after Enter")
    assert driver.execute_script("return seen") == [], "the page heard the list's keys"
    # Escape closes the list leaving the value as it was, moved highlight or not.
    open_list()
    press("Down", "Escape")
    wait_for_pixel(driver, *under, GREEN, "list closed after Escape")
    assert value() == "v2"
    assert driver.execute_script("return seen") == [], "the page heard the list's keys"


LONG_OPTIONS = "".join(f"<option value=v{i}>Option {i}</option>" for i in range(60))


def test_long_select_list_fits_the_view_and_scrolls_by_keys_and_wheel(start_brellwick, app_dir):
    driver = start_brellwick("--off-screen-rendering-enabled")
    driver.get(page(app_dir, "long.html", KEY_SELECT, f"<select id=s>{LONG_OPTIONS}</select>"))
    ox, oy = view_origin(driver)
    wait_for_pixel(driver, ox + 300, oy + 300, GREEN, "page drawn")
    left, top, width, height = [int(v) for v in driver.execute_script(
        "const r = document.getElementById('s').getBoundingClientRect();"
        "return [r.left, r.top, r.width, r.height]")]
    row_x = ox + left + 10
    # The list of 60 rows is taller than the view: it is drawn from the
    # view's top to its bottom, showing the rows that fit.
    lowest_row, top_row = (row_x, oy + HEIGHT - 4), (row_x, oy + 12)

    def choose(value, act, point):
        driver.execute_script("document.getElementById('s').value = arguments[0]", value)
        click(ox + left + width // 2, oy + top + height // 2)
        wait_until(driver, lambda d: not close_to(pixel(*lowest_row), GREEN), "the list did not open")
        act()
        click(*point)
        wait_for_pixel(driver, ox + left + width + 300, oy + 300, GREEN, "list closed")
        return driver.execute_script("return document.getElementById('s').value")

    cases = [  # (value when the list opens, what is done, where then clicked, value chosen)
        ("v0", "End", lambda: press("End"), lowest_row, "v59"),
        ("v0", "the wheel 5 notches down", lambda: wheel(row_x, oy + 300, -5), top_row, "v15"),
        ("v50", "nothing (the selected row is shown)", lambda: None, lowest_row, "v50"),
    ]
    for start, what, act, point, expected in cases:
        assert choose(start, act, point) == expected, f"{what} from {start}"


TRANSPARENT = ("html, body { margin: 0; background: transparent; height: 100%; }"
               "#sq { position: absolute; left: 100px; top: 300px; width: 200px;"
               " height: 100px; background: #00ff00; }")


def test_transparent_page_shows_the_gradient(start_brellwick, app_dir):
    driver = start_brellwick("--off-screen-rendering-enabled", "--transparent-painting-enabled")
    driver.get(page(app_dir, "clear.html", TRANSPARENT, "<div id=sq></div>"))
    ox, oy = view_origin(driver)
    wait_for_pixel(driver, ox + 150, oy + 350, GREEN, "opaque part of the page")
    top = pixel(ox + 600, oy + 5)
    bottom = pixel(ox + 600, oy + HEIGHT - 5)
    assert top[2] > 200 and top[0] < 50, f"top of the view is not blue: {top}"
    assert bottom[0] > 200 and bottom[2] < 50, f"bottom of the view is not red: {bottom}"


def test_opaque_page_covers_the_gradient(start_brellwick, app_dir):
    driver = start_brellwick("--off-screen-rendering-enabled")
    driver.get(page(app_dir, "plain.html", "html, body { margin: 0; }", "<p>text</p>"))
    ox, oy = view_origin(driver)
    wait_for_pixel(driver, ox + 600, oy + HEIGHT - 5, WHITE, "white page over the gradient")


def test_page_popups_are_cancelled_and_title_reaches_the_main_window(start_brellwick, app_dir):
    driver = start_brellwick("--off-screen-rendering-enabled")
    (app_dir / "webapp" / "titled.html").write_text(
        "<!doctype html><title>Device overview</title><p>x</p>")
    driver.get("vokra://webapp/titled.html")
    wait_until(driver, lambda d: window_origin("Device overview", WIDTH, HEIGHT),
               "the main window does not carry the page title")
    assert driver.execute_script("return window.open('vokra://webapp/titled.html')") is None
    assert len(driver.window_handles) == 1


def test_shift_drag_tilts_the_page_and_release_flattens_it(start_brellwick, app_dir):
    driver = start_brellwick("--off-screen-rendering-enabled")
    driver.get(page(app_dir, "tilt.html", "html, body { margin: 0; background: #ffffff; }"))
    ox, oy = view_origin(driver)
    corner = (ox + 3, oy + 3)
    wait_for_pixel(driver, *corner, WHITE, "flat page covers the corner")
    release = drag(ox + 600, oy + 300, ox + 660, oy + 340, hold_key="Shift_L")
    try:
        # Tilted, the page leaves the corner to the gradient behind it.
        wait_until(driver, lambda d: not close_to(pixel(*corner), WHITE),
                   "Shift-drag did not tilt the page")
    finally:
        release()
    wait_for_pixel(driver, *corner, WHITE, "released: the page is flat again")
    assert driver.execute_script("return seen") == [], "the page heard the tilt drag"


def test_wheel_and_keys_reach_the_page(start_brellwick, app_dir):
    driver = start_brellwick("--off-screen-rendering-enabled")
    driver.get(page(app_dir, "scroll.html", "html, body { margin: 0; background: #00ff00; }",
                    "<input id=field style='position:absolute; left:20px; top:20px'>"
                    "<div style='height:5000px'></div>"))
    ox, oy = view_origin(driver)
    wait_for_pixel(driver, ox + 600, oy + 300, GREEN, "page drawn")
    wheel(ox + 600, oy + 300, -3)
    wait_until(driver, lambda d: d.execute_script("return scrollY") > 0,
               "the wheel did not scroll the page")
    driver.execute_script("scrollTo(0, 0)")
    field = driver.execute_script(
        "const r = document.getElementById('field').getBoundingClientRect();"
        "return [r.left + 5, r.top + r.height / 2]")
    click(ox + int(field[0]), oy + int(field[1]))
    wait_until(driver, lambda d: d.execute_script(
        "return document.activeElement && document.activeElement.id") == "field",
        "the click did not focus the field")
    press("a", "b", "1")
    wait_until(driver, lambda d: d.execute_script(
        "return document.getElementById('field').value") == "ab1", "typed keys did not arrive")

"""The keyboard and the device list: a select and a checkbox show where the
focus is (on screen, in pixels), the device list of sixteen starters fits at
1366 x 768 naming each by its project tag, and one key skips from the list
to the device's commands."""
import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from journey_pages import (KEEP_DRAWING, STOP_DRAWING, at_screenshot_size, css, start_page,
                           wait_until)
from sim_fixture import start_simulator  # noqa: F401 (fixture)
from site_project import SIM_MODELS, connect_line, open_project, project_text


@pytest.fixture
def app_dir(real_app_dir):
    return real_app_dir


# Pixels that differ between two screenshots (base64 PNG) inside the box
# around an element.
CHANGED_PIXELS = """
const [before, after, box, done] = arguments;
const load = (b64) => new Promise((ok) => { const i = new Image(); i.onload = () => ok(i); i.src = 'data:image/png;base64,' + b64; });
Promise.all([load(before), load(after)]).then(([a, b]) => {
  const read = (img) => {
    const c = document.createElement('canvas'); c.width = img.width; c.height = img.height;
    const g = c.getContext('2d'); g.drawImage(img, 0, 0);
    return g.getImageData(box.x, box.y, box.w, box.h).data;
  };
  const p = read(a), q = read(b);
  let n = 0;
  for (let i = 0; i < p.length; i += 4) if (Math.abs(p[i] - q[i]) + Math.abs(p[i + 1] - q[i + 1]) + Math.abs(p[i + 2] - q[i + 2]) > 60) n++;
  done(n);
});"""


def screenshot_b64(driver):
    driver.execute_script(KEEP_DRAWING)
    try:
        return driver.get_screenshot_as_base64()
    finally:
        driver.execute_script(STOP_DRAWING)


def ring_pixels(driver, selector, before_selector):
    """Pixels around |selector| that change when Tab moves the focus to it
    from |before_selector| (its focus ring, outside its own box)."""
    driver.execute_script("document.querySelector(arguments[0]).focus()", before_selector)
    box = driver.execute_script("""
        const r = document.querySelector(arguments[0]).getBoundingClientRect(), m = 5;
        return {x: Math.floor(r.left - m), y: Math.floor(r.top - m), w: Math.ceil(r.width + 2 * m), h: Math.ceil(r.height + 2 * m)};""",
                                selector)
    before = screenshot_b64(driver)
    ActionChains(driver).send_keys(Keys.TAB).perform()
    wait_until(driver, lambda d: d.execute_script(
        "return document.activeElement === document.querySelector(arguments[0])", selector),
        f"Tab did not reach {selector}")
    after = screenshot_b64(driver)
    return driver.execute_async_script(CHANGED_PIXELS, before, after, box)


def test_a_select_and_a_checkbox_show_their_keyboard_focus(brellwick):
    driver = start_page(brellwick)
    at_screenshot_size(driver)
    shown = {name: ring_pixels(driver, selector, before) for name, selector, before in (
        ("the baud rate list", "#serial-baud", "#refresh-ports"),
        ("the RS-485 box", "#serial-rs485", "#serial-timeout"),
    )}
    # A ring of two pixels around a control of 20 x 20 is some 170 pixels;
    # a changed caret or hover shade is far fewer.
    assert all(n > 60 for n in shown.values()), shown


def test_sixteen_tagged_starters_fit_the_list_and_one_key_skips_to_the_commands(brellwick,
                                                                                start_simulator,
                                                                                tmp_path):
    options = ["--no-tcp"]
    for address, model in SIM_MODELS.items():
        options += ["--device", f"{address},profile={model}"]
    sim = start_simulator(*options)
    driver = start_page(brellwick)
    driver.set_window_size(1366, 768)
    wait_until(driver, lambda d: d.execute_script("return innerWidth") == 1366, "no 1366 x 768 window")
    path = tmp_path / "water-works.tvsite"
    path.write_text(project_text(sim.serial_path))
    open_project(driver, path)
    driver.get("vokra://webapp/line.html")
    connect_line(driver)
    driver.find_elements(By.CSS_SELECTOR, "#line-rows a.tag")[0].click()
    wait_until(driver, lambda d: "device.html" in d.current_url and
               len(d.find_elements(By.CSS_SELECTOR, "#device-list button")) == 16, "not every starter listed")

    entries = driver.execute_script("""
        const list = document.querySelector('.sidebar').getBoundingClientRect();
        return [...document.querySelectorAll('#device-list button')].map((b) => {
          const r = b.getBoundingClientRect();
          return {title: b.querySelector('.model').textContent, seen: r.top >= list.top && r.bottom <= list.bottom,
                  text: b.textContent};
        });""")
    assert [e["title"] for e in entries] == [f"P-{100 + a} Pump" for a in range(1, 17)]
    heights = driver.execute_script("return [...document.querySelectorAll('#device-list button')].map(b => b.offsetHeight)")
    assert [e for e in entries if not e["seen"]] == [], f"entries below the list's end ({heights})"
    assert all(e["text"].count("VSX-30") + e["text"].count("VSM-12") == 1 for e in entries), entries

    driver.execute_script("document.querySelector('#refresh-devices').focus()")
    ActionChains(driver).send_keys(Keys.TAB).perform()
    skip = wait_until(driver, lambda d: d.execute_script(
        "const a = document.activeElement; return a.id === 'skip-to-commands' && a.getBoundingClientRect().width > 1 && a.textContent"),
        "Tab after the list's Refresh does not show the skip")
    assert skip == "Skip to the device's commands"
    ActionChains(driver).send_keys(Keys.ENTER).perform()
    wait_until(driver, lambda d: d.execute_script("return document.activeElement.id") == "motor-start",
               "the skip did not reach the device's commands")

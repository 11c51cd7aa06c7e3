"""The field laptop: every page at 1024 x 600, in English and in German, on
a screen of that size. The window's minimum follows the screen, so the whole
window is on it; on every page and tab no control is off screen and no text
is cut (layout_check), against a simulated line of sixteen starters."""
import re

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from journey_pages import (at_screenshot_size, connect_serial, css, dialog_open, language_texts,
                           open_device, open_settings,
                           screenshot, shown_text, start_page, type_into, wait_until)
from layout_check import in_view_now, layout_faults_on_screen
from sim_fixture import start_simulator  # noqa: F401 (fixture)
from site_project import SIM_MODELS, connect_line, open_project, project_text
from small_screen import LAPTOP_HEIGHT, LAPTOP_WIDTH, small_brellwick  # noqa: F401 (fixture)


LAPTOP = (LAPTOP_WIDTH, LAPTOP_HEIGHT)


@pytest.fixture
def app_dir(real_app_dir):
    return real_app_dir


def window_size(driver):
    return driver.execute_script("return [outerWidth, outerHeight, innerWidth, innerHeight]")


def test_the_window_fits_the_laptop_screen_and_stops_at_its_size(small_brellwick):
    driver = small_brellwick
    wait_until(driver, lambda d: window_size(d) == [LAPTOP_WIDTH, LAPTOP_HEIGHT] * 2,
               f"the window does not open at the screen's size: {window_size(driver)}")
    driver.set_window_size(640, 400)
    width, height = window_size(driver)[:2]
    assert (width, height) == (LAPTOP_WIDTH, LAPTOP_HEIGHT), "the window shrank below the screen's size"


class Walk:
    """Every page and tab of one language, each checked where it stands."""

    def __init__(self, driver, lang):
        self.driver, self.lang, self.faults = driver, lang, []

    def check(self, where):
        for fault in layout_faults_on_screen(self.driver):
            self.faults.append(f"{where}: {fault}")

    def tabs(self, page, names):
        for tab in names:
            css(self.driver, f"#tab-{tab}").click()
            wait_until(self.driver, lambda d: css(d, f"#pane-{tab}").is_displayed(), f"the {tab} tab did not open")
            self.check(f"{page}, {tab}")


# The README's pictures at the laptop's size: (page, language).
PICTURES = {("start", "en"), ("dashboard", "de"), ("bus", "en")}


def picture(driver, page, lang, size):
    """The README's screenshot laptop-|page|-|lang|.png where PICTURES has
    it, with every box scrolled back to its top (the check scrolled them)
    but the log."""
    if size != LAPTOP or (page, lang) not in PICTURES:
        return
    name = f"laptop-{page}-{lang}"
    driver.execute_script(
        "for (const e of document.querySelectorAll('*')) if (e.scrollTop && e.getAttribute('role') !== 'log') e.scrollTop = 0;")
    screenshot(driver, name, size)


def at_screen_size(driver, size):
    """The window filling a screen of |size|: a laptop's opens so, a larger
    screen's is made so."""
    at_screenshot_size(driver, size)


def walk_every_page(driver, sim, lang, tmp_path, size):
    walk = Walk(driver, lang)
    at_screen_size(driver, size)
    wait_until(driver, lambda d: dialog_open(d, "welcome-dialog"), "no welcome on the first run")
    walk.check("the welcome")
    start_page(driver)
    if lang == "de":
        Select(css(driver, "#language")).select_by_value("de")
        wait_until(driver, lambda d: css(d, "h2[data-i18n='conn.new']").text == "Neue Verbindung",
                   "the start page did not switch to German")
    for tab in ("tcp", "auto", "serial"):
        css(driver, f"#tab-{tab}").click()
        walk.check(f"the start page, {tab}")
    picture(driver, "start", lang, size)
    answers_in_view = []
    css(driver, "#check-updates").click()
    wait_until(driver, lambda d: shown_text(d, "#connect-status"), "no word on updates")
    answers_in_view.append(("the Updates answer", in_view_now(driver, "#connect-status")))
    walk.check("the start page after checking for updates")
    css(driver, "#about-open").click()
    wait_until(driver, lambda d: dialog_open(d, "about-dialog"), "no About box")
    walk.check("the About box")
    css(driver, "#about-dialog button.primary").click()
    type_into(driver, "#serial-port", "/dev/ttyNOTHERE")
    driver.execute_script("document.querySelector('#connect-status').hidden = true;"
                          "document.querySelector('main .card.scroll').scrollTop = 0")
    answers_in_view.append(("the serial form's Connect button",
                            in_view_now(driver, "#pane-serial button[type=submit]")))
    css(driver, "#pane-serial button[type=submit]").click()
    wait_until(driver, lambda d: (shown_text(d, "#connect-status") or "") and
               css(d, "#connect-status").get_attribute("data-kind") == "error", "no connect error")
    answers_in_view.append(("the connect error", in_view_now(driver, "#connect-status")))
    assert [what for what, seen in answers_in_view if not seen] == [], "answers out of sight"
    walk.check("the start page with a connect error")

    connect_serial(driver, sim.serial_path, 16)
    wait_until(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#device-list button")) == 16,
               "not every starter was found")
    open_device(driver, "16")
    wait_until(driver, lambda d: d.execute_script(
        "return document.querySelectorAll('#live-values .value-card:not(.failed)').length > 3"), "no live values")
    walk.check("the dashboard")
    picture(driver, "dashboard", lang, size)
    open_settings(driver)
    walk.check("the settings")
    css(driver, "#tab-backup").click()
    walk.check("the backup")
    css(driver, "#tab-dashboard").click()
    css(driver, "#access-open").click()
    wait_until(driver, lambda d: dialog_open(d, "access-dialog"), "no access dialog")
    # Where the code is asked for, each level is named with what it opens.
    texts = language_texts(lang)
    levels = driver.execute_script(
        "return [...document.querySelectorAll('#access-levels li')].map((li) => li.textContent)")
    assert [re.split("[,:]", level)[0] for level in levels] == [
        texts[f"access.level.{name}"] for name in ("user", "sales", "engineering")], levels
    assert "settings.ini" in css(driver, "#access-where").text
    walk.check("the access dialog")
    css(driver, "#access-dialog [data-close]").click()

    css(driver, "#commissioning-link").click()
    wait_until(driver, lambda d: d.find_elements(By.ID, "cx-ready"), "the commissioning page did not open")
    walk.tabs("commissioning", ("info", "start", "logger", "compare", "copy", "defaults", "report"))

    css(driver, "#devices-link").click()
    wait_until(driver, lambda d: "device.html" in d.current_url, "the device page did not open")
    css(driver, "#bus-link").click()
    wait_until(driver, lambda d: "bus.html" in d.current_url and d.execute_script(
        "return document.querySelectorAll('#log-box .log-row').length > 4"), "the Bus view shows no traffic")
    walk.check("the Bus view")
    picture(driver, "bus", lang, size)

    path = tmp_path / "water-works.tvsite"
    path.write_text(project_text(sim.serial_path))
    open_project(driver, path)
    driver.get("vokra://webapp/site.html")
    wait_until(driver, lambda d: css(d, "#site-path").text, "the project page did not open")
    walk.check("the project page")
    driver.get("vokra://webapp/line.html")
    connect_line(driver)
    walk.check("the line overview")
    for page in ("sync", "site-report"):
        driver.get(f"vokra://webapp/{page}.html")
        wait_until(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "body[data-ready]"), f"{page} did not open")
        walk.check(page)
    return walk.faults


FULL_HD = (1920, 1080)


@pytest.mark.parametrize("small_brellwick, lang", [(LAPTOP, "en"), (LAPTOP, "de"), (FULL_HD, "en")],
                         indirect=["small_brellwick"], ids=["laptop-en", "laptop-de", "full-hd-en"])
def test_every_page_has_every_control_on_screen_and_no_text_cut(small_brellwick, start_simulator,
                                                                 tmp_path, lang):
    options = ["--no-tcp"]
    for address, model in SIM_MODELS.items():
        options += ["--device", f"{address},profile={model}"]
    sim = start_simulator(*options)
    size = tuple(small_brellwick.execute_script("return [screen.width, screen.height]"))
    faults = walk_every_page(small_brellwick, sim, lang, tmp_path, size)
    assert not faults, "\n".join(faults)

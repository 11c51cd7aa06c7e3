"""A project of six lines of 247 starters (about 5 MB) through the real
program: opened from the recent list, a tag typed, saved over its file, and
still the open project on the line overview."""
import json

import pytest
from selenium.webdriver.common.by import By

from journey_pages import css, start_page, wait_long, wait_until
from site_project import large_project_text

LINES, STARTERS = 6, 247


@pytest.fixture
def app_dir(real_app_dir):
    return real_app_dir


def status_text(driver):
    return driver.execute_script("const s = document.querySelector('#site-status');"
                                 "return !s || s.hidden ? '' : s.textContent")


def test_six_lines_of_247_starters_open_edit_and_save(brellwick, tmp_path):
    path = tmp_path / "large.tvsite"
    path.write_text(large_project_text(LINES, STARTERS))
    assert path.stat().st_size > 4_500_000  # past the session store quota and the 1 MiB argument cap
    driver = start_page(brellwick)
    driver.execute_script("sessionStorage.setItem('tolvastra.siteOpenPath', arguments[0]);"
                          "location.href = 'site.html';", str(path))
    wait_long(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#site-devices-body tr")) == LINES * STARTERS,
              "the project did not open", 60)
    last = LINES * STARTERS - 1
    css(driver, f"#device-{last}-tag").clear()
    css(driver, f"#device-{last}-tag").send_keys("P-999 Last pump")
    css(driver, "#site-save").click()
    wait_long(driver, lambda d: str(path) in status_text(d) and not css(d, "#site-dirty").is_displayed(),
              "the project was not saved", 60)
    saved = json.loads(path.read_text())
    assert saved["devices"][last]["tag"] == "P-999 Last pump"
    assert len(saved["devices"]) == LINES * STARTERS

    driver.get("vokra://webapp/line.html")
    wait_until(driver, lambda d: css(d, "#site-name").text == "Large plant",
               "the line overview does not show the open project")

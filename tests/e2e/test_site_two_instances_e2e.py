"""Two instances of the program with one project file open: the second
save finds the file changed by the first and asks (overwrite, reload, save
as) instead of overwriting it; what each choice leaves on disk."""
import json

from selenium.webdriver.common.by import By

from conftest import brellwick_binary, webdriver_session
from journey_pages import css, dialog_open, start_page, wait_until


PROJECT = {"format": "tolvastra-site", "version": 1, "site": {"name": "Shared", "notes": ""},
           "lines": [{"id": "L1", "name": "A", "transport": "tcp", "address": "127.0.0.1",
                      "tcp_port": 502, "timeout_ms": 300}],
           "devices": [{"id": "D1", "line": "L1", "address": 1, "model": "VSM-12", "tag": "P-1"}]}


def status_text(driver):
    return driver.execute_script("const s = document.querySelector('#site-status');"
                                 "return !s || s.hidden ? '' : s.textContent")


def open_and_tag(driver, path, tag):
    start_page(driver)
    driver.execute_script("sessionStorage.setItem('tolvastra.siteOpenPath', arguments[0]);"
                          "location.href = 'site.html';", str(path))
    wait_until(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#device-0-tag"), "the project did not open")
    field = css(driver, "#device-0-tag")
    field.clear()
    field.send_keys(tag)


def saved_tag(path):
    return json.loads(path.read_text())["devices"][0]["tag"]


def test_the_second_save_asks_and_each_answer_keeps_what_it_says(real_app_dir, tmp_path):
    path = tmp_path / "shared.tvsite"
    path.write_text(json.dumps(PROJECT))
    with webdriver_session(brellwick_binary(), real_app_dir, tmp_path / "one", tmp_path / "wd1.log") as first, \
            webdriver_session(brellwick_binary(), real_app_dir, tmp_path / "two", tmp_path / "wd2.log") as second:
        open_and_tag(first, path, "P-1 first")
        open_and_tag(second, path, "P-1 second")
        css(first, "#site-save").click()
        wait_until(first, lambda d: str(path) in status_text(d), "the first save did not finish")
        assert saved_tag(path) == "P-1 first"

        css(second, "#site-save").click()
        wait_until(second, lambda d: dialog_open(d, "changed-dialog"), "the second save did not ask")
        assert saved_tag(path) == "P-1 first"
        css(second, "#changed-dialog button[data-close]").click()  # cancel: nothing written
        wait_until(second, lambda d: not dialog_open(d, "changed-dialog"), "the question stayed open")
        assert saved_tag(path) == "P-1 first" and css(second, "#site-dirty").is_displayed()

        css(second, "#site-save").click()
        wait_until(second, lambda d: dialog_open(d, "changed-dialog"), "the question did not come again")
        css(second, "#changed-overwrite").click()
        wait_until(second, lambda d: saved_tag(path) == "P-1 second", "overwrite did not save")

        css(first, "#site-save").click()  # now the first is the one behind
        wait_until(first, lambda d: dialog_open(d, "changed-dialog"), "the first window did not ask")
        css(first, "#changed-reload").click()
        wait_until(first, lambda d: css(d, "#device-0-tag").get_property("value") == "P-1 second",
                   "reload did not show the file as it is")
        assert saved_tag(path) == "P-1 second"

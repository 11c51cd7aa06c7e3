"""Planning a site by hand in the real program: a new project, a line, two
starters (an address clash flagged while it is typed, the button held back),
one setting for every starter of a model reviewed and applied, saved
through the save dialog: the file holds the planned targets."""
import json

import pytest
from selenium.webdriver.common.by import By

from journey_pages import css, dialog_open, language_texts, screenshot, start_page, type_into, wait_until
from test_site_project_e2e import save_through_dialog, status_text


@pytest.fixture
def app_dir(real_app_dir):
    return real_app_dir


def problems(driver, dialog):
    return [li.text for li in driver.find_elements(By.CSS_SELECTOR, f"#plan-{dialog}-problems li")]


def add_starter(driver, address, model, tag):
    css(driver, "#plan-starter").click()
    wait_until(driver, lambda d: dialog_open(d, "plan-starter-dialog"), "the starter dialog did not open")
    css(driver, f"#plan-starter-model option[value='{model}']").click()
    type_into(driver, "#plan-starter-address", str(address))
    type_into(driver, "#plan-starter-tag", tag)


def test_plan_a_line_of_starters_offline_and_save_their_targets(brellwick, tmp_path):
    en = language_texts("en")
    driver = start_page(brellwick)
    driver.get("vokra://webapp/site.html")
    wait_until(driver, lambda d: css(d, "#site-new").is_enabled() and d.execute_script(
        "return document.querySelector('#language').options.length > 0"), "the project page did not load")
    css(driver, "#site-new").click()
    wait_until(driver, lambda d: css(d, "#plan-line").is_displayed(), "no new project")

    css(driver, "#plan-line").click()
    wait_until(driver, lambda d: dialog_open(d, "plan-line-dialog"), "the line dialog did not open")
    type_into(driver, "#plan-line-name", "Panel 1")
    type_into(driver, "#plan-line-port", "/dev/ttyUSB0")
    css(driver, "#plan-line-add").click()
    wait_until(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#site-lines-body tr")) == 1, "the line was not added")

    add_starter(driver, 1, "VSX-30", "P-101")
    css(driver, "#plan-starter-add").click()
    wait_until(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#site-devices-body tr")) == 1, "the starter was not added")
    add_starter(driver, 1, "VSX-30", "P-102")
    clash = en["site.plan.addressTaken"].format(address=1, tag="P-101")
    wait_until(driver, lambda d: clash in problems(d, "starter"), "the taken address was not flagged")
    assert not css(driver, "#plan-starter-add").is_enabled()
    type_into(driver, "#plan-starter-address", "2")
    wait_until(driver, lambda d: problems(d, "starter") == [], "the flag stayed")
    css(driver, "#plan-starter-add").click()
    wait_until(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#site-devices-body tr")) == 2, "the second starter was not added")

    css(driver, "#plan-template").click()
    wait_until(driver, lambda d: dialog_open(d, "plan-template-dialog"), "the template dialog did not open")
    css(driver, "#plan-template-setting option[value='start_ramp_time']").click()
    type_into(driver, "#plan-template-value", "12")
    wait_until(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#plan-template-rows tr")) == 2, "no review")
    review = [[td.text for td in r.find_elements(By.CSS_SELECTOR, "td")]
              for r in driver.find_elements(By.CSS_SELECTOR, "#plan-template-rows tr")]
    assert review == [["P-101", "6", "→", "12"], ["P-102", "6", "→", "12"]]  # from the profile's default
    screenshot(driver, "site-plan-template")
    css(driver, "#plan-template-apply").click()
    wait_until(driver, lambda d: not dialog_open(d, "plan-template-dialog"), "the template dialog stayed")

    path = tmp_path / "planned.tvsite"
    css(driver, "#site-save").click()
    save_through_dialog(driver, path)
    wait_until(driver, lambda d: str(path) in status_text(d), "the plan was not saved")
    saved = json.loads(path.read_text())
    assert [(d["address"], d["tag"], d["model"]) for d in saved["devices"]] == [(1, "P-101", "VSX-30"), (2, "P-102", "VSX-30")]
    for device in saved["devices"]:
        assert device["settings"]["start_ramp_time"]["value"] == 12
        assert device["settings"]["modbus_address"]["value"] == device["address"]
        assert device["settings"]["stop_ramp_time"]["source"] == "edited"
